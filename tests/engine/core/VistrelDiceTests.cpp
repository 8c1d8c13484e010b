#include "engine/core/VistrelDice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The game's tray.
constexpr float3 kTrayCenter{-10.2f, 0.0f, 8.4f};
// The second component is the half extent along Z, so the tray spans x from -12.6 to -7.8 and z
// from 6.0 to 10.8.
constexpr float2 kTrayHalf{2.4f, 2.4f};
constexpr float kFloorY = 0.05f;
// Height of the centre of a die lying on the floor: 0.05 + 0.48 = 0.53.
constexpr float kRestY = kFloorY + VistrelDieBody::halfSize;

// A big tray at the origin for single-die tests, so walls never interfere.
constexpr float3 kOpenCenter{0.0f, 0.0f, 0.0f};
constexpr float2 kOpenHalf{50.0f, 50.0f};

// Gives the outward normal of a face in the die's own axes. Opposite faces add up to seven, so 1
// and 6 share the Y axis, 2 and 5 share Z, and 3 and 4 share X.
float3 localFaceDirection(std::int64_t face) {
  switch (face) {
    case 1:
      return {0, 1, 0};
    case 2:
      return {0, 0, 1};
    case 3:
      return {1, 0, 0};
    case 4:
      return {-1, 0, 0};
    case 5:
      return {0, 0, -1};
    default:
      return {0, -1, 0};
  }
}

// Angle between two rotations, ignoring the sign of the quaternion.
float rotationAngle(quatf a, quatf b) {
  // Rounding can push the dot product of two unit quaternions slightly above 1, where acos returns
  // NaN, hence the clamp. For rotations 0.3 rad apart the dot is cos(0.15), and doubling the acos
  // gives 0.3 back.
  const float d = std::min(std::fabs(dot(normalizeOrIdentity(a), normalizeOrIdentity(b))), 1.0f);
  return 2.0f * std::acos(d);
}

// The constructor produces a settled die, which stepping would skip, so the flag has to be cleared
// before the die can move. Orientation stays at identity and both velocities at zero until a test
// sets them.
VistrelDieBody movingDie(float3 position) {
  VistrelDieBody die(position, false, {1, 1, 1});
  die.isSettled = false;
  return die;
}

TEST(VistrelDieBody, InitMakesARestingDie) {
  const VistrelDieBody d6({1, 2, 3}, false, {0.95f, 0.88f, 0.74f});
  EXPECT_TRUE(d6.isSettled);
  // The starting value is independent of the pose: at identity the top face reads 1, yet a new
  // six-sided die reports 6.
  EXPECT_EQ(d6.settledValue, 6);
  EXPECT_EQ(d6.bounceCount, 0);
  EXPECT_EQ(d6.settleTimer, 0.0f);
  EXPECT_EQ(d6.orientation, quatf::identity());
  EXPECT_EQ(d6.velocity, float3{});
  EXPECT_EQ(d6.angularVelocity, float3{});
  EXPECT_EQ(d6.position, (float3{1, 2, 3}));
  EXPECT_EQ(d6.tintRGB, (float3{0.95f, 0.88f, 0.74f}));
  const VistrelDieBody ur({0, 0, 0}, true, {1, 1, 1});
  EXPECT_EQ(ur.settledValue, 1);
  EXPECT_EQ(ur.readPhysicalTopPipFace(), 1);
}

TEST(VistrelDieBody, ReadsTheFaceThatPointsUp) {
  struct Case {
    quatf orientation;
    std::int64_t face;
  };
  // A turn of -90 degrees about X carries local +Z up to world +Y, which is face 2, and +90
  // degrees about Z carries local +X up, which is face 3.
  const Case cases[] = {
      {quatf::identity(), 1},
      {quatFromAngleAxis(kPi, {1, 0, 0}), 6},
      {quatFromAngleAxis(-kPi / 2, {1, 0, 0}), 2},
      {quatFromAngleAxis(kPi / 2, {1, 0, 0}), 5},
      {quatFromAngleAxis(kPi / 2, {0, 0, 1}), 3},
      {quatFromAngleAxis(-kPi / 2, {0, 0, 1}), 4},
      // Tilted 40 degrees: still face 1.
      {quatFromAngleAxis(0.7f, normalize(float3{1, 0, 1})), 1},
  };
  for (const Case& c : cases) {
    VistrelDieBody die;
    die.orientation = c.orientation;
    EXPECT_EQ(die.readPhysicalTopPipFace(), c.face);
  }
}

