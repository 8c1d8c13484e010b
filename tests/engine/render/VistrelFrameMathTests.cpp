// The frame loop's arithmetic: the world step's dt, target sizes, the smoothed frame rate and the
// packing of scene batches under the per-frame instance cap.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/render/VistrelFrameMath.h"
#include "engine/vault/VistrelLoadedMesh.h"

namespace {

TEST(VistrelFrameMath, StepDtIsTheIntervalLimitedToOneMillisecondAndFiftyMilliseconds) {
  struct Case {
    double intervalSec;
    float dt;
  };
  // NaN compares false with everything, so where a clamp sends it depends on how its comparisons
  // are written; the table pins it to the lower limit, 0.001.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.2, 0.05f},
      {0.05, 0.05f},
      {0.0500001, 0.05f},
      {0.016, 0.016f},
      {0.001, 0.001f},
      {0.0004, 0.001f},
      {0.0, 0.001f},
      {-3.0, 0.001f},
      {nan, 0.001f},
      {1e300, 0.05f},
      {1.0 / 60.0, static_cast<float>(1.0 / 60.0)},
  };
  for (const Case& c : cases) {
    // Compared exactly, not within a tolerance: an interval inside the limits must come out as the
    // same double narrowed to float.
    EXPECT_EQ(vistrelFrameStepDt(c.intervalSec), c.dt) << "interval " << c.intervalSec;
  }
}

