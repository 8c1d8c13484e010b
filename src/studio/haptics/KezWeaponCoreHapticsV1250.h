#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/haptics/HapticEngine.h"

// The six weapon pulses, in index order.
enum class KezWeaponHapticSignatureV1250 {
  mk18CrispSear,
  benelliM4HeavyThump,
  magnum50HandCannon,
  headshotSkullPopCrunch,
  conEdCoreElectricHum,
  substationPowerSurge,
};

namespace weapon_haptic_signature {

inline constexpr std::array<KezWeaponHapticSignatureV1250, 6> allCases = {
    KezWeaponHapticSignatureV1250::mk18CrispSear,
    KezWeaponHapticSignatureV1250::benelliM4HeavyThump,
    KezWeaponHapticSignatureV1250::magnum50HandCannon,
    KezWeaponHapticSignatureV1250::headshotSkullPopCrunch,
    KezWeaponHapticSignatureV1250::conEdCoreElectricHum,
    KezWeaponHapticSignatureV1250::substationPowerSurge};

// The case name ("magnum50HandCannon").
std::string_view rawValue(KezWeaponHapticSignatureV1250 signature);
// Only an exact, case-sensitive case name gives a signature.
std::optional<KezWeaponHapticSignatureV1250> fromRawValue(std::string_view raw);
// The position in allCases.
std::size_t index(KezWeaponHapticSignatureV1250 signature);

// The one event a signature plays.
platform::haptics::HapticEvent event(KezWeaponHapticSignatureV1250 signature);

}  // namespace weapon_haptic_signature

// Plays one short haptic pulse per call, chosen by signature. Where there are no haptics it only
// counts. Main thread only; the counter may be read anywhere.
class KezWeaponCoreHapticsV1250 {
 public:
  // The process's player on the system's haptics (controller rumble), made on first use.
  static KezWeaponCoreHapticsV1250& shared();

  // A player on `engine`; none stands for hardware without haptics.
  explicit KezWeaponCoreHapticsV1250(std::shared_ptr<platform::haptics::HapticEngine> engine);
  KezWeaponCoreHapticsV1250(const KezWeaponCoreHapticsV1250&) = delete;
  KezWeaponCoreHapticsV1250& operator=(const KezWeaponCoreHapticsV1250&) = delete;

  // Counts the call, then plays the signature's event, if there is an engine. Reports nothing.
  void play(KezWeaponHapticSignatureV1250 signature);

  // play() calls since start-up, whether or not a pulse was felt.
  std::int64_t triggeredCount() const { return triggeredCount_.load(); }
  bool hasEngine() const { return engine_ != nullptr; }

 private:
  std::shared_ptr<platform::haptics::HapticEngine> engine_;
  std::atomic<std::int64_t> triggeredCount_{0};
};
