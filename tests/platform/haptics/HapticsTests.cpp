/*
 * Checks how haptic events become two-motor rumble and how the engine counts the pulses it plays.
 * The rumble tests compare pure calculations with exact motor levels and milliseconds. The engine
 * tests swap in a device with a fixed answer, a real controller device, or no device, and then
 * compare the played and delivered counts.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/haptics/ControllerRumble.h"
#include "platform/haptics/HapticEngine.h"

namespace platform::haptics {
namespace {

TEST(ControllerRumbleTest, SharpnessMovesTheWeightBetweenMotorsAtFullIntensity) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    HapticEvent event;
    ControllerRumble rumble;
  };
  // Levels fit intensity * 65535 * min(1, 2 * share), where the light motor's share is the
  // sharpness and the heavy motor's is the rest. At 0.65 and 0.85 the light motor gets 0.65 *
  // 65535 = 42598 and the heavy one 0.65 * 0.3 * 65535 = 12779. Seconds become milliseconds, held
  // between 1 and 10,000.
  const Case cases[] = {
      // Round: all on the heavy motor. Crisp: all on the light one. Even: both at full intensity.
      {{HapticEventKind::continuous, 1.0f, 0.0f, 0.11}, {65535, 0, 110}},
      {{HapticEventKind::transient, 1.0f, 1.0f, 0.04}, {0, 65535, 40}},
      {{HapticEventKind::transient, 0.5f, 0.5f, 0.08}, {32768, 32768, 80}},
      {{HapticEventKind::transient, 0.65f, 0.85f, 0.04}, {12779, 42598, 40}},
      {{HapticEventKind::continuous, 1.0f, 0.35f, 0.11}, {65535, 45874, 110}},
      // Out-of-range values are clamped; a zero or broken duration still gives a 1 ms pulse.
      {{HapticEventKind::transient, 7.0f, -2.0f, 0.0}, {65535, 0, 1}},
      {{HapticEventKind::transient, nan, nan, std::numeric_limits<double>::quiet_NaN()}, {0, 0, 1}},
      {{HapticEventKind::continuous, 1.0f, 0.5f, 1e9}, {65535, 65535, 10'000}},
  };
  for (const Case& c : cases) {
    const ControllerRumble rumble = rumbleFor(c.event);
    EXPECT_EQ(rumble, c.rumble) << c.event.intensity << " / " << c.event.sharpness << " / "
                                << c.event.durationSec << " gave " << rumble.lowFrequency << ", "
                                << rumble.highFrequency << ", " << rumble.durationMs;
  }
}

// The middle argument is the time the running pulse has left. With 90 ms left against a new 40 ms
// the result lasts 90, and with 10 left against 110 it lasts 110. Each motor takes the larger of
// its two levels.
TEST(ControllerRumbleTest, APulseDuringAnotherKeepsTheStrongerLevelsUntilTheLaterEnd) {
  const ControllerRumble heavy{60000, 20000, 110};
  const ControllerRumble crisp{10000, 40000, 40};
  EXPECT_EQ(overlay(heavy, 0, crisp), crisp) << "nothing running: the new pulse as it is";
  EXPECT_EQ(overlay(heavy, 90, crisp), (ControllerRumble{60000, 40000, 90}));
  EXPECT_EQ(overlay(crisp, 10, heavy), (ControllerRumble{60000, 40000, 110}));
}

// Stands for a device with a controller that takes every event, or refuses every one.
class FixedAnswerDevice final : public HapticDevice {
 public:
  explicit FixedAnswerDevice(bool accepts) : accepts_(accepts) {}
  bool play(const HapticEvent&) override { return accepts_; }

 private:
  bool accepts_;
};

TEST(HapticEngineTest, CountsEveryPulseAndDeliveredOnesSeparately) {
  struct Case {
    const char* name;
    std::unique_ptr<HapticDevice> device;
    bool delivered;
  };
  // Not const, because the loop moves each device out of its case.
  Case cases[] = {
      {"no haptics", nullptr, false},
      {"device without a controller", std::make_unique<FixedAnswerDevice>(false), false},
      {"device with a controller", std::make_unique<FixedAnswerDevice>(true), true},
  };
  for (Case& c : cases) {
    // Read before the move below, which leaves c.device null.
    const bool hasDevice = c.device != nullptr;
    HapticEngine engine(std::move(c.device));
    EXPECT_EQ(engine.hasDevice(), hasDevice) << c.name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(engine.play(HapticEvent{}), c.delivered) << c.name;
    EXPECT_EQ(engine.playedPulseCount(), 3u) << c.name;
    EXPECT_EQ(engine.deliveredPulseCount(), c.delivered ? 3u : 0u) << c.name;
  }
}

// Needs a machine with no controller attached, since an accepted pulse would raise the delivered
// count.
TEST(HapticEngineTest, ControllerRumbleWithNoControllerPresentOnlyCounts) {
  auto device = makeControllerRumbleDevice();
  ASSERT_NE(device, nullptr) << "SDL's game-controller support should start even with no controller";
  HapticEngine engine(std::move(device));
  EXPECT_FALSE(engine.play(HapticEvent{HapticEventKind::transient, 0.65f, 0.85f, 0.04}));
  EXPECT_FALSE(engine.play(HapticEvent{HapticEventKind::continuous, 1.0f, 0.35f, 0.11}));
  EXPECT_EQ(engine.playedPulseCount(), 2u);
  EXPECT_EQ(engine.deliveredPulseCount(), 0u);
}

TEST(HapticEngineTest, SystemEngineIsMadeOnce) {
  auto engine = systemHapticEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine, systemHapticEngine());
  // The engine is shared by the whole process, so its count may not start at zero and only the
  // difference is checked.
  const std::uint64_t before = engine->playedPulseCount();
  engine->play(HapticEvent{});
  EXPECT_EQ(engine->playedPulseCount(), before + 1);
}

}  // namespace
}  // namespace platform::haptics