TEST(VistrelDieBody, TetrahedralTips) {
  VistrelDieBody die({0, 0, 0}, true, {1, 1, 1});
  EXPECT_EQ(die.readPhysicalTopPipFace(), 1);
  // Bring each tip up in turn by rotating its direction onto +Y.
  const std::array<float3, 4> tips{float3{0, 1, 0}, normalize(float3{0.9428f, -0.3333f, 0}),
                                   normalize(float3{-0.4714f, -0.3333f, 0.8165f}),
                                   normalize(float3{-0.4714f, -0.3333f, -0.8165f})};
  // The value belongs to the tip, not to the tip's index: tips 0 and 2 count 1, tips 1 and 3 count
  // 0.
  const std::array<std::int64_t, 4> values{1, 0, 1, 0};
  // Tip 0 is left out because it already points along +Y: its cross product with +Y is zero and
  // gives no rotation axis. The identity check above covers it.
  for (std::size_t i = 1; i < 4; ++i) {
    // The cross product gives the axis and the acos of the dot product the angle that carries the
    // tip to +Y. For tip 1 the dot is about -0.333, so the turn is about 109.5 degrees.
    const float3 axis = normalize(cross(tips[i], {0, 1, 0}));
    die.orientation = quatFromAngleAxis(std::acos(dot(tips[i], {0, 1, 0})), axis);
    EXPECT_NEAR(act(die.orientation, tips[i]).y, 1.0f, 1e-5f);
    EXPECT_EQ(die.readPhysicalTopPipFace(), values[i]) << i;
  }
}

// Checks the snap rotation in two independent ways: through the die's own face reading and by
// rotating the expected face normal, which must end up vertical.
TEST(VistrelDieBody, SnapQuaternionShowsItsFaceForAnyYaw) {
  for (std::int64_t face = 1; face <= 6; ++face) {
    // The last yaw is one and a half turns, so angles beyond a single turn are covered too.
    for (float yaw : {0.0f, 0.7f, -2.5f, kPi, 3.0f * kPi}) {
      const quatf q = VistrelDieBody::snapQuaternion(face, yaw);
      EXPECT_NEAR(length(q), 1.0f, 1e-6f);
      VistrelDieBody die;
      die.orientation = q;
      EXPECT_EQ(die.readPhysicalTopPipFace(), face) << face << " " << yaw;
      EXPECT_NEAR(act(q, localFaceDirection(face)).y, 1.0f, 1e-5f);
    }
  }
  // Values outside 1-5 show 6.
  for (std::int64_t face : {0, 7, -3, 1000}) {
    VistrelDieBody die;
    die.orientation = VistrelDieBody::snapQuaternion(face, 0.3f);
    EXPECT_EQ(die.readPhysicalTopPipFace(), 6);
  }
  // The base rotations of the table, at yaw 0.
  const float s = 0.7071068f;
  // Face 2 is a -90 degree turn about X, so the half-angle terms are sin(-45) = -0.7071 for ix and
  // cos(-45) = 0.7071 for r. Face 3 is the same with +90 degrees about Z.
  const quatf two = VistrelDieBody::snapQuaternion(2, 0.0f);
  EXPECT_NEAR(two.ix, -s, 1e-6f);
  EXPECT_NEAR(two.r, s, 1e-6f);
  const quatf three = VistrelDieBody::snapQuaternion(3, 0.0f);
  EXPECT_NEAR(three.iz, s, 1e-6f);
  EXPECT_NEAR(three.r, s, 1e-6f);
}

