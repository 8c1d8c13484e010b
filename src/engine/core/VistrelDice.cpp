/*
 * Simulates dice thrown into a walled tray until they come to rest and show a value. The caller's
 * frame time is gathered into fixed sub-steps; each moves the unsettled dice in list order,
 * resolves floor, walls and pairs, and then tests for rest. A die that stays slow near the floor
 * for long enough takes the value of its topmost direction, and a d6 is also turned flat onto that
 * face. Rotations use exact_trig, so that peers compute the same turns. Dice list, time carry and
 * bounce counter belong to the caller and persist between calls.
 */
#include "engine/core/VistrelDice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "engine/core/ExactTrig.h"

namespace {

// A direction in the die's own frame with the value that counts when it points up. On the d6,
// opposite directions add up to 7.
struct FaceDirection {
  float3 localDirection;
  std::int64_t value;
};

// d6 faces in value order.
constexpr std::array<FaceDirection, 6> kD6Faces{{
    {{0.0f, 1.0f, 0.0f}, 1},
    {{0.0f, 0.0f, 1.0f}, 2},
    {{1.0f, 0.0f, 0.0f}, 3},
    {{-1.0f, 0.0f, 0.0f}, 4},
    {{0.0f, 0.0f, -1.0f}, 5},
    {{0.0f, -1.0f, 0.0f}, 6},
}};

// Tetrahedral tips in their listed order, normalised once.
const std::array<FaceDirection, 4>& tetrahedralTips() {
  // Built on the first call and then shared. The rounded literals are normalised so that the
  // heights compared in topValue are on one scale.
  static const std::array<FaceDirection, 4> tips{{
      {normalize(float3{0.0f, 1.0f, 0.0f}), 1},
      {normalize(float3{0.9428f, -0.3333f, 0.0f}), 0},
      {normalize(float3{-0.4714f, -0.3333f, 0.8165f}), 1},
      {normalize(float3{-0.4714f, -0.3333f, -0.8165f}), 0},
  }};
  return tips;
}

// Rotates each direction into the world and keeps the value of the highest. The start of -2 lies
// below any height a unit vector can have, so the first entry is taken at once; on a tie the
// earlier entry stays.
template <std::size_t N>
std::int64_t topValue(quatf orientation, const std::array<FaceDirection, N>& directions) {
  float best = -2.0f;
  std::int64_t value = directions[0].value;
  for (const FaceDirection& direction : directions) {
    const float y = act(orientation, direction.localDirection).y;
    if (y > best) {
      best = y;
      value = direction.value;
    }
  }
  return value;
}

// The rotation by `angleRad` about the unit `axis`, with trigonometry that gives the same bits on
// every machine: the dice of two SharePlay peers must turn alike.
quatf rotationAbout(float angleRad, float3 axis) {
  const float s = exact_trig::sin(angleRad * 0.5f);
  return {axis.x * s, axis.y * s, axis.z * s, exact_trig::cos(angleRad * 0.5f)};
}

// The rotation that brings `face` from its local axis to world +Y (yaw 0).
quatf baseRotation(std::int64_t face) {
  // Sine and cosine of 45 degrees, so cases 2 to 5 are quarter turns about X or Z. Face 2, for
  // example, turns by -90 degrees about X, which carries local +Z to +Y.
  constexpr float s = 0.7071068f;
  switch (face) {
    case 1:
      return quatf::identity();
    case 2:
      return {-s, 0.0f, 0.0f, s};
    case 3:
      return {0.0f, 0.0f, s, s};
    case 4:
      return {0.0f, 0.0f, -s, s};
    case 5:
      return {s, 0.0f, 0.0f, s};
    default:
      return rotationAbout(std::numbers::pi_v<float>, float3{1.0f, 0.0f, 0.0f});
  }
}

// The yaw at which the snap target of `face` is the rest orientation nearest to `orientation`.
// The snap target is Y(yaw) * base, so the yaw already shown is that of the die-local axis which
// the base rotation carries onto world +Z. (Measuring the local +Z axis instead would be
// meaningless for faces 2 and 5, where that axis points up or down, and half a turn off for 6.)
float restYaw(quatf orientation, std::int64_t face) {
  // The conjugate undoes the base rotation, giving the local axis that ends on +Z: +Z itself for
  // face 1, -Y for face 2.
  const float3 localAxis = act(conjugate(baseRotation(face)), float3{0.0f, 0.0f, 1.0f});
  const float3 f = act(orientation, localAxis);
  // A yaw about +Y carries +Z to (sin yaw, 0, cos yaw), hence x before z.
  return exact_trig::atan2(f.x, f.z);
}

// Spherical interpolation along the shorter arc.
quatf slerpShorterArc(quatf from, quatf to, float t) {
  float c = dot(from, to);
  // A quaternion and its negative are the same rotation; flipping one end makes the blend take the
  // short way round.
  if (c < 0.0f) {
    to = -to;
    c = -c;
  }
  // For nearly equal rotations the sine below approaches zero, so a straight blend replaces the
  // division. Its result is slightly off unit length, and the caller normalises it.
  if (c > 0.9995f) return from + (to - from) * t;
  const float theta = exact_trig::acos(std::min(c, 1.0f));
  const float sinTheta = exact_trig::sin(theta);
  return from * (exact_trig::sin((1.0f - t) * theta) / sinTheta) +
         to * (exact_trig::sin(t * theta) / sinTheta);
}

}  // namespace

