#include "engine/host/SessionHostParts.h"

namespace session_host_parts {

// FIXME: these wait for the game-feel, music, haptics, cue and renderer modules.
std::shared_ptr<KezGameFeelJuiceControllerV1030> makeJuiceController() { return nullptr; }
void stepJuice(KezGameFeelJuiceControllerV1030*, double) {}
void playCueHaptic() {}
void playActionHaptic() {}
void startAmbientScore(bool) {}
std::function<void(std::int64_t)> makeCueVoice() { return nullptr; }
std::shared_ptr<VistrelMetal4Renderer> makeRenderer(const std::shared_ptr<platform::gpu::Device>&,
                                                    const VistrelWorldRef&,
                                                    const std::shared_ptr<VistrelMeshVault>&) {
  return nullptr;
}
void setFrameStep(VistrelMetal4Renderer&, std::function<void(float)>) {}

}  // namespace session_host_parts