// False means that nothing came to rest during this call, not that dice are still moving. A caller
// that starts with only settled dice would therefore wait forever for true.
TEST(StepTrayPhysics, NothingToStep) {
  std::int64_t counter = 7;
  std::vector<VistrelDieBody> none;
  EXPECT_FALSE(VistrelDieBody::stepTrayPhysics(none, 0.016f, kTrayCenter, kTrayHalf, kFloorY, counter));
  EXPECT_EQ(counter, 7);

  // The first die hangs in mid-air at height 9, so any gravity applied to it would show up in the
  // comparison with the copy.
  std::vector<VistrelDieBody> settled{VistrelDieBody({-11, 9, 8}, false, {1, 1, 1}),
                                      VistrelDieBody({-9, 0.53f, 8}, true, {1, 0, 0})};
  settled[0].velocity = {1, 2, 3};  // a settled die is never stepped, whatever its velocity
  const std::vector<VistrelDieBody> before = settled;
  EXPECT_FALSE(VistrelDieBody::stepTrayPhysics(settled, 0.016f, kTrayCenter, kTrayHalf, kFloorY, counter));
  EXPECT_EQ(settled, before);
  EXPECT_EQ(counter, 7);
}

// One landing on the floor: the vertical speed at contact, whether it is hard enough to count as
// an impact, and the upward speed that must remain.
struct FloorCase {
  float verticalSpeedAfterGravity;
  bool impact;
  float leavingSpeed;
};

void PrintTo(const FloorCase& c, std::ostream* os) {
  *os << "vertical speed " << c.verticalSpeedAfterGravity;
}

class FloorContact : public ::testing::TestWithParam<FloorCase> {};

// Starts the die exactly at resting height, so a downward speed carries it into the floor within
// one step and the contact response can be checked alone.
TEST_P(FloorContact, BouncesWithRestitution) {
  const FloorCase& c = GetParam();
  const float dt = 0.01f;
  std::vector<VistrelDieBody> dice{movingDie({0, 0.48f, 0})};
  // Gravity takes 26 * dt = 0.26 off the vertical speed before contact, so that amount is added
  // here. For the -5 case the die starts at -4.74 and meets the floor at -5.
  dice[0].velocity = {2.0f, c.verticalSpeedAfterGravity + 26.0f * dt, -1.0f};
  dice[0].angularVelocity = {1.0f, 0.0f, 0.0f};
  std::int64_t counter = 0;
  VistrelDieBody::stepTrayPhysics(dice, dt, kOpenCenter, kOpenHalf, 0.0f, counter);
  // At -5 the die would sink 0.05 below resting height in this step; the floor puts it back
  // exactly, so equality is expected rather than a tolerance.
  EXPECT_EQ(dice[0].position.y, 0.48f);
  EXPECT_NEAR(dice[0].velocity.y, c.leavingSpeed, 1e-5f);
  // Floor contact keeps 76 percent of the horizontal speed, whether or not the landing counts as
  // an impact.
  EXPECT_NEAR(dice[0].velocity.x, 0.76f * 2.0f, 1e-6f);
  EXPECT_NEAR(dice[0].velocity.z, -0.76f, 1e-6f);
  EXPECT_EQ(counter, c.impact ? 1 : 0);
  EXPECT_EQ(dice[0].bounceCount, c.impact ? 1 : 0);
  // Spin is damped by 4.5 per second, a factor of 0.955 here, and an impact first multiplies it by
  // 0.74. A hard landing thus leaves 0.7067 of the original spin.
  const float damping = 1.0f - 4.5f * dt;
  EXPECT_NEAR(dice[0].angularVelocity.x, (c.impact ? 0.74f : 1.0f) * damping, 1e-6f);
}

// The leaving speed is 0.42 times the landing speed, as in 5.0 * 0.42 = 2.1. The slow case still
// rebounds at 0.378 but is not counted, while 1.5 is.
INSTANTIATE_TEST_SUITE_P(Speeds, FloorContact,
                         ::testing::Values(FloorCase{-5.0f, true, 2.1f}, FloorCase{-0.9f, false, 0.378f},
                                           FloorCase{-1.5f, true, 0.63f}));