// A new body counts as settled, so stepTrayPhysics does not move it until isSettled is cleared.
// The starting value is fixed at 1 or 6 and not read from the orientation.
VistrelDieBody::VistrelDieBody(float3 position_, bool isTetrahedralUrDie_, float3 tintRGB_)
    : position(position_),
      isTetrahedralUrDie(isTetrahedralUrDie_),
      isSettled(true),
      settledValue(isTetrahedralUrDie_ ? 1 : 6),
      tintRGB(tintRGB_) {}

std::int64_t VistrelDieBody::readPhysicalTopPipFace() const {
  return isTetrahedralUrDie ? topValue(orientation, tetrahedralTips()) : topValue(orientation, kD6Faces);
}

quatf VistrelDieBody::snapQuaternion(std::int64_t face, float currentYaw) {
  // The yaw is applied after the base rotation, about world up, so it turns the die without
  // changing which face is on top.
  const quatf yawRotation{0.0f, exact_trig::sin(currentYaw * 0.5f), 0.0f, exact_trig::cos(currentYaw * 0.5f)};
  return normalizeOrIdentity(yawRotation * baseRotation(face));
}

// Returns true only for the step in which the last moving die settles; a tray already at rest
// gives false and is left untouched.
bool VistrelDieBody::stepTrayPhysics(std::vector<VistrelDieBody>& dice, float dt, float3 trayCenter,
                                     float2 trayHalfExtents, float floorY, std::int64_t& bounceCounter) {
  if (std::all_of(dice.begin(), dice.end(), [](const VistrelDieBody& die) { return die.isSettled; })) {
    return false;
  }
  // A NaN step would leave every die at NaN for good, never settling again.
  if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;

  const float restY = floorY + halfSize;
  // The limits apply to die centres, so they are drawn in by half a die. The y of the half extents
  // runs along world Z.
  const float minX = trayCenter.x - trayHalfExtents.x + halfSize;
  const float maxX = trayCenter.x + trayHalfExtents.x - halfSize;
  const float minZ = trayCenter.z - trayHalfExtents.y + halfSize;
  const float maxZ = trayCenter.z + trayHalfExtents.y - halfSize;
  const float settleY = restY + 0.04f;
  // The clamps matter for long steps: from about 0.22 s the damping would turn negative and
  // reverse the spin, and from 1/16 s the snap would pass its target.
  const float spinDamping = std::max(1.0f - 4.5f * dt, 0.0f);
  const float snapRate = std::min(16.0f * dt, 1.0f);

  for (std::size_t i = 0; i < dice.size(); ++i) {
    VistrelDieBody& die = dice[i];
    if (die.isSettled) continue;

    // Velocity is updated before position, so the new speed already counts: from rest with dt =
    // 0.01 s the die reaches -0.26 and drops 0.0026.
    die.velocity.y -= 26.0f * dt;
    die.position += die.velocity * dt;

    const float spinRate = length(die.angularVelocity);
    // Skips the division by a spin rate near zero, where the axis has no usable direction.
    if (spinRate > 0.0001f) {
      const quatf delta = rotationAbout(spinRate * dt, die.angularVelocity / spinRate);
      die.orientation = normalizeOrIdentity(delta * die.orientation);
    }

    if (die.position.y < restY) {
      die.position.y = restY;
      // Only impacts faster than 1 count as bounces, so the small gravity-driven contacts of a
      // resting die add nothing. bounceCount covers this die's floor hits; bounceCounter also
      // takes in wall hits across the tray.
      if (die.velocity.y < -1.0f) {
        bounceCounter += 1;
        die.bounceCount += 1;
        die.angularVelocity *= 0.74f;
      }
      // A landing at -5 leaves at 2.1 upwards, with 76 percent of the sideways speed.
      die.velocity = {0.76f * die.velocity.x, 0.42f * std::fabs(die.velocity.y), 0.76f * die.velocity.z};
      die.angularVelocity *= spinDamping;
    }

    // The sign is set from the side that was hit, not flipped, so a die already moving inwards is
    // not sent back out. Hitting the low wall at -3 gives 1.8.
    const auto wall = [&bounceCounter](float& coordinate, float& speed, float lo, float hi) {
      if (coordinate < lo) {
        coordinate = lo;
        speed = 0.6f * std::fabs(speed);
        bounceCounter += 1;
      }
      if (coordinate > hi) {
        coordinate = hi;
        speed = -0.6f * std::fabs(speed);
        bounceCounter += 1;
      }
    };
    wall(die.position.x, die.velocity.x, minX, maxX);
    wall(die.position.z, die.velocity.z, minZ, maxZ);

    // Looking only at earlier dice handles a pair at most once per step.
    for (std::size_t j = 0; j < i; ++j) {
      VistrelDieBody& other = dice[j];
      const float3 d = die.position - other.position;
      const float dist = length(d);
      if (dist > 0.0001f && dist < 1.008f) {
        const float3 n = d / dist;
        // Each die takes half of the overlap: centres 0.908 apart move 0.05 each, to 1.008. The
        // velocity kick below is a fixed 1.6, independent of the impact speed.
        const float push = (1.008f - dist) / 2.0f;
        other.position -= n * push;
        die.position += n * push;
        other.velocity -= n * 1.6f;
        die.velocity += n * 1.6f;
      }
    }

    const bool inSettleWindow =
        die.position.y <= settleY && length(die.velocity) < 0.48f && length(die.angularVelocity) < 1.35f;
    if (!inSettleWindow) {
      // The 0.2 s must be unbroken, so one step outside the window starts the wait again.
      die.settleTimer = 0.0f;
      continue;
    }
    die.settleTimer += dt;
    const std::int64_t face = die.readPhysicalTopPipFace();
    const bool settlesNow = die.settleTimer >= 0.2f;
    if (!die.isTetrahedralUrDie) {
      // The target is recomputed each step from the present face and yaw, so the die tips flat
      // without being twisted to a preset heading. Tetrahedral dice keep their orientation.
      const quatf target = snapQuaternion(face, restYaw(die.orientation, face));
      die.orientation = normalizeOrIdentity(slerpShorterArc(die.orientation, target, snapRate));
      // Ends exactly on the target, since the gradual blend may still be short of it.
      if (settlesNow) die.orientation = target;
    }
    if (settlesNow) {
      die.velocity = {};
      die.angularVelocity = {};
      die.settledValue = face;
      die.isSettled = true;
    }
  }

  return std::all_of(dice.begin(), dice.end(), [](const VistrelDieBody& die) { return die.isSettled; });
}

bool VistrelDieBody::stepTrayInFixedSubSteps(std::vector<VistrelDieBody>& dice, float& carrySec, float dt,
                                             float3 trayCenter, float2 trayHalfExtents, float floorY,
                                             std::int64_t& bounceCounter) {
  if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;
  if (!(carrySec >= 0.0f) || !std::isfinite(carrySec)) carrySec = 0.0f;
  // Capping the backlog at one second bounds the sub-steps that a single call can run after a long
  // pause.
  carrySec = std::min(carrySec + dt, 1.0f);
  while (carrySec >= traySubStepSec) {
    carrySec -= traySubStepSec;
    // stepTrayPhysics returns false both for a resting tray and for one still moving; this check
    // tells them apart and ends the loop when nothing moves.
    const bool allRestingBefore =
        std::all_of(dice.begin(), dice.end(), [](const VistrelDieBody& die) { return die.isSettled; });
    if (allRestingBefore) break;
    if (stepTrayPhysics(dice, traySubStepSec, trayCenter, trayHalfExtents, floorY, bounceCounter)) {
      // Time left over after the last die settles is dropped, so it does not carry into a later
      // throw.
      carrySec = 0.0f;
      return true;
    }
  }
  return false;
}
