/*
 * Checks the table that turns each weapon signature into one haptic event, then the player that
 * sends such events to an engine. A play call looks up the event, passes it through the engine to
 * a device and raises the player's own counter. That counter also rises without an engine, so the
 * tests read it beside the engine's played and delivered counts to tell a request from a pulse
 * that reached a device.
 */
#include <gtest/gtest.h>

#include <vector>

#include "studio/haptics/KezWeaponCoreHapticsV1250.h"

namespace {

using Signature = KezWeaponHapticSignatureV1250;
using platform::haptics::HapticEvent;
using platform::haptics::HapticEventKind;

// The position in allCases, the index and the text form must agree for each signature. Lookup by
// text is case sensitive, and unknown or empty text gives no signature.
TEST(WeaponHapticSignatureTest, CasesTextAndIndices) {
  const char* names[] = {"mk18CrispSear",          "benelliM4HeavyThump",  "magnum50HandCannon",
                         "headshotSkullPopCrunch", "conEdCoreElectricHum", "substationPowerSurge"};
  // Asserted because the loop below indexes six entries.
  ASSERT_EQ(weapon_haptic_signature::allCases.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const Signature signature = weapon_haptic_signature::allCases[i];
    EXPECT_EQ(weapon_haptic_signature::index(signature), i);
    EXPECT_EQ(weapon_haptic_signature::rawValue(signature), names[i]);
    EXPECT_EQ(weapon_haptic_signature::fromRawValue(names[i]), signature);
  }
  EXPECT_EQ(weapon_haptic_signature::index(*weapon_haptic_signature::fromRawValue("magnum50HandCannon")), 2u);
  EXPECT_FALSE(weapon_haptic_signature::fromRawValue("Magnum50HandCannon"));
  EXPECT_FALSE(weapon_haptic_signature::fromRawValue(""));
}

// The strengths are compared exactly, so the expected numbers must stay float literals: 0.85 as a
// double is not equal to 0.85f.
TEST(WeaponHapticSignatureTest, EachSignaturePlaysItsOneEvent) {
  struct Row {
    Signature signature;
    HapticEventKind kind;
    double durationSec;
    float sharpness;
    float intensity;
  };
  const Row table[] = {
      {Signature::mk18CrispSear, HapticEventKind::transient, 0.04, 0.85f, 0.65f},
      {Signature::benelliM4HeavyThump, HapticEventKind::continuous, 0.11, 0.35f, 1.0f},
      {Signature::magnum50HandCannon, HapticEventKind::transient, 0.08, 0.60f, 0.92f},
      {Signature::headshotSkullPopCrunch, HapticEventKind::transient, 0.06, 0.95f, 0.95f},
      {Signature::conEdCoreElectricHum, HapticEventKind::continuous, 0.18, 0.72f, 0.32f},
      {Signature::substationPowerSurge, HapticEventKind::continuous, 0.35, 0.80f, 1.0f},
  };
  for (const Row& row : table) {
    const HapticEvent event = weapon_haptic_signature::event(row.signature);
    const auto name = weapon_haptic_signature::rawValue(row.signature);
    EXPECT_EQ(event.kind, row.kind) << name;
    EXPECT_EQ(event.durationSec, row.durationSec) << name;
    EXPECT_EQ(event.sharpness, row.sharpness) << name;
    EXPECT_EQ(event.intensity, row.intensity) << name;
  }
}

// Stands for a controller that is present: keeps every event it is asked to play.
class KeepingDevice final : public platform::haptics::HapticDevice {
 public:
  // Keeps a reference to the caller's list, so the list has to outlive the device.
  explicit KeepingDevice(std::vector<HapticEvent>& played) : played_(played) {}
  bool play(const HapticEvent& event) override {
    played_.push_back(event);
    return true;
  }

 private:
  std::vector<HapticEvent>& played_;
};

// The list is declared before the engine, so it is destroyed after the device that writes to it.
// The test keeps its own share of the engine to read the delivered count, which rises because this
// device returns true.
TEST(WeaponHapticsTest, PlaysTheSignaturesEventOnTheEngineAndCountsEveryCall) {
  std::vector<HapticEvent> played;
  auto engine = std::make_shared<platform::haptics::HapticEngine>(std::make_unique<KeepingDevice>(played));
  KezWeaponCoreHapticsV1250 haptics(engine);
  EXPECT_TRUE(haptics.hasEngine());
  haptics.play(Signature::benelliM4HeavyThump);
  haptics.play(Signature::magnum50HandCannon);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].kind, HapticEventKind::continuous);
  EXPECT_EQ(played[0].durationSec, 0.11);
  EXPECT_EQ(played[1].kind, HapticEventKind::transient);
  EXPECT_EQ(played[1].intensity, 0.92f);
  EXPECT_EQ(haptics.triggeredCount(), 2);
  EXPECT_EQ(engine->deliveredPulseCount(), 2u);
}

// A null engine is a valid setup: each of the six plays is counted and nothing else is needed.
TEST(WeaponHapticsTest, WithoutHapticsEveryPlayOnlyCounts) {
  KezWeaponCoreHapticsV1250 haptics(nullptr);
  EXPECT_FALSE(haptics.hasEngine());
  for (Signature signature : weapon_haptic_signature::allCases) haptics.play(signature);
  EXPECT_EQ(haptics.triggeredCount(), 6);
}

// Here a device object exists but has no controller to drive. The engine counts both pulses as
// played and neither as delivered, so the played count alone does not prove that anything was
// felt.
TEST(WeaponHapticsTest, ControllerRumbleWithoutAControllerCountsAndPlaysNothing) {
  auto device = platform::haptics::makeControllerRumbleDevice();
  ASSERT_NE(device, nullptr);
  auto engine = std::make_shared<platform::haptics::HapticEngine>(std::move(device));
  KezWeaponCoreHapticsV1250 haptics(engine);
  haptics.play(Signature::mk18CrispSear);
  haptics.play(Signature::mk18CrispSear);
  EXPECT_EQ(haptics.triggeredCount(), 2);
  EXPECT_EQ(engine->playedPulseCount(), 2u);
  EXPECT_EQ(engine->deliveredPulseCount(), 0u);
}

// The shared instance lives as long as the process and other tests may have used it, so the count
// is compared with its earlier value and not with a fixed number.
TEST(WeaponHapticsTest, SharedPlayerIsOneInstanceAndCounts) {
  KezWeaponCoreHapticsV1250& shared = KezWeaponCoreHapticsV1250::shared();
  EXPECT_EQ(&shared, &KezWeaponCoreHapticsV1250::shared());
  const std::int64_t before = shared.triggeredCount();
  shared.play(Signature::magnum50HandCannon);
  EXPECT_EQ(shared.triggeredCount(), before + 1);
}

}  // namespace