// Sends one die into a corner so that two walls are hit in the same step, at a height where the
// floor plays no part.
TEST(StepTrayPhysics, WallsReflectAndCount) {
  std::vector<VistrelDieBody> dice{movingDie({kTrayCenter.x - 1.9f, 2.0f, kTrayCenter.z + 1.9f})};
  dice[0].velocity = {-10.0f, 0.0f, 10.0f};
  std::int64_t counter = 0;
  VistrelDieBody::stepTrayPhysics(dice, 0.05f, kTrayCenter, kTrayHalf, kFloorY, counter);
  // The die travels 0.5 from 1.9 off the centre to 2.4, but its centre may only reach 2.4 - 0.48 =
  // 1.92, so it is put back there.
  EXPECT_FLOAT_EQ(dice[0].position.x, kTrayCenter.x - kTrayHalf.x + 0.48f);
  EXPECT_FLOAT_EQ(dice[0].position.z, kTrayCenter.z + kTrayHalf.y - 0.48f);
  // A wall reverses the speed into it and keeps 60 percent, so 10 becomes 6.
  EXPECT_FLOAT_EQ(dice[0].velocity.x, 6.0f);
  EXPECT_FLOAT_EQ(dice[0].velocity.z, -6.0f);
  // The shared counter goes up once per wall, while the die's own bounceCount ignores walls and
  // stays at zero.
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(dice[0].bounceCount, 0);
}

TEST(StepTrayPhysics, SeparatesOverlappingDiceButNotCoincidentOnes) {
  std::int64_t counter = 0;
  // Two dice with the same centre offer no direction to push along. They must stay identical,
  // without a NaN from normalizing a zero vector.
  std::vector<VistrelDieBody> coincident{movingDie({0, 0.48f, 0}), movingDie({0, 0.48f, 0})};
  VistrelDieBody::stepTrayPhysics(coincident, 0.01f, kOpenCenter, kOpenHalf, 0.0f, counter);
  EXPECT_EQ(coincident[0].position, coincident[1].position);
  EXPECT_EQ(coincident[0].velocity, coincident[1].velocity);

  std::vector<VistrelDieBody> close{movingDie({0, 0.48f, 0}), movingDie({0.5f, 0.48f, 0})};
  VistrelDieBody::stepTrayPhysics(close, 0.01f, kOpenCenter, kOpenHalf, 0.0f, counter);
  // The pair is parted to a centre distance of 1.008. Starting 0.5 apart, the missing 0.508 is
  // split evenly, so each die moves 0.254 and the first ends at x = -0.254.
  EXPECT_NEAR(distance(close[0].position, close[1].position), 1.008f, 1e-5f);
  EXPECT_NEAR(close[0].position.x, -0.254f, 1e-5f);
  // Both dice began without horizontal speed, so these equal and opposite speeds come entirely
  // from the contact.
  EXPECT_NEAR(close[0].velocity.x, -1.6f, 1e-5f);
  EXPECT_NEAR(close[1].velocity.x, 1.6f, 1e-5f);

  // A settled die is pushed aside by a moving one but stays settled.
  std::vector<VistrelDieBody> mixed{VistrelDieBody({0, 0.48f, 0}, false, {1, 1, 1}),
                                    movingDie({0, 0.48f, 0.6f})};
  VistrelDieBody::stepTrayPhysics(mixed, 0.01f, kOpenCenter, kOpenHalf, 0.0f, counter);
  EXPECT_TRUE(mixed[0].isSettled);
  // The missing distance is 1.008 - 0.6 = 0.408, and the settled die takes half of it, 0.204, just
  // as a moving one would.
  EXPECT_NEAR(mixed[0].position.z, -0.204f, 1e-5f);
}