TEST(VistrelFrameMath, TargetsTakeTheWholeDrawableSizeWithSixtyFourPixelsAtLeast) {
  struct Case {
    double width, height;
    VistrelTargetSize frame;
    VistrelTargetSize bloom;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each side is handled on its own: a NaN width becomes 64 while the height keeps its 200.
  // Fractions are dropped, and halving for bloom rounds down, so 101 x 65 gives 50 x 32.
  const Case cases[] = {
      {40, 30, {64, 64}, {32, 32}},
      {1280, 720, {1280, 720}, {640, 360}},
      {1920.9, 1080.5, {1920, 1080}, {960, 540}},
      {101, 65, {101, 65}, {50, 32}},
      {63.99, 64, {64, 64}, {32, 32}},
      {0, -5, {64, 64}, {32, 32}},
      {nan, 200, {64, 200}, {32, 100}},
  };
  for (const Case& c : cases) {
    const VistrelTargetSize frame = vistrelFrameTargetSize(c.width, c.height);
    EXPECT_EQ(frame, c.frame) << c.width << " x " << c.height;
    // Bloom is derived from the frame target, not from the drawable: 40 x 30 is first raised to 64
    // x 64 and then halved to 32 x 32, not 20 x 15.
    EXPECT_EQ(vistrelBloomTargetSize(frame), c.bloom) << c.width << " x " << c.height;
  }
  // Absurd sizes stay finite integers that no device can make, instead of overflowing.
  const VistrelTargetSize huge = vistrelFrameTargetSize(1e30, std::numeric_limits<double>::infinity());
  // Only a range is pinned, not the exact cap: a width of 1e30 must land strictly between
  // 1,048,576 and 1,073,741,824.
  EXPECT_GT(huge.width, 1 << 20);
  EXPECT_GT(huge.height, 1 << 20);
  EXPECT_LT(huge.width, std::int64_t{1} << 30);
  EXPECT_EQ(vistrelAtLeastMinTarget(32, 32), (VistrelTargetSize{64, 64}));
  EXPECT_EQ(vistrelAtLeastMinTarget(1920, 1080), (VistrelTargetSize{1920, 1080}));
}

TEST(VistrelFrameMath, SmoothedRateCountsFramesFasterThanAMillisecondAsOne) {
  struct Case {
    double previous, ms, next;
  };
  // The next rate is 0.9 of the previous one plus 0.1 of 1000 / ms, so 120 with a sample of 1000
  // gives 108 + 100 = 208. The 1 ms floor also keeps a 0 ms frame from dividing by zero. A steady
  // 60 stays at 60.
  const Case cases[] = {
      {120, 0.5, 208},   // a 0.5 ms frame counts as 1 ms: the sample is 1000
      {120, 1.0, 208},   //
      {120, 0.0, 208},   //
      {120, 10.0, 118},  // 0.9 * 120 + 0.1 * 100
      {60, 1000.0 / 60.0, 60},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(vistrelSmoothedFPS(c.previous, c.ms), c.next, 1e-9)
        << c.previous << " after " << c.ms << " ms";
  }
}

// Meshes for packing need no GPU memory: packing only looks them up.
VistrelLoadedMesh meshNamed(const std::string& stem) {
  return VistrelLoadedMesh(stem, 2, 1, 3, 3, nullptr, nullptr, {}, {}, false, false);
}

VistrelInstanceGPU instanceTagged(float tag) {
  VistrelInstanceGPU instance{};
  // The tag sits in animParams.y, so a test can read back from the ring which instance landed in
  // which slot.
  instance.animParams = {0.0f, tag, 0.0f, 0.0f};
  return instance;
}

class PackingTest : public ::testing::Test {
 protected:
  void addBatch(const std::string& stem, std::size_t count, bool hasMesh = true) {
    // Indexing creates the batch even when count is 0, which is how a stem with a mesh but no
    // instances gets into the builder.
    auto& batch = builder.batchesByStem[stem];
    for (std::size_t i = 0; i < count; ++i) {
      batch.push_back(instanceTagged(static_cast<float>(i)));
    }
    if (hasMesh) {
      meshes.emplace(stem, meshNamed(stem));
    }
  }

  std::size_t pack() {
    // Every slot starts with tag -1, which no batch uses, so a slot left unwritten cannot pass for
    // a packed instance. The items are deliberately not cleared here; emptying them is left to the
    // packing call.
    ring.assign(kVistrelInstanceCapacity, instanceTagged(-1.0f));
    return vistrelPackInstances(
        builder,
        [this](const std::string& stem) -> const VistrelLoadedMesh* {
          const auto found = meshes.find(stem);
          return found == meshes.end() ? nullptr : &found->second;
        },
        std::span<VistrelInstanceGPU>(ring), items);
  }

  // Map nodes do not move on later inserts, so this is the same address the lookup in pack()
  // returns. The stem must have been added with a mesh, or at() throws.
  const VistrelLoadedMesh* mesh(const std::string& stem) const { return &meshes.at(stem); }

  VistrelSceneBuilder builder;
  std::map<std::string, VistrelLoadedMesh> meshes;
  std::vector<VistrelInstanceGPU> ring;
  std::vector<VistrelDrawItem> items;
};

TEST_F(PackingTest, StemsPackInTextOrderUntilTheCapCutsTheBatchThatOverflows) {
  // Added out of text order, so insertion order cannot pass for sorted order.
  addBatch("second", 3000);
  addBatch("third", 50);
  addBatch("first", 100);

  EXPECT_EQ(pack(), kVistrelInstanceCapacity);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (VistrelDrawItem{mesh("first"), 0, 100}));
  // After the 100 of "first", 3072 - 100 = 2972 slots remain for the 3000 of "second"; "third"
  // gets no item at all.
  EXPECT_EQ(items[1], (VistrelDrawItem{mesh("second"), 100, 2972}));
  // Instances keep their push order within a batch.
  EXPECT_EQ(ring[0].animParams.y, 0.0f);
  EXPECT_EQ(ring[99].animParams.y, 99.0f);
  EXPECT_EQ(ring[100].animParams.y, 0.0f);
  // The last slot, 3071, holds instance 3071 - 100 = 2971 of "second".
  EXPECT_EQ(ring[3071].animParams.y, 2971.0f);
}

TEST_F(PackingTest, StemsWithoutAMeshOrInstancesTakeNoCapacity) {
  // This batch sorts first and is larger than the whole ring, so if it took capacity nothing would
  // be left for "c_drawn".
  addBatch("a_missing", 5000, false);
  addBatch("b_empty", 0);
  addBatch("c_drawn", 7);

  EXPECT_EQ(pack(), 7u);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (VistrelDrawItem{mesh("c_drawn"), 0, 7}));
}

TEST_F(PackingTest, AnExactlyFullRingDrawsEverythingAndLaterStemsNothing) {
  addBatch("a", 3072);
  // With no slot left, "b" must produce no item rather than one with zero instances.
  addBatch("b", 1);
  EXPECT_EQ(pack(), kVistrelInstanceCapacity);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].instanceCount, 3072u);

  // The item list is reused from frame to frame.
  builder = {};
  // The meshes are still registered but no batch is left, so the item from the previous pack must
  // disappear.
  EXPECT_EQ(pack(), 0u);
  EXPECT_TRUE(items.empty());
}

}  // namespace
