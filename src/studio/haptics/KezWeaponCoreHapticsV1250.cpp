/*
 * Turns a weapon signature into one haptic event and hands it to the engine. The signature's
 * numeric value is the position in three parallel tables and also decides between a tap and a held
 * buzz. The order of the enum, the tables and the test in event() must therefore change together.
 */
#include "studio/haptics/KezWeaponCoreHapticsV1250.h"

namespace weapon_haptic_signature {

namespace {
// Indexed by signature: transient pulses are taps, continuous ones a held buzz.
constexpr std::array<double, 6> kDurationsSec = {0.04, 0.11, 0.08, 0.06, 0.18, 0.35};
constexpr std::array<float, 6> kSharpness = {0.85f, 0.35f, 0.60f, 0.95f, 0.72f, 0.80f};
constexpr std::array<float, 6> kIntensity = {0.65f, 1.0f, 0.92f, 0.95f, 0.32f, 1.0f};
}  // namespace

std::string_view rawValue(KezWeaponHapticSignatureV1250 signature) {
  switch (signature) {
    case KezWeaponHapticSignatureV1250::mk18CrispSear:
      return "mk18CrispSear";
    case KezWeaponHapticSignatureV1250::benelliM4HeavyThump:
      return "benelliM4HeavyThump";
    case KezWeaponHapticSignatureV1250::magnum50HandCannon:
      return "magnum50HandCannon";
    case KezWeaponHapticSignatureV1250::headshotSkullPopCrunch:
      return "headshotSkullPopCrunch";
    case KezWeaponHapticSignatureV1250::conEdCoreElectricHum:
      return "conEdCoreElectricHum";
    case KezWeaponHapticSignatureV1250::substationPowerSurge:
      return "substationPowerSurge";
  }
  // Reached only by a value outside the six enumerators, such as one made by a cast.
  return "mk18CrispSear";
}

std::optional<KezWeaponHapticSignatureV1250> fromRawValue(std::string_view raw) {
  // Searching through rawValue keeps one spelling per case for both directions.
  for (KezWeaponHapticSignatureV1250 signature : allCases) {
    if (rawValue(signature) == raw) return signature;
  }
  return std::nullopt;
}

// Relies on the enumerators counting up from 0. The result subscripts the tables unchecked, so it
// must stay below 6.
std::size_t index(KezWeaponHapticSignatureV1250 signature) { return static_cast<std::size_t>(signature); }

platform::haptics::HapticEvent event(KezWeaponHapticSignatureV1250 signature) {
  const std::size_t i = index(signature);
  // These are the thump, the hum and the surge, the three longest. Index 4, for example, becomes a
  // continuous event of intensity 0.32, sharpness 0.72 and 0.18 s.
  const bool continuous = i == 1 || i == 4 || i == 5;
  return platform::haptics::HapticEvent{continuous ? platform::haptics::HapticEventKind::continuous
                                                   : platform::haptics::HapticEventKind::transient,
                                        kIntensity[i], kSharpness[i], kDurationsSec[i]};
}

}  // namespace weapon_haptic_signature

KezWeaponCoreHapticsV1250& KezWeaponCoreHapticsV1250::shared() {
  // Hardware without haptics (no controller support at all) gets no engine and only counts.
  static KezWeaponCoreHapticsV1250 instance([] {
    // Runs once, on the first call, so the choice between an engine and none holds for the rest of
    // the process.
    auto engine = platform::haptics::systemHapticEngine();
    return engine->hasDevice() ? engine : nullptr;
  }());
  return instance;
}

KezWeaponCoreHapticsV1250::KezWeaponCoreHapticsV1250(std::shared_ptr<platform::haptics::HapticEngine> engine)
    : engine_(std::move(engine)) {}

void KezWeaponCoreHapticsV1250::play(KezWeaponHapticSignatureV1250 signature) {
  // Counted before the engine test, so calls without haptics are included; the atomic add lets
  // other threads read the total.
  triggeredCount_.fetch_add(1);
  if (!engine_) return;
  engine_->play(weapon_haptic_signature::event(signature));
}
