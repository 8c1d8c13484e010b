#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"
#include "platform/foundation/Thermal.h"

enum class KezThermalTierV1300 { coolNominal, warmBalanced, hotConservation, criticalCoolDown };

namespace thermal_tier {
// The case name.
std::string_view rawValue(KezThermalTierV1300 tier);
// Exactly the four case names.
std::optional<KezThermalTierV1300> fromRawValue(std::string_view text);
}  // namespace thermal_tier

// The render budget for one thermal situation.
struct KezThermalRenderProfileV1300 {
  KezThermalTierV1300 tier = KezThermalTierV1300::coolNominal;
  std::int64_t preferredFPS = 0;
  bool enable2XMSAA = false;
  double contentScaleCap = 0;
  std::int64_t shadowMapPixels = 0;
  bool allowDirectionalShadows = false;
  double floorReflectivity = 0;
  std::int64_t maxVisibleActors = 0;
  // Beyond this an actor is culled; one closer than 5.5 m is always in view.
  float actorCullDistanceMeters = 0;
  std::int64_t clothSimBudget = 0;
  std::int64_t hairSimBudget = 0;

  bool operator==(const KezThermalRenderProfileV1300&) const = default;
};

// JSON under the field names, the tier as its case name; decoding requires every key.
nlohmann::ordered_json toJson(const KezThermalRenderProfileV1300& profile);
platform::Result<KezThermalRenderProfileV1300> decodeThermalRenderProfile(const nlohmann::json& value);

// Turns the thermal state, the low-power flag and the smoothed frame time into a render budget.
// Pure; any thread.
namespace KezThermalBudgetControllerV1300 {

// The first match decides: critical; serious or low power; fair or a frame above 22 ms (a frame time
// that is not a number is not above); otherwise nominal.
KezThermalRenderProfileV1300 evaluateProfile(platform::ThermalState thermalState, bool isLowPowerMode,
                                             double smoothedFrameMs);

}  // namespace KezThermalBudgetControllerV1300