// A die resting on the floor with dt 1/64 stays in the settle window; 1/64 adds up exactly.
TEST(StepTrayPhysics, SettlesWhenTheWindowTimerReachesTwoTenths) {
  const float dt = 1.0f / 64.0f;
  std::vector<VistrelDieBody> dice{movingDie({0, 0.48f, 0})};
  std::int64_t counter = 0;
  // Twelve steps add up to 0.1875 s, just short of the 0.2 s needed; a thirteenth would reach
  // 0.203 and settle the die.
  for (int stepIndex = 1; stepIndex <= 12; ++stepIndex) {
    ASSERT_FALSE(VistrelDieBody::stepTrayPhysics(dice, dt, kOpenCenter, kOpenHalf, 0.0f, counter))
        << stepIndex;
  }
  EXPECT_EQ(dice[0].settleTimer, 12.0f / 64.0f);
  // Leaving the window (a kick upwards) resets the timer.
  dice[0].velocity.y = 4.0f;
  EXPECT_FALSE(VistrelDieBody::stepTrayPhysics(dice, dt, kOpenCenter, kOpenHalf, 0.0f, counter));
  EXPECT_EQ(dice[0].settleTimer, 0.0f);
  int steps = 0;
  // The kicked die has to fall back and spend a whole new window at rest, since the time gathered
  // before the kick is gone.
  while (!VistrelDieBody::stepTrayPhysics(dice, dt, kOpenCenter, kOpenHalf, 0.0f, counter)) {
    ASSERT_LT(++steps, 1000);
    ASSERT_FALSE(dice[0].isSettled);
  }
  EXPECT_TRUE(dice[0].isSettled);
  // The timer keeps the value it had when the die settled, so it lies less than one step above the
  // threshold.
  EXPECT_GE(dice[0].settleTimer, 0.2f);
  EXPECT_LT(dice[0].settleTimer, 0.2f + dt);
  // The value is read from the pose on settling: it was 6 from construction and becomes 1, the
  // face that identity shows.
  EXPECT_EQ(dice[0].settledValue, 1);
  EXPECT_EQ(dice[0].velocity, float3{});
  EXPECT_EQ(dice[0].angularVelocity, float3{});
}

TEST(StepTrayPhysics, SnapMovesEightyPercentAtFiftyMilliseconds) {
  std::vector<VistrelDieBody> dice{movingDie({0, 0.48f, 0})};
  const float tilt = 0.3f;
  dice[0].orientation = quatFromAngleAxis(tilt, {1, 0, 0});
  // The floor's fixed point for dt 0.05: the die neither bounces nor leaves the window.
  dice[0].velocity.y = 0.546f / 1.42f;
  std::int64_t counter = 0;
  // The chosen speed reproduces itself: 0.3845 minus 1.3 of gravity is -0.9155, and 0.42 of that
  // upward is 0.3845 again. One 0.05 s step stays below the 0.2 s window, so the die is caught
  // halfway through its snap.
  VistrelDieBody::stepTrayPhysics(dice, 0.05f, kOpenCenter, kOpenHalf, 0.0f, counter);
  ASSERT_FALSE(dice[0].isSettled);
  // Eighty percent of the tilt is gone after this step, leaving 0.2 * 0.3 = 0.06 rad.
  EXPECT_NEAR(rotationAngle(dice[0].orientation, quatf::identity()), 0.2f * tilt, 1e-4f);
}

// A die that lies on a face, turned by any yaw, keeps that yaw while it settles: the snap target
// is the rest orientation nearest to it. Taking the yaw from the local +Z axis instead turns a 6
// by half a turn and gives faces 2 and 5 an arbitrary yaw.
TEST(StepTrayPhysics, SettledDieDoesNotTurn) {
  const float dt = 1.0f / 60.0f;
  for (std::int64_t face = 1; face <= 6; ++face) {
    for (float yaw : {0.0f, 0.5f, -2.0f, 2.9f}) {
      SCOPED_TRACE(testing::Message() << "face " << face << " yaw " << yaw);
      // The exact rest pose for this face and yaw, which the slightly tilted die below must return
      // to.
      const quatf rest = VistrelDieBody::snapQuaternion(face, yaw);
      std::vector<VistrelDieBody> dice{movingDie({0, 0.48f, 0})};
      dice[0].orientation =
          normalizeOrIdentity(quatFromAngleAxis(0.05f, normalize(float3{1, 0, 0.4f})) * rest);
      std::int64_t counter = 0;
      int steps = 0;
      while (!VistrelDieBody::stepTrayPhysics(dice, dt, kOpenCenter, kOpenHalf, 0.0f, counter)) {
        ASSERT_LT(++steps, 200);
        // The die starts 0.05 rad from rest, so the limit of 0.06 catches a turn in the wrong
        // direction on the way, even if the die came back later.
        ASSERT_LT(rotationAngle(dice[0].orientation, rest), 0.06f);
      }
      EXPECT_EQ(dice[0].settledValue, face);
      EXPECT_LT(rotationAngle(dice[0].orientation, rest), 1e-3f);
    }
  }
}

