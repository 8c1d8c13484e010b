/*
 * C interface of the Murkfall arena kernel.
 *
 * A host creates an opaque handle, steps it once per frame with its input, presses interact
 * and fire, reads the state back as twenty floats and destroys the handle once. Calls on one
 * handle must not overlap (one thread at a time; destroy after every other call has
 * returned); different handles share nothing and may be used on different threads at once.
 * No function reports errors beyond what is listed; a null handle is always safe.
 */
#ifndef VH_MURKFALL_SIM_H
#define VH_MURKFALL_SIM_H

#include <stdint.h>

#if defined(VH_MURKFALL_SIM_BUILDING) && defined(__GNUC__)
#define VH_MURKFALL_SIM_API __attribute__((visibility("default")))
#else
#define VH_MURKFALL_SIM_API
#endif

/* Nothing throws across the interface; C++ hosts see that in the declarations. */
#ifdef __cplusplus
#define VH_MURKFALL_SIM_NOEXCEPT noexcept
#else
#define VH_MURKFALL_SIM_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One arena; only ever used through a pointer. */
typedef struct VHMurkfallSimBox VHMurkfallSimBox;

/* Number of floats vh_murkfall_sim_snapshot writes. */
#define VH_MURKFALL_SIM_SNAPSHOT_FLOATS 20

/*
 * Names for the twenty snapshot slots, in buffer order. This record is not the layout of the
 * snapshot buffer: the buffer holds a float in every slot, including the integer ones here.
 */
typedef struct VHMurkfallCSnapshot {
  int32_t tick;
  float playerX;
  float playerY;
  float playerZ;
  float playerYaw;
  float coreX;
  float coreY;
  float coreZ;
  float substationX;
  float substationZ;
  float mercyX;
  float mercyZ;
  float powerRestored01;
  float squallIntensity01;
  int32_t scrap;
  int32_t carryingCore;
  int32_t insideMercyLobby;
  int32_t mercyFloorIndex;
  int32_t carAlarmActive;
  int32_t aliveZombies;
} VHMurkfallCSnapshot;

/* A new arena in its initial state. Null only when memory is exhausted. */
VH_MURKFALL_SIM_API VHMurkfallSimBox* vh_murkfall_sim_create(void) VH_MURKFALL_SIM_NOEXCEPT;

/* Frees the arena; null is ignored. The handle must not be used afterwards. */
VH_MURKFALL_SIM_API void vh_murkfall_sim_destroy(VHMurkfallSimBox* sim) VH_MURKFALL_SIM_NOEXCEPT;

/*
 * Advances one frame: dt in seconds (stepped as 0.001..0.05), move_forward and move_strafe
 * (1 = full speed forward or right), yaw_delta in radians. Null is ignored.
 */
VH_MURKFALL_SIM_API void vh_murkfall_sim_step(VHMurkfallSimBox* sim, float dt, float move_forward,
                                              float move_strafe, float yaw_delta) VH_MURKFALL_SIM_NOEXCEPT;

/* The interact button: 0 nothing happened, 1 core picked up, 2 core delivered; 0 for null. */
VH_MURKFALL_SIM_API int32_t vh_murkfall_sim_interact(VHMurkfallSimBox* sim) VH_MURKFALL_SIM_NOEXCEPT;

/*
 * Fires the shotgun (is_shotgun non-zero) or the sidearm (zero): 0 no target, 1 hit, 2 kill;
 * 0 for null.
 */
VH_MURKFALL_SIM_API int32_t vh_murkfall_sim_fire(VHMurkfallSimBox* sim,
                                                 int32_t is_shotgun) VH_MURKFALL_SIM_NOEXCEPT;

/*
 * Writes VH_MURKFALL_SIM_SNAPSHOT_FLOATS floats to out and returns 20: tick, player x, y, z,
 * player yaw, core x, y, z, substation x, z, lobby x, z, power restored (0..1), storm
 * intensity (0..1), scrap, carrying the core (1/0), inside the lobby (1/0), lobby floor
 * (0 outside, 1, 2), car alarm (1/0), living zombies. Integers are the nearest float (exact up
 * to 16777216). Returns 0 and writes nothing when sim or out is null.
 */
VH_MURKFALL_SIM_API int32_t vh_murkfall_sim_snapshot(const VHMurkfallSimBox* sim,
                                                     float* out) VH_MURKFALL_SIM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VH_MURKFALL_SIM_H */
