/*
 * Drives the simulation through its C functions and checks that they give the same results as the
 * C++ kernel. A test gets an owning handle from makeSim, changes it with step, interact and fire,
 * and reads it back as 20 floats through snapshot. For the closest comparison a reference kernel
 * receives the same calls, and its snapshot goes through writeVHMurkfallSnapshotBuffer. Other
 * tests cover null arguments, independence of handles and the rounding of integers to floats. The
 * last one reads the symbols the built shared library exports.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "simcore/SimMurkfallArenaKernel.h"
#include "simcore/VHMurkfallSnapshotBuffer.h"
#include "vh_murkfall_sim.h"

namespace {

struct SimDeleter {
  void operator()(VHMurkfallSimBox* sim) const { vh_murkfall_sim_destroy(sim); }
};
using SimHandle = std::unique_ptr<VHMurkfallSimBox, SimDeleter>;

// The check is non-fatal, so a failed create is reported here while the test goes on with a null
// handle. Ownership goes to the caller, and SimDeleter destroys the simulation when the handle
// leaves scope.
SimHandle makeSim() {
  SimHandle sim(vh_murkfall_sim_create());
  EXPECT_NE(sim, nullptr);
  return sim;
}

TEST(VHMurkfallSimCInterface, NewHandleSnapshot) {
  const SimHandle sim = makeSim();
  float buffer[VH_MURKFALL_SIM_SNAPSHOT_FLOATS];
  ASSERT_EQ(vh_murkfall_sim_snapshot(sim.get(), buffer), 20);
  const float expected[20] = {0,   0,   1.7f, -14,   0,  0, 0, -24, 8.5f, -48,
                              -18, -68, 0,    0.35f, 50, 0, 0, 0,   0,    5};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(buffer[i], expected[i]) << "slot " << i;
}

TEST(VHMurkfallSimCInterface, StepInteractAndFireReachTheKernel) {
  const SimHandle sim = makeSim();
  SimMurkfallArenaKernel reference;
  float buffer[20];
  float expected[20];

  vh_murkfall_sim_step(sim.get(), 0.016f, 1, 0, 0);
  reference.step(0.016f, 1, 0, 0);
  vh_murkfall_sim_snapshot(sim.get(), buffer);
  EXPECT_EQ(buffer[0], 1.0f);
  // Slot 3 starts at -14 and moves by -0.0976 in a step of 0.016, which is 6.1 per unit of time.
  EXPECT_NEAR(buffer[3], -14.0976f, 1e-5f);
  EXPECT_NEAR(buffer[13], 0.64146f, 1e-5f);

  // Sixteen steps of 0.05 add 0.8 of simulated time with forward input held before the
  // interaction, which both sides must answer with 1.
  for (int i = 0; i < 16; ++i) {
    vh_murkfall_sim_step(sim.get(), 0.05f, 1, 0, 0.001f);
    reference.step(0.05f, 1, 0, 0.001f);
  }
  EXPECT_EQ(vh_murkfall_sim_interact(sim.get()), 1);
  EXPECT_EQ(reference.triggerInteract(), 1);
  struct Shot {
    std::int32_t isShotgun;
    std::int32_t result;
  };
  // The C function takes an integer where the kernel takes a bool. Both 2 and -1 must therefore
  // act as the shotgun, like any non-zero value, and give 2, while 0 gives 1.
  for (const Shot shot : {Shot{0, 1}, Shot{2, 2}, Shot{-1, 2}}) {
    EXPECT_EQ(vh_murkfall_sim_fire(sim.get(), shot.isShotgun), shot.result) << shot.isShotgun;
    EXPECT_EQ(reference.triggerFire(shot.isShotgun != 0), shot.result);
  }
  vh_murkfall_sim_step(sim.get(), 0.05f, 0, 0, 0);
  reference.step(0.05f, 0, 0, 0);

  vh_murkfall_sim_snapshot(sim.get(), buffer);
  writeVHMurkfallSnapshotBuffer(reference.snapshot(), expected);
  // Comparing bytes is stricter than comparing floats: 0 and -0 would count as different, so both
  // paths must agree to the last bit.
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);
  EXPECT_EQ(buffer[15], 1.0f) << "carrying";
  EXPECT_EQ(buffer[18], 1.0f) << "the shotgun started the alarm";
  EXPECT_EQ(buffer[19], 3.0f);
}

TEST(VHMurkfallSimCInterface, SidearmLeavesTheAlarmOff) {
  const SimHandle sim = makeSim();
  float buffer[20];
  EXPECT_EQ(vh_murkfall_sim_fire(sim.get(), 0), 1);
  vh_murkfall_sim_snapshot(sim.get(), buffer);
  EXPECT_EQ(buffer[18], 0.0f);
}

TEST(VHMurkfallSimCInterface, NullHandlesAndBuffersAreSafe) {
  float buffer[20];
  // The odd fill value shows whether a snapshot of a null handle writes to the buffer: all 20
  // slots must still hold it afterwards.
  for (float& f : buffer) f = -7.5f;
  vh_murkfall_sim_destroy(nullptr);
  vh_murkfall_sim_step(nullptr, 0.016f, 1, 1, 1);
  EXPECT_EQ(vh_murkfall_sim_interact(nullptr), 0);
  EXPECT_EQ(vh_murkfall_sim_fire(nullptr, 1), 0);
  EXPECT_EQ(vh_murkfall_sim_snapshot(nullptr, buffer), 0);
  for (float f : buffer) EXPECT_EQ(f, -7.5f);

  const SimHandle sim = makeSim();
  EXPECT_EQ(vh_murkfall_sim_snapshot(sim.get(), nullptr), 0);
}

TEST(VHMurkfallSimCInterface, HandlesShareNothing) {
  const SimHandle a = makeSim();
  const SimHandle b = makeSim();
  vh_murkfall_sim_step(a.get(), 0.05f, 1, 0, 0);
  float bufferA[20];
  float bufferB[20];
  vh_murkfall_sim_snapshot(a.get(), bufferA);
  vh_murkfall_sim_snapshot(b.get(), bufferB);
  EXPECT_EQ(bufferA[0], 1.0f);
  EXPECT_EQ(bufferB[0], 0.0f);
}

TEST(VHMurkfallSnapshotBuffer, IntegersBecomeTheNearestFloat) {
  struct Case {
    std::int64_t tick;
    float slot;
  };
  // Above 2^24 = 16777216 a float holds only even integers. 16777217 lies halfway between two
  // floats and rounds to the even neighbour 16777216, and 16777219 lies between 16777218 and
  // 16777220 and rounds up to the latter.
  const Case cases[] = {{16777216, 16777216.0f}, {16777217, 16777216.0f}, {16777219, 16777220.0f}, {0, 0.0f}};
  for (const Case& c : cases) {
    SimMurkfallArenaKernel k;
    k.tick = c.tick;
    k.scrap = c.tick;
    float buffer[20];
    writeVHMurkfallSnapshotBuffer(k.snapshot(), buffer);
    EXPECT_EQ(buffer[0], c.slot) << c.tick;
    EXPECT_EQ(buffer[14], c.slot) << c.tick;
  }

  SimMurkfallArenaKernel lobby;
  lobby.playerPos = {-20, 0, -73};
  lobby.step(0.05f, 0, 0, 0);
  float buffer[20];
  writeVHMurkfallSnapshotBuffer(lobby.snapshot(), buffer);
  // A fresh kernel has 0 in slots 16 and 17 and 0.35 in slot 13, so these values come from the new
  // position and the step.
  EXPECT_EQ(buffer[16], 1.0f);
  EXPECT_EQ(buffer[17], 2.0f);
  EXPECT_EQ(buffer[13], 0.12f);
}

TEST(VHMurkfallSimCInterface, SharedLibraryExportsExactlyTheSixFunctions) {
  // Error output is merged in so that a failure of nm itself appears in the message, and the
  // quotes keep a path with spaces in one piece.
  const std::string command = std::string("nm -D --defined-only '") + VH_SIMCORE_SHARED_LIBRARY + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  ASSERT_EQ(pclose(pipe), 0) << output;

  std::set<std::string> functions;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    ASSERT_FALSE(name.empty()) << line;
    // Each line of nm reads as address, type and name. T marks a global symbol in the text
    // section, so exported data fails here.
    EXPECT_EQ(type, "T") << name << " is not a function in the text section";
    functions.insert(name);
  }
  const std::set<std::string> expected = {"vh_murkfall_sim_create", "vh_murkfall_sim_destroy",
                                          "vh_murkfall_sim_step",   "vh_murkfall_sim_interact",
                                          "vh_murkfall_sim_fire",   "vh_murkfall_sim_snapshot"};
  // Comparing whole sets catches an extra export as well as a missing one.
  EXPECT_EQ(functions, expected) << output;
}

}  // namespace
