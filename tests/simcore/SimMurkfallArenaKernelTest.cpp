/*
 * Drives a small arena simulation and pins its rules as exact numbers. A test builds a kernel,
 * often writes its public fields to set the scene, then calls step to advance time and triggerFire
 * or triggerInteract to act at once, and reads the fields back. Fire answers 0 for no hit, 1 for a
 * hit that is survived and 2 for a kill; interact answers 1 for a pickup, 2 for a delivery and 0
 * otherwise. Call order matters, since a carried core catches up with the player, and zombies
 * react to the alarm, in the next step.
 */
#include "simcore/SimMurkfallArenaKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Suits positions reached through several float steps or through sine and cosine; values that
// should be assigned or clamped exactly are compared with EXPECT_EQ instead.
constexpr float kTol = 1e-4f;

void expectVecNear(const SimMurkfallVec3& actual, const SimMurkfallVec3& expected, float tolerance,
                   const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Walks forward from the start until the core is in reach and picks it up.
SimMurkfallArenaKernel kernelCarryingTheCore() {
  SimMurkfallArenaKernel k;
  // Sixteen steps cover 16 * 0.05 * 6.1 = 4.88 m, from z -14 to -18.88, which leaves 5.12 m to the
  // core. Fifteen would leave 5.425 m, beyond the reach that PickupNeedsTheCoreInReach brackets,
  // so a slower walk breaks the tests that use this helper.
  for (int i = 0; i < 16; ++i) k.step(0.05f, 1, 0, 0);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does not
  // compile in a function that returns a kernel.
  EXPECT_EQ(k.triggerInteract(), 1);
  return k;
}

TEST(SimMurkfallArenaKernel, NewKernelStartsInTheStreet) {
  const SimMurkfallArenaKernel k;
  EXPECT_EQ(k.tick, 0);
  EXPECT_EQ(k.playerPos, (SimMurkfallVec3{0, 1.7f, -14}));
  EXPECT_EQ(k.playerHP, 100.0f);
  EXPECT_EQ(k.scrap, 50);
  EXPECT_EQ(k.corePos, (SimMurkfallVec3{0, 0, -24}));
  EXPECT_EQ(k.substationPos, (SimMurkfallVec3{8.5f, 0, -48}));
  EXPECT_EQ(k.mercyLobbyPos, (SimMurkfallVec3{-18, 0, -68}));
  EXPECT_EQ(k.parkedCabPos, (SimMurkfallVec3{-6.2f, 0, -34}));
  EXPECT_EQ(k.squallIntensity01, 0.35f);
  // Order matters here: ids count up from 1 in list order, and other tests rely on index 0 being
  // the nearest zombie to the start.
  const std::vector<std::pair<SimMurkfallVec3, float>> zombies = {{{-4, 0, -38}, 100},
                                                                  {{5, 0, -42}, 100},
                                                                  {{-2.5f, 0, -52}, 140},
                                                                  {{9.2f, 0, -55}, 100},
                                                                  {{-11, 0, -60}, 120}};
  // Fatal on purpose, since the loop below indexes both lists and would read past the end of a
  // shorter one.
  ASSERT_EQ(k.zombies.size(), zombies.size());
  for (std::size_t i = 0; i < zombies.size(); ++i) {
    EXPECT_EQ(k.zombies[i].id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(k.zombies[i].pos, zombies[i].first);
    EXPECT_EQ(k.zombies[i].hp, zombies[i].second);
    EXPECT_TRUE(k.zombies[i].alive);
    EXPECT_FALSE(k.zombies[i].distractedByAlarm);
  }
}

TEST(SimMurkfallArenaKernel, OneForwardStep) {
  SimMurkfallArenaKernel k;
  k.step(0.016f, 1, 0, 0);
  EXPECT_EQ(k.tick, 1);
  EXPECT_EQ(k.simTimeSec, 0.016f);
  // 6.1 m/s for 0.016 s is 0.0976 m towards -z.
  expectVecNear(k.playerPos, {0, 1.7f, -14.0976f}, 1e-5f, "player");
  // Uses the time after the step: sin(0.35 * 0.016) is about 0.0056, so (0.0028 + 0.5) * 0.52 +
  // 0.38 = 0.64146.
  EXPECT_NEAR(k.squallIntensity01, 0.64146f, 1e-5f);
  // The zombie covers about 0.0376 m, or 2.35 m/s, towards where the player stands after moving.
  // Aiming at the old position would give x -3.99382, which is outside the tolerance, so this also
  // pins that the player moves before the zombies.
  expectVecNear(k.zombies[0].pos, {-3.99379f, 0, -37.96292f}, 1e-5f, "zombie 1");
  EXPECT_FALSE(k.zombies[0].distractedByAlarm);
}

// Steps are held between 0.001 and 0.05 seconds. Zero and negative lengths still advance by the
// minimum, and NaN counts as the maximum. Each case is compared with a second kernel stepped by
// the expected length, so player, zombies and clock must all use the clamped value.
TEST(SimMurkfallArenaKernel, StepLengthIsClamped) {
  struct Case {
    float dt;
    float stepped;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{1, 0.05f},   {0.05f, 0.05f},    {0.0499f, 0.0499f}, {0, 0.001f},
                        {-3, 0.001f}, {0.0005f, 0.001f}, {nan, 0.05f}};
  for (const Case& c : cases) {
    SimMurkfallArenaKernel a;
    SimMurkfallArenaKernel b;
    a.step(c.dt, 1, 0.5f, 0.1f);
    b.step(c.stepped, 1, 0.5f, 0.1f);
    EXPECT_EQ(a.simTimeSec, c.stepped) << "dt " << c.dt;
    EXPECT_EQ(a.playerPos, b.playerPos) << "dt " << c.dt;
    EXPECT_EQ(a.zombies[2].pos, b.zombies[2].pos) << "dt " << c.dt;
  }
}

TEST(SimMurkfallArenaKernel, MovementFollowsTheHeading) {
  struct Case {
    std::string name;
    float yaw, forward, strafe;
    float dx, dz;  // expected displacement per second of input
  };
  const float halfPi = 1.5707963f;
  // At yaw 0 forward is -z and right is +x, and a positive yaw turns left. The last row shows that
  // input scales speed without limit: 2 * 6.1 = 12.2 m/s.
  const Case cases[] = {
      {"forward faces -z", 0, 1, 0, 0, -6.1f},
      {"strafe right is +x", 0, 0, 1, 6.1f, 0},
      {"backward", 0, -1, 0, 0, 6.1f},
      {"turned left faces -x", halfPi, 1, 0, -6.1f, 0},
      {"inputs are not clamped", 0, 2, 0, 0, -12.2f},
  };
  for (const Case& c : cases) {
    SimMurkfallArenaKernel k;
    k.playerPos = {0, 1.7f, -20};
    k.step(0.05f, c.forward, c.strafe, c.yaw);
    EXPECT_NEAR(k.playerPos.x, c.dx * 0.05f, kTol) << c.name;
    EXPECT_NEAR(k.playerPos.z, -20 + c.dz * 0.05f, kTol) << c.name;
    // The kernel starts at yaw 0, so a turn of c.yaw leaves exactly that heading. The turn applies
    // before the movement, or the turned case would still walk towards -z.
    EXPECT_EQ(k.playerYaw, c.yaw) << c.name;
  }
}

TEST(SimMurkfallArenaKernel, PlayerStaysInsideTheArena) {
  struct Case {
    SimMurkfallVec3 start;
    float yaw;
    SimMurkfallVec3 end;
  };
  const float halfPi = 1.5707963f;
  // Each start is 0.1 m from a wall and a full step is 0.305 m, so the player would overshoot by
  // about 0.2 m without the clamp. Limits are x -32 to 28 and z -86 to 4.
  const Case cases[] = {
      {{27.9f, 1.7f, -20}, -halfPi, {28, 1.7f, -20}},
      {{-31.9f, 1.7f, -20}, halfPi, {-32, 1.7f, -20}},
      {{0, 1.7f, 3.9f}, 3.14159265f, {0, 1.7f, 4}},
      {{0, 1.7f, -85.9f}, 0, {0, 1.7f, -86}},
  };
  for (const Case& c : cases) {
    SimMurkfallArenaKernel k;
    k.playerPos = c.start;
    k.playerYaw = c.yaw;
    // The last argument is a turn added to playerYaw, not a new heading. Passing 0 keeps the yaw
    // set above; were it absolute, the side wall cases would walk towards -z and miss their walls.
    k.step(0.05f, 1, 0, 0);
    expectVecNear(k.playerPos, c.end, 2e-3f, "clamped");
    EXPECT_GE(k.playerPos.x, -32.0f);
    EXPECT_LE(k.playerPos.x, 28.0f);
    EXPECT_GE(k.playerPos.z, -86.0f);
    EXPECT_LE(k.playerPos.z, 4.0f);
  }
  // Strafing at yaw 0 moves straight along x, so the clamped edge can be compared exactly.
  SimMurkfallArenaKernel east;
  east.playerPos = {27.9f, 1.7f, -20};
  east.step(0.05f, 0, 1, 0);
  EXPECT_EQ(east.playerPos.x, 28.0f);
}

// Floor, height and storm strength follow from x and z alone. The ramp rises 3.8 m over 4.2 m of
// z, from -69.5 to -73.7: at z -72 the fraction is 2.5 / 4.2, giving 1.7 + 2.262 = 3.962 and floor
// 2, while at z -70 the height is about 2.152 and the floor is still 1. At z -72 only x tells ramp
// from ground floor, as -16 and -20 show.
TEST(SimMurkfallArenaKernel, LobbyFloorsAndRamp) {
  struct Case {
    float x, z;
    bool inside;
    std::int64_t floor;
    float height;
  };
  const Case cases[] = {
      {-16, -72, true, 2, 1.7f + 3.8f * (2.5f / 4.2f)},  // on the ramp, upper part
      {-16, -70, true, 1, 1.7f + 3.8f * (0.5f / 4.2f)},  // on the ramp near its foot
      {-16, -69, true, 1, 1.7f},                         // ground floor beside the ramp
      {-20, -72, true, 1, 1.7f},                         // ground floor
      {-20, -73, true, 2, 5.5f},                         // upstairs
      {-25.6f, -68, false, 0, 1.7f},                     // outside, west of the lobby
      {-18, -74.4f, true, 2, 5.5f},                      // inside near the back wall
      {-18, -75, false, 0, 1.7f},                        // behind the lobby
      {-12, -74, true, 2, 5.5f},                         // top of the ramp
  };
  for (const Case& c : cases) {
    SimMurkfallArenaKernel k;
    // The height is deliberately wrong, so a correct y afterwards can only come from the step,
    // even with no movement input.
    k.playerPos = {c.x, 0, c.z};
    k.step(0.05f, 0, 0, 0);
    EXPECT_EQ(k.insideMercyLobby, c.inside) << c.x << ", " << c.z;
    EXPECT_EQ(k.mercyFloorIndex, c.floor) << c.x << ", " << c.z;
    EXPECT_NEAR(k.playerPos.y, c.height, 1e-5f) << c.x << ", " << c.z;
    if (c.inside) {
      // Indoors the storm drops to a fixed 0.12 instead of following the sine wave outside.
      EXPECT_EQ(k.squallIntensity01, 0.12f);
    }
  }
  SimMurkfallArenaKernel k;
  k.playerPos = {-16, 0, -72};
  k.step(0.05f, 0, 0, 0);
  EXPECT_NEAR(k.playerPos.y, 3.962f, 5e-4f);
}

// The wave has a period of 2 * pi / 0.35, about 18 seconds, so 800 steps of 0.05 s (40 s) pass
// both extremes: 0.38 at the trough and 0.38 + 0.52 = 0.90 at the crest.
TEST(SimMurkfallArenaKernel, StormSwellsOutside) {
  SimMurkfallArenaKernel k;
  float lowest = 1;
  float highest = 0;
  for (int i = 0; i < 800; ++i) {
    k.step(0.05f, 0, 0, 0);
    // Exact comparison works because the same float operations run in the same order on the time
    // after the step. Rearranging the formula in the kernel could change the last bit and fail
    // here.
    EXPECT_EQ(k.squallIntensity01, (std::sin(0.35f * k.simTimeSec) * 0.5f + 0.5f) * 0.52f + 0.38f);
    lowest = std::min(lowest, k.squallIntensity01);
    highest = std::max(highest, k.squallIntensity01);
  }
  EXPECT_NEAR(lowest, 0.38f, 1e-3f);
  EXPECT_NEAR(highest, 0.90f, 1e-3f);
}

// Follows the core through its whole life: picked up, carried, refused away from the substation,
// delivered once and then fixed in place while the power rises.
TEST(SimMurkfallArenaKernel, CarryingAndDeliveringTheCore) {
  SimMurkfallArenaKernel k;
  for (int i = 0; i < 16; ++i) k.step(0.05f, 1, 0, 0);
  EXPECT_NEAR(k.playerPos.z, -18.88f, kTol);
  EXPECT_EQ(k.triggerInteract(), 1);
  EXPECT_TRUE(k.carryingConEdCore);
  // One step is needed before the core is compared, since stepping places it 1.15 m ahead of the
  // player and 0.55 m below: z -18.88 - 1.15 = -20.03, y 1.7 - 0.55 = 1.15.
  k.step(0.05f, 0, 0, 0);
  expectVecNear(k.corePos, {0, 1.15f, -20.03f}, kTol, "carried core");

  // Carrying slows the player.
  const float zBefore = k.playerPos.z;
  k.step(0.05f, 1, 0, 0);
  // Speed while carrying is 4.4 m/s instead of 6.1, so a full step covers 0.22 m.
  EXPECT_NEAR(k.playerPos.z, zBefore - 4.4f * 0.05f, 1e-5f);

  // Far from the substation the core cannot be dropped.
  EXPECT_EQ(k.triggerInteract(), 0);
  EXPECT_TRUE(k.carryingConEdCore);

  k.playerPos = {8.5f, 1.7f, -42.1f};  // 5.9 m from the substation
  EXPECT_EQ(k.triggerInteract(), 2);
  EXPECT_FALSE(k.carryingConEdCore);
  EXPECT_TRUE(k.powerGridIgnited);
  // Delivery pays 250 on top of the starting 50.
  EXPECT_EQ(k.scrap, 300);
  // The core is set down 0.65 m in front of the substation's centre at once, without waiting for a
  // step.
  EXPECT_EQ(k.corePos, (SimMurkfallVec3{8.5f, 0.45f, -48 + 0.65f}));
  for (int i = 0; i < 10; ++i) k.step(0.05f, 0, 0, 0);
  // Ten steps are 0.5 s at 0.58 per second, which gives 0.29.
  EXPECT_NEAR(k.powerRestored01, 0.29f, 1e-5f);
  expectVecNear(k.corePos, {8.5f, 0.45f, -47.35f}, 1e-6f, "the delivered core stays");

  // Once delivered, the core cannot be taken again, even standing on it.
  k.playerPos = {8.5f, 1.7f, -47.35f};
  EXPECT_EQ(k.triggerInteract(), 0);
  EXPECT_FALSE(k.carryingConEdCore);

  // Two more seconds would bring 0.29 + 1.16 = 1.45, so an exact 1 shows the cap.
  for (int i = 0; i < 40; ++i) k.step(0.05f, 0, 0, 0);
  EXPECT_EQ(k.powerRestored01, 1.0f) << "power rises to 1 and stays";
}

// The offset follows both height and heading. Upstairs the core hangs at 5.5 - 0.55 = 4.95; after
// a left turn its 1.15 m lead points along -x instead of -z.
TEST(SimMurkfallArenaKernel, CarriedCoreRidesBelowThePlayersHeight) {
  SimMurkfallArenaKernel k = kernelCarryingTheCore();
  k.playerPos = {-20, 0, -73};  // upstairs in the lobby
  k.step(0.05f, 0, 0, 0);
  expectVecNear(k.corePos, {-20, 5.5f - 0.55f, -73 - 1.15f}, 1e-5f, "upstairs");
  k.playerPos = {-25.6f, 0, -60};
  k.step(0.05f, 0, 0, 1.5707963f);
  expectVecNear(k.corePos, {-25.6f - 1.15f, 1.15f, -60}, 1e-5f, "turned left in the street");
}

// Brackets the reach between 5.15 m and 5.25 m on both sides of the core at z -24. Heading plays
// no part: from z -29.15 the player faces away from the core and still picks it up.
TEST(SimMurkfallArenaKernel, PickupNeedsTheCoreInReach) {
  struct Case {
    float z;
    std::int64_t result;
  };
  const Case cases[] = {{-18.85f, 1}, {-18.75f, 0}, {-24, 1}, {-29.15f, 1}, {-29.25f, 0}};
  for (const Case& c : cases) {
    SimMurkfallArenaKernel k;
    k.playerPos.z = c.z;
    EXPECT_EQ(k.triggerInteract(), c.result) << "z " << c.z;
  }
}

// The sidearm deals 55, so 100 falls to 45 and the second shot kills; the shotgun kills in one. A
// kill pays 30, taking scrap from 50 to 80. Only the shotgun sets off the alarm here, with the cab
// 20.94 m away.
TEST(SimMurkfallArenaKernel, SidearmAndShotgunFromTheStart) {
  SimMurkfallArenaKernel sidearm;
  EXPECT_NEAR(sidearm.playerPos.distanceXZ(sidearm.zombies[0].pos), 24.33f, 0.01f);
  EXPECT_EQ(sidearm.triggerFire(false), 1);
  EXPECT_EQ(sidearm.zombies[0].hp, 45.0f);
  EXPECT_FALSE(sidearm.carAlarmActive);
  EXPECT_EQ(sidearm.triggerFire(false), 2);
  EXPECT_FALSE(sidearm.zombies[0].alive);
  EXPECT_EQ(sidearm.zombies[0].pos, (SimMurkfallVec3{-4, 0, -38})) << "the dead stay where they fell";
  EXPECT_EQ(sidearm.scrap, 80);
  EXPECT_EQ(sidearm.snapshot().aliveZombies, 4);
  // The next shot finds the next nearest zombie in the cone.
  EXPECT_EQ(sidearm.triggerFire(false), 1);
  EXPECT_EQ(sidearm.zombies[1].hp, 45.0f);

  SimMurkfallArenaKernel shotgun;
  EXPECT_NEAR(shotgun.playerPos.distanceXZ(shotgun.parkedCabPos), 20.94f, 0.01f);
  EXPECT_EQ(shotgun.triggerFire(true), 2);
  EXPECT_TRUE(shotgun.carAlarmActive);
  EXPECT_EQ(shotgun.carAlarmTimerSec, 14.0f);
  EXPECT_FALSE(shotgun.zombies[0].alive);
  EXPECT_EQ(shotgun.scrap, 80);
}

// Among living zombies inside the cone and the range, the nearest is hit. From z -14, a target at
// (3, -20) lies about 27 degrees off the heading and is hit, while (10, -20) lies about 59 degrees
// off and is not. Targets 45.5 m or 0.05 m away are both refused.
TEST(SimMurkfallArenaKernel, AimingPicksTheNearestZombieInTheCone) {
  struct Case {
    std::string name;
    std::vector<SimMurkfallVec3> zombies;
    float yaw;
    std::int64_t result;
    int hit;  // index of the zombie hit, -1 for none
  };
  const Case cases[] = {
      {"nearest in the cone", {{0, 0, -30}, {0, 0, -20}}, 0, 1, 1},
      {"equal distance keeps the earlier", {{3, 0, -20}, {-3, 0, -20}}, 0, 1, 0},
      {"outside the cone", {{10, 0, -20}}, 0, 0, -1},
      {"behind the player", {{0, 0, -5}}, 0, 0, -1},
      {"turned around", {{0, 0, -5}}, 3.14159265f, 1, 0},
      {"beyond the range", {{0, 0, -59.5f}}, 0, 0, -1},
      {"too close", {{0, 0, -14.05f}}, 0, 0, -1},
      {"near one outside the cone does not block", {{5, 0, -16}, {0, 0, -40}}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SimMurkfallArenaKernel k;
    k.playerYaw = c.yaw;
    k.zombies.clear();
    for (std::size_t i = 0; i < c.zombies.size(); ++i) {
      k.zombies.emplace_back(static_cast<std::int64_t>(i + 1), c.zombies[i], 100.0f);
    }
    EXPECT_EQ(k.triggerFire(false), c.result) << c.name;
    for (std::size_t i = 0; i < c.zombies.size(); ++i) {
      // With a hit of -1 no index matches, so every zombie must keep its full 100.
      EXPECT_EQ(k.zombies[i].hp, static_cast<int>(i) == c.hit ? 45.0f : 100.0f) << c.name << " zombie " << i;
    }
  }

  SimMurkfallArenaKernel skipDead;
  // Only the flag changes and hp stays at 100, which shows that aiming goes by alive and not by
  // remaining health.
  skipDead.zombies[0].alive = false;
  EXPECT_EQ(skipDead.triggerFire(false), 1);
  EXPECT_EQ(skipDead.zombies[0].hp, 100.0f);
  EXPECT_EQ(skipDead.zombies[1].hp, 45.0f);
}

// A kill pays 45 instead of 30 once the grid is lit: 50 + 45 = 95.
TEST(SimMurkfallArenaKernel, KillsPayMoreOnceTheGridIsLit) {
  SimMurkfallArenaKernel k;
  k.powerGridIgnited = true;
  EXPECT_EQ(k.triggerFire(true), 2);
  EXPECT_EQ(k.scrap, 95);
}

TEST(SimMurkfallArenaKernel, ShotgunFarFromTheCabLeavesTheAlarmOff) {
  SimMurkfallArenaKernel k;
  // This spot is about 35.5 m from the cab, out of range for the alarm that a shot from 20.94 m
  // sets off.
  k.playerPos = {20, 1.7f, -10};
  k.triggerFire(true);
  EXPECT_FALSE(k.carAlarmActive);
  EXPECT_EQ(k.carAlarmTimerSec, 0.0f);
}

TEST(SimMurkfallArenaKernel, AlarmDrawsZombiesToTheCabForFourteenSeconds) {
  SimMurkfallArenaKernel k;
  k.playerYaw = 3.14159265f;  // face away so the shot hits nothing
  // A miss still starts the alarm, because it depends on the distance to the cab and not on a hit.
  EXPECT_EQ(k.triggerFire(true), 0);
  ASSERT_TRUE(k.carAlarmActive);

  k.step(0.05f, 0, 0, 0);
  for (const SimMurkfallZombie& z : k.zombies) EXPECT_TRUE(z.distractedByAlarm) << "zombie " << z.id;
  const float before = k.zombies[4].pos.distanceXZ(k.parkedCabPos);
  k.step(0.05f, 0, 0, 0);
  // Drawn zombies move at 3.2 m/s, faster than their usual chase, so the gap to the cab shrinks by
  // 0.16 m a step.
  EXPECT_NEAR(before - k.zombies[4].pos.distanceXZ(k.parkedCabPos), 3.2f * 0.05f, 1e-4f);

  // A further shotgun shot restarts the fourteen seconds.
  for (int i = 0; i < 100; ++i) k.step(0.05f, 0, 0, 0);
  k.triggerFire(true);
  EXPECT_EQ(k.carAlarmTimerSec, 14.0f);

  int steps = 0;
  // The bound ends the test with a failure instead of a hang if the alarm stays on.
  while (k.carAlarmActive && steps < 1000) {
    k.step(0.05f, 0, 0, 0);
    ++steps;
  }
  // 14 / 0.05 is 280 steps; one extra is allowed because repeated float subtraction may leave a
  // sliver of time after the 280th.
  EXPECT_GE(steps, 280);
  EXPECT_LE(steps, 281);
  EXPECT_EQ(k.carAlarmTimerSec, 0.0f);
  for (const SimMurkfallZombie& z : k.zombies) {
    // Zombies halt about 1.35 m from the cab; the extra 0.2 covers a last step of 0.16 m.
    EXPECT_LE(z.pos.distanceXZ(k.parkedCabPos), 1.35f + 0.2f) << "zombie " << z.id << " reached the cab";
  }

  // The flags clear when zombies next move towards the player, so one step after the alarm ends is
  // needed. All of them are far enough from the player to move.
  k.step(0.05f, 0, 0, 0);
  for (const SimMurkfallZombie& z : k.zombies) {
    EXPECT_FALSE(z.distractedByAlarm) << "zombie " << z.id << " returns to the player";
  }
}

// A zombie already in reach is skipped whole: it neither moves nor has its flag updated, so a
// stale true survives even with no alarm running.
TEST(SimMurkfallArenaKernel, ZombiesStopWithinReachAndKeepTheirFlag) {
  SimMurkfallArenaKernel k;
  k.zombies[0].pos = {0, 0, -15.3f};  // 1.3 m from the player
  k.zombies[0].distractedByAlarm = true;
  k.step(0.05f, 0, 0, 0);
  EXPECT_EQ(k.zombies[0].pos, (SimMurkfallVec3{0, 0, -15.3f}));
  EXPECT_TRUE(k.zombies[0].distractedByAlarm);
  EXPECT_EQ(k.playerHP, 100.0f) << "zombies never hurt the player";

  k.zombies[1].alive = false;
  const SimMurkfallVec3 dead = k.zombies[1].pos;
  k.step(0.05f, 0, 0, 0);
  EXPECT_EQ(k.zombies[1].pos, dead);
}

// Both counters hold at the 64-bit maximum, where plain signed addition would be undefined
// behaviour. With 10 left, the 30 for a kill stops at the limit.
TEST(SimMurkfallArenaKernel, CountersStopAtTheirLargestValue) {
  SimMurkfallArenaKernel k;
  k.tick = std::numeric_limits<std::int64_t>::max();
  k.step(0.05f, 0, 0, 0);
  EXPECT_EQ(k.tick, std::numeric_limits<std::int64_t>::max());
  k.scrap = std::numeric_limits<std::int64_t>::max() - 10;
  k.triggerFire(true);
  EXPECT_EQ(k.scrap, std::numeric_limits<std::int64_t>::max());
}

// A NaN input reaches the position in spite of the arena clamp, unlike a NaN step length, which is
// replaced by 0.05.
TEST(SimMurkfallArenaKernel, NonFiniteInputsPropagate) {
  SimMurkfallArenaKernel k;
  k.step(0.05f, std::numeric_limits<float>::quiet_NaN(), 0, 0);
  EXPECT_TRUE(std::isnan(k.playerPos.x) || std::isnan(k.playerPos.z));
}

TEST(SimMurkfallArenaKernel, SnapshotCopiesTheState) {
  SimMurkfallArenaKernel k = kernelCarryingTheCore();
  // Kills the first zombie and starts the alarm, so the copied values differ from those of a new
  // kernel.
  k.triggerFire(true);
  k.step(0.05f, 0, 0, 0.2f);
  const SimMurkfallSnapshot s = k.snapshot();
  EXPECT_EQ(s.tick, k.tick);
  EXPECT_EQ(s.playerPos, k.playerPos);
  EXPECT_EQ(s.playerYaw, k.playerYaw);
  EXPECT_EQ(s.playerHP, k.playerHP);
  EXPECT_EQ(s.scrap, k.scrap);
  EXPECT_TRUE(s.carryingConEdCore);
  EXPECT_EQ(s.powerRestored01, k.powerRestored01);
  EXPECT_EQ(s.insideMercyLobby, k.insideMercyLobby);
  EXPECT_EQ(s.mercyFloorIndex, k.mercyFloorIndex);
  EXPECT_EQ(s.squallIntensity01, k.squallIntensity01);
  EXPECT_TRUE(s.carAlarmActive);
  EXPECT_EQ(s.aliveZombies, 4);
  EXPECT_EQ(s.corePos, k.corePos);
  EXPECT_EQ(s.substationPos, k.substationPos);
  EXPECT_EQ(s.mercyLobbyPos, k.mercyLobbyPos);
}

TEST(SimMurkfallArenaKernel, JsonKeepsEveryFieldExactly) {
  SimMurkfallArenaKernel k = kernelCarryingTheCore();
  k.triggerFire(true);
  // Uneven lengths and inputs produce floats with long decimal expansions, which would expose any
  // digits lost in the text.
  for (int i = 0; i < 7; ++i) k.step(0.0173f, 0.7f, -0.3f, 0.011f);
  const std::string json = encodeSimJson(k);
  const SimMurkfallArenaKernel back = decodeSimJson<SimMurkfallArenaKernel>(json);
  EXPECT_EQ(encodeSimJson(back), json);
  EXPECT_EQ(back.playerPos, k.playerPos);
  EXPECT_EQ(back.simTimeSec, k.simTimeSec);
  EXPECT_EQ(back.carAlarmTimerSec, k.carAlarmTimerSec);
  ASSERT_EQ(back.zombies.size(), k.zombies.size());
  EXPECT_EQ(back.zombies[3].pos, k.zombies[3].pos);
  // A match at position 0 pins that the text opens with this key and has no spaces.
  EXPECT_EQ(json.rfind(R"({"carAlarmActive":true,"carAlarmTimerSec":)", 0), 0u) << json;
  EXPECT_NE(json.find(R"("parkedCabPos":{"x":-6.2,"y":0,"z":-34})"), std::string::npos) << json;
  // Health is not floored: 100 - 120 gives -20. The zombie died before any step ran with the alarm
  // on, so its flag stayed false.
  EXPECT_NE(json.find(R"({"alive":false,"distractedByAlarm":false,"hp":-20,"id":1,"pos":)"),
            std::string::npos)
      << json;

  // Both continue identically.
  SimMurkfallArenaKernel continued = back;
  k.step(0.05f, 1, 0, 0);
  continued.step(0.05f, 1, 0, 0);
  EXPECT_EQ(encodeSimJson(continued), encodeSimJson(k));

  const std::string snapshotJson = encodeSimJson(k.snapshot());
  EXPECT_EQ(encodeSimJson(decodeSimJson<SimMurkfallSnapshot>(snapshotJson)), snapshotJson);
  EXPECT_NE(snapshotJson.find(R"("aliveZombies":4)"), std::string::npos);

  std::string missing = json;
  // Renaming the key makes zombies absent and adds an unknown one; the absent key must fail the
  // decode.
  missing.replace(missing.find("\"zombies\""), 9, "\"zombie\"");
  EXPECT_THROW(decodeSimJson<SimMurkfallArenaKernel>(missing), SimJsonError);
  std::string wrongType = json;
  // A number is not accepted in place of a boolean.
  wrongType.replace(wrongType.find("\"carAlarmActive\":true"), 21, "\"carAlarmActive\":1");
  EXPECT_THROW(decodeSimJson<SimMurkfallArenaKernel>(wrongType), SimJsonError);
}

}  // namespace
