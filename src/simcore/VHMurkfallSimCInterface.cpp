// The exported C functions over one arena kernel per handle. Nothing here may throw across
// the boundary: every function is noexcept and the only allocation is caught.

#include <new>

#include "simcore/SimMurkfallArenaKernel.h"
#include "simcore/VHMurkfallSnapshotBuffer.h"
#include "vh_murkfall_sim.h"

struct VHMurkfallSimBox {
  SimMurkfallArenaKernel kernel;
};

extern "C" {

VHMurkfallSimBox* vh_murkfall_sim_create(void) noexcept {
  try {
    return new VHMurkfallSimBox();
  } catch (...) {
    return nullptr;
  }
}

void vh_murkfall_sim_destroy(VHMurkfallSimBox* sim) noexcept { delete sim; }

void vh_murkfall_sim_step(VHMurkfallSimBox* sim, float dt, float move_forward, float move_strafe,
                          float yaw_delta) noexcept {
  if (sim == nullptr) return;
  sim->kernel.step(dt, move_forward, move_strafe, yaw_delta);
}

int32_t vh_murkfall_sim_interact(VHMurkfallSimBox* sim) noexcept {
  if (sim == nullptr) return 0;
  return static_cast<int32_t>(sim->kernel.triggerInteract());
}

int32_t vh_murkfall_sim_fire(VHMurkfallSimBox* sim, int32_t is_shotgun) noexcept {
  if (sim == nullptr) return 0;
  return static_cast<int32_t>(sim->kernel.triggerFire(is_shotgun != 0));
}

int32_t vh_murkfall_sim_snapshot(const VHMurkfallSimBox* sim, float* out) noexcept {
  if (sim == nullptr || out == nullptr) return 0;
  writeVHMurkfallSnapshotBuffer(sim->kernel.snapshot(), out);
  return static_cast<int32_t>(kVHMurkfallSnapshotFloatCount);
}

}  // extern "C"