// Feeds unusable step lengths to a die in flight, then requires ordinary steps to bring it to
// rest, which a NaN left in its state would prevent.
TEST(StepTrayPhysics, NonFiniteDtChangesNothingForGood) {
  std::vector<VistrelDieBody> dice{movingDie({-10, 2, 8})};
  dice[0].velocity = {1, -3, 0.5f};
  dice[0].angularVelocity = {4, 0, 2};
  std::int64_t counter = 0;
  for (float dt : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.02f}) {
    VistrelDieBody::stepTrayPhysics(dice, dt, kTrayCenter, kTrayHalf, kFloorY, counter);
  }
  EXPECT_TRUE(std::isfinite(dice[0].position.x) && std::isfinite(dice[0].position.y));
  EXPECT_TRUE(std::isfinite(dice[0].orientation.r));
  int steps = 0;
  while (!VistrelDieBody::stepTrayPhysics(dice, 1.0f / 60.0f, kTrayCenter, kTrayHalf, kFloorY, counter)) {
    ASSERT_LT(++steps, 2000);
  }
}

// The game's throw: two dice dropped into the tray with random spin, stepped with the renderer's
// range of frame times.
class RandomThrows : public ::testing::TestWithParam<bool> {};

// Repeats full throws with a fixed seed, so a failure can be reproduced, and checks both the final
// state of each die and the spread of values.
TEST_P(RandomThrows, SettleInsideTheTrayShowingTheirValue) {
  const bool tetrahedral = GetParam();
  std::mt19937 rng(20260611);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> frame(0.001f, 0.05f);
  std::array<int, 7> histogram{};

  std::vector<VistrelDieBody> dice{VistrelDieBody({-11.0f, 0.52f, 8.2f}, tetrahedral, {0.95f, 0.88f, 0.74f}),
                                   VistrelDieBody({-9.6f, 0.52f, 8.6f}, tetrahedral, {0.95f, 0.34f, 0.24f})};
  std::int64_t counter = 0;
  constexpr int kThrows = 400;
  for (int t = 0; t < kThrows; ++t) {
    // Only the flag, timer, position and velocities are set anew. Orientation carries over from
    // the previous throw, so later throws start from varied poses.
    for (std::size_t i = 0; i < 2; ++i) {
      VistrelDieBody& die = dice[i];
      die.isSettled = false;
      die.settleTimer = 0.0f;
      die.position = {i == 0 ? -11.05f : -9.35f, 4.2f + 0.5f * static_cast<float>(i), 8.4f};
      // A braced list is evaluated from left to right, so the draws keep a fixed order and the
      // seed fully determines the throw.
      const float r[7] = {unit(rng), unit(rng), unit(rng), unit(rng), unit(rng), unit(rng), unit(rng)};
      die.velocity = {(r[0] - 0.5f) * 3.6f, -4.4f, (r[1] - 0.5f) * 3.6f};
      // Spin about X and Z has a size of 7 to 21 with a separately drawn sign, so it is never
      // close to zero. Spin about Y runs from 6 to 18 in one direction.
      die.angularVelocity = {(r[3] < 0.5f ? -1.0f : 1.0f) * (r[2] * 14.0f + 7.0f), r[4] * 12.0f + 6.0f,
                             (r[6] < 0.5f ? -1.0f : 1.0f) * (r[5] * 14.0f + 7.0f)};
    }
    const std::int64_t counterBefore = counter;
    float simulated = 0.0f;
    bool done = false;
    while (!done) {
      const float dt = frame(rng);
      simulated += dt;
      ASSERT_LT(simulated, 30.0f) << "throw " << t << " never settled";
      done = VistrelDieBody::stepTrayPhysics(dice, dt, kTrayCenter, kTrayHalf, kFloorY, counter);
      if (!done) {
        // Guards the return value: if both dice are at rest, the step must have said so, or the
        // caller would wait forever.
        ASSERT_FALSE(dice[0].isSettled && dice[1].isSettled);
      }
    }
    EXPECT_GT(counter, counterBefore);
    for (const VistrelDieBody& die : dice) {
      ASSERT_TRUE(die.isSettled);
      EXPECT_EQ(die.settledValue, die.readPhysicalTopPipFace());
      EXPECT_NEAR(length(die.orientation), 1.0f, 1e-5f);
      // The 0.6 of slack beyond the wall limit leaves room for a settled die being pushed aside by
      // its neighbour. In x the allowed range is -12.72 to -7.68.
      EXPECT_GE(die.position.x, kTrayCenter.x - kTrayHalf.x + 0.48f - 0.6f);
      EXPECT_LE(die.position.x, kTrayCenter.x + kTrayHalf.x - 0.48f + 0.6f);
      EXPECT_GE(die.position.z, kTrayCenter.z - kTrayHalf.y + 0.48f - 0.6f);
      EXPECT_LE(die.position.z, kTrayCenter.z + kTrayHalf.y - 0.48f + 0.6f);
      EXPECT_LT(std::fabs(die.position.y - kRestY), 0.05f);
      if (!tetrahedral) {
        // A settled d6 lies exactly on its face.
        ASSERT_GE(die.settledValue, 1);
        ASSERT_LE(die.settledValue, 6);
        EXPECT_NEAR(act(die.orientation, localFaceDirection(die.settledValue)).y, 1.0f, 1e-4f);
      } else {
        ASSERT_TRUE(die.settledValue == 0 || die.settledValue == 1);
      }
      // The range checks above are fatal assertions, so a bad value ends the test before it can
      // index outside the histogram.
      ++histogram[static_cast<std::size_t>(die.settledValue)];
    }
  }
  if (tetrahedral) {
    // The 400 throws give 800 values, so an even split is 400 for each result; more than 100 is
    // enough here.
    EXPECT_GT(histogram[0], kThrows / 4);
    EXPECT_GT(histogram[1], kThrows / 4);
  } else {
    // An even split is about 133 per face and the bound is 400 / 12 = 33, so this catches a face
    // that hardly appears rather than a slight bias.
    for (int face = 1; face <= 6; ++face) EXPECT_GT(histogram[face], kThrows / 12) << "face " << face;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RandomThrows, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tetrahedral" : "SixSided"; });

}  // namespace

namespace {

// Two dice launched as the game launches them, from a generator seed.
std::vector<VistrelDieBody> thrownPair(std::uint32_t seed) {
  // The generator is local, so calling this again with the same seed yields an identical pair. The
  // comparisons below depend on that.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<VistrelDieBody> dice{movingDie({-11.05f, 4.2f, 8.4f}), movingDie({-9.35f, 4.7f, 8.4f})};
  // Both dice draw from the same sequence, so changing the number or order of draws for the first
  // also changes the second.
  for (auto& die : dice) {
    die.velocity = {(unit(random) - 0.5f) * 3.6f, -4.4f, (unit(random) - 0.5f) * 3.6f};
    die.angularVelocity = {unit(random) * 28.0f - 14.0f, unit(random) * 12.0f + 6.0f,
                           unit(random) * 28.0f - 14.0f};
  }
  return dice;
}

}  // namespace

// Compares the fixed sub-step function with a plain loop of single steps under different frame
// rates. Equality is exact, which works only if the same step length is applied the same number of
// times.
TEST(StepTrayInFixedSubSteps, WhereTheDiceRestDependsOnlyOnTheThrow) {
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    // The reference: one tray step of the sub-step length at a time.
    std::vector<VistrelDieBody> reference = thrownPair(seed);
    std::int64_t referenceBounces = 0;
    int steps = 0;
    while (!VistrelDieBody::stepTrayPhysics(reference, VistrelDieBody::traySubStepSec, kTrayCenter, kTrayHalf,
                                            kFloorY, referenceBounces)) {
      ASSERT_LT(++steps, 5000);
    }
    // Frame times of three machines: steady 60 Hz, steady 144 Hz, and a jittery one with stalls.
    std::mt19937 jitter(seed * 7919u);
    std::uniform_real_distribution<float> frame(0.001f, 0.05f);
    // At 144 Hz a frame is shorter than a sub-step, so some calls only save up time, while a 0.05
    // s stall has to run several sub-steps in one call.
    const std::function<float(int)> machines[] = {[](int) { return 1.0f / 60.0f; },
                                                  [](int) { return 1.0f / 144.0f; },
                                                  [&](int) { return frame(jitter); }};
    for (const auto& frameTime : machines) {
      std::vector<VistrelDieBody> dice = thrownPair(seed);
      std::int64_t bounces = 0;
      // Holds the frame time not yet turned into sub-steps. It must survive from call to call, and
      // each simulated tray needs its own.
      float carry = 0.0f;
      int calls = 0;
      while (!VistrelDieBody::stepTrayInFixedSubSteps(dice, carry, frameTime(calls), kTrayCenter, kTrayHalf,
                                                      kFloorY, bounces)) {
        ASSERT_LT(++calls, 40000);
      }
      // The dice often settle partway through a long frame; the remaining time must not move them
      // any further.
      EXPECT_EQ(dice, reference) << "seed " << seed;
      EXPECT_EQ(bounces, referenceBounces) << "seed " << seed;
      // Leftover time is dropped once the dice rest, so it cannot leak into the next throw.
      EXPECT_EQ(carry, 0.0f);
      // Settled dice are left alone.
      EXPECT_FALSE(VistrelDieBody::stepTrayInFixedSubSteps(dice, carry, 0.05f, kTrayCenter, kTrayHalf,
                                                           kFloorY, bounces));
      EXPECT_EQ(dice, reference);
    }
  }
}

