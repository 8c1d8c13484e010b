#pragma once

// The session host's links to the presentation services and the renderer, kept in one place so
// the host's own logic reads without their details.

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/VistrelWorldProtocol.h"
#include "platform/gpu/Gpu.h"

class KezGameFeelJuiceControllerV1030;
class VistrelMeshVault;
class VistrelMetal4Renderer;

namespace session_host_parts {

// A juice controller with every value at rest.
std::shared_ptr<KezGameFeelJuiceControllerV1030> makeJuiceController();
void stepJuice(KezGameFeelJuiceControllerV1030& juice, double dt);

// The weapon-haptics pulses the host plays: on a world cue, and after an accepted local action.
void playCueHaptic();
void playActionHaptic();

// Starts the shared adaptive score in its ambient-exploration state.
void startAmbientScore(bool dryRun);

// The real renderer, or nothing when it cannot be built.
std::shared_ptr<VistrelMetal4Renderer> makeRenderer(const std::shared_ptr<platform::gpu::Device>& device,
                                                    const VistrelWorldRef& world,
                                                    const std::shared_ptr<VistrelMeshVault>& vault);
void setFrameStep(VistrelMetal4Renderer& renderer, std::function<void(float)> onFrameStep);

}  // namespace session_host_parts
