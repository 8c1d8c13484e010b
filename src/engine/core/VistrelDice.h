#pragma once

// The engine's physical die: a six-sided die (faces 1-6) or a tetrahedral two-valued die whose
// tips read 1, 0, 1, 0. A world throws dice by giving them velocities, steps them with
// stepTrayPhysics inside a rectangular tray and reads the value each settles on.
//
// d6 faces along the die-local axes: +Y 1, +Z 2, +X 3, -X 4, -Z 5, -Y 6.

#include <cstdint>
#include <vector>

#include "platform/foundation/SimdMath.h"

struct VistrelDieBody {
  // Half the die's edge: the rest height above the floor and the inset of the tray walls.
  static constexpr float halfSize = 0.48f;

  float3 position;
  float3 velocity;
  quatf orientation = quatf::identity();  // die-to-world rotation
  float3 angularVelocity;                 // world-space axis times rate, radians per second
  bool isTetrahedralUrDie = false;
  bool isSettled = true;  // settled dice are not stepped
  std::int64_t settledValue = 6;
  std::int64_t bounceCount = 0;  // floor impacts of this die
  float settleTimer = 0.0f;      // seconds spent continuously in the settle window
  float3 tintRGB{1.0f, 1.0f, 1.0f};

  VistrelDieBody() = default;
  // A resting die at `position` with the identity orientation; it reads 1 when tetrahedral and
  // records 6 for a d6.
  VistrelDieBody(float3 position, bool isTetrahedralUrDie, float3 tintRGB);

  friend bool operator==(const VistrelDieBody&, const VistrelDieBody&) = default;

  // The value facing up now (d6: 1-6; tetrahedral: 0 or 1). Ties go to the first direction in
  // value order.
  std::int64_t readPhysicalTopPipFace() const;

  // The rest orientation that shows `face` up, turned by `currentYaw` about the vertical. Any
  // value outside 1-5 shows 6.
  static quatf snapQuaternion(std::int64_t face, float currentYaw);

  // One step of every unsettled die in list order: gravity, motion, spin, floor and wall bounces,
  // separation from the dice before it, and the settle window with its snap. Floor impacts and
  // wall contacts add to `bounceCounter`. Returns true exactly on the step on which the last
  // moving die comes to rest (false for an empty list or when all were already settled). A
  // non-finite or negative dt is taken as 0.
  static bool stepTrayPhysics(std::vector<VistrelDieBody>& dice, float dt, float3 trayCenter,
                              float2 trayHalfExtents, float floorY, std::int64_t& bounceCounter);

  // The tray's own time step. Stepped in these fixed steps, the faces the dice settle on depend
  // only on how they were thrown, never on the frame times a machine happens to draw at.
  static constexpr float traySubStepSec = 1.0f / 60.0f;
  // Advances the tray by `dt` seconds of frame time in steps of traySubStepSec; `carrySec` keeps
  // the time not yet stepped from one call to the next (0 at a throw). Stops after the sub-step on
  // which the last moving die settles, and returns true then. A non-finite or negative dt is 0;
  // at most a second is carried, which bounds the work of one call.
  static bool stepTrayInFixedSubSteps(std::vector<VistrelDieBody>& dice, float& carrySec, float dt,
                                      float3 trayCenter, float2 trayHalfExtents, float floorY,
                                      std::int64_t& bounceCounter);
};