TEST(StepTrayInFixedSubSteps, SixtiethsOfASecondStepOncePerCallAndBadTimesNotAtAll) {
  std::vector<VistrelDieBody> a = thrownPair(3), b = thrownPair(3);
  std::int64_t ca = 0, cb = 0;
  float carry = 0.0f;
  for (int i = 0; i < 30; ++i) {
    const bool settledA =
        VistrelDieBody::stepTrayPhysics(a, 1.0f / 60.0f, kTrayCenter, kTrayHalf, kFloorY, ca);
    const bool settledB =
        VistrelDieBody::stepTrayInFixedSubSteps(b, carry, 1.0f / 60.0f, kTrayCenter, kTrayHalf, kFloorY, cb);
    ASSERT_EQ(settledA, settledB);
    ASSERT_EQ(a, b) << i;
    // A frame of exactly one sub-step must leave no remainder, as a rounding residue would sooner
    // or later cause a skipped or doubled step.
    ASSERT_EQ(carry, 0.0f);
  }
  const std::vector<VistrelDieBody> before = b;
  // NaN comes first on purpose: if it were added to the carry, the later values could not repair
  // it. Only the final 0.01 counts, and it is shorter than a sub-step.
  for (float dt : {std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f, 0.01f}) {
    VistrelDieBody::stepTrayInFixedSubSteps(b, carry, dt, kTrayCenter, kTrayHalf, kFloorY, cb);
  }
  EXPECT_EQ(b, before) << "no whole sub-step has passed";
  EXPECT_FLOAT_EQ(carry, 0.01f);
  // An hour of frame time steps at most a second of tray time.
  std::vector<VistrelDieBody> far = thrownPair(5);
  float farCarry = 0.0f;
  std::int64_t farCounter = 0;
  std::vector<VistrelDieBody> second = thrownPair(5);
  std::int64_t secondCounter = 0;
  VistrelDieBody::stepTrayInFixedSubSteps(far, farCarry, 3600.0f, kTrayCenter, kTrayHalf, kFloorY,
                                          farCounter);
  // The limit of one second is sixty sub-steps, so a single call with a huge frame time must match
  // this loop exactly.
  for (int i = 0; i < 60; ++i)
    VistrelDieBody::stepTrayPhysics(second, VistrelDieBody::traySubStepSec, kTrayCenter, kTrayHalf, kFloorY,
                                    secondCounter);
  EXPECT_EQ(far, second);
}
