/*
 * Thin forwarding layer that keeps no state of its own. Haptics and music go to instances reached
 * through `shared()`, while the juice controller and the renderer are handed to the caller, who
 * passes them back in by reference. The header only forward-declares these classes, so their full
 * definitions are needed here.
 */
#include "engine/host/SessionHostParts.h"

#include "engine/render/VistrelMetal4Renderer.h"
#include "studio/feel/KezGameFeelJuiceControllerV1030.h"
#include "studio/haptics/KezWeaponCoreHapticsV1250.h"
#include "studio/music/KezSoundKez4AdaptiveMusicEngineV950.h"

namespace session_host_parts {

std::shared_ptr<KezGameFeelJuiceControllerV1030> makeJuiceController() {
  return std::make_shared<KezGameFeelJuiceControllerV1030>();
}

void stepJuice(KezGameFeelJuiceControllerV1030& juice, double dt) {
  // Whether a hit-stop runs is not used: the world has no pause of its own.
  (void)juice.step(dt);
}

void playCueHaptic() {
  KezWeaponCoreHapticsV1250::shared().play(KezWeaponHapticSignatureV1250::mk18CrispSear);
}

void playActionHaptic() {
  KezWeaponCoreHapticsV1250::shared().play(KezWeaponHapticSignatureV1250::magnum50HandCannon);
}

void startAmbientScore(bool dryRun) {
  KezSoundKez4AdaptiveMusicEngineV950::shared().startAdaptiveScore(
      KezMusicIntensityStateV950::ambientExploration, dryRun);
}

// A null result from `make` is passed straight on, so the caller must test it before dereferencing
// it for `setFrameStep`.
std::shared_ptr<VistrelMetal4Renderer> makeRenderer(const std::shared_ptr<platform::gpu::Device>& device,
                                                    const VistrelWorldRef& world,
                                                    const std::shared_ptr<VistrelMeshVault>& vault) {
  return VistrelMetal4Renderer::make(device, world, vault);
}

// Replaces any closure set earlier, so one frame step is installed at a time. A closure that
// strongly captures an owner of the renderer would form a reference cycle and keep both alive;
// capture such an owner weakly.
void setFrameStep(VistrelMetal4Renderer& renderer, std::function<void(float)> onFrameStep) {
  renderer.onFrameStep = std::move(onFrameStep);
}

}  // namespace session_host_parts
