/*
 * Chooses a fixed render budget from the device's thermal state, low-power flag and frame time,
 * and converts such budgets to and from JSON. The choice keeps no state between calls, so a tier
 * can change from one call to the next as soon as its inputs do. In JSON the tier travels as text,
 * and one name table serves both directions.
 */
#include "studio/thermal/KezThermalBudgetControllerV1300.h"

#include <array>
#include <utility>

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

namespace thermal_tier {

namespace {
// Both lookups scan this table, so a new tier needs an entry here: without one it would be written
// as coolNominal and its own name would be rejected on reading.
constexpr std::array<std::pair<KezThermalTierV1300, std::string_view>, 4> kNames = {{
    {KezThermalTierV1300::coolNominal, "coolNominal"},
    {KezThermalTierV1300::warmBalanced, "warmBalanced"},
    {KezThermalTierV1300::hotConservation, "hotConservation"},
    {KezThermalTierV1300::criticalCoolDown, "criticalCoolDown"},
}};
}  // namespace

std::string_view rawValue(KezThermalTierV1300 tier) {
  for (const auto& [value, name] : kNames) {
    if (value == tier) return name;
  }
  // Reached only by a value outside the table, such as an integer cast to the enum.
  return "coolNominal";
}

std::optional<KezThermalTierV1300> fromRawValue(std::string_view text) {
  for (const auto& [value, name] : kNames) {
    if (name == text) return value;
  }
  // The comparison is exact, so a different letter case or a stray space also ends here.
  return std::nullopt;
}

}  // namespace thermal_tier

nlohmann::ordered_json toJson(const KezThermalRenderProfileV1300& profile) {
  nlohmann::ordered_json out;
  out["tier"] = std::string(thermal_tier::rawValue(profile.tier));
  out["preferredFPS"] = profile.preferredFPS;
  out["enable2XMSAA"] = profile.enable2XMSAA;
  out["contentScaleCap"] = profile.contentScaleCap;
  out["shadowMapPixels"] = profile.shadowMapPixels;
  out["allowDirectionalShadows"] = profile.allowDirectionalShadows;
  out["floorReflectivity"] = profile.floorReflectivity;
  out["maxVisibleActors"] = profile.maxVisibleActors;
  out["actorCullDistanceMeters"] = platform::json::floatNumber(profile.actorCullDistanceMeters);
  out["clothSimBudget"] = profile.clothSimBudget;
  out["hairSimBudget"] = profile.hairSimBudget;
  return out;
}

platform::Result<KezThermalRenderProfileV1300> decodeThermalRenderProfile(const nlohmann::json& value) {
  namespace json = platform::json;
  using R = platform::Result<KezThermalRenderProfileV1300>;
  KezThermalRenderProfileV1300 profile;
  // Held as text until all the fields have been read, because the name still has to be mapped to
  // an enum value.
  std::string tier;
  json::FieldReader fields(value);
  fields.read(json::requireString, "tier", tier);
  fields.read(json::requireInt64, "preferredFPS", profile.preferredFPS);
  fields.read(json::requireBool, "enable2XMSAA", profile.enable2XMSAA);
  fields.read(json::requireDouble, "contentScaleCap", profile.contentScaleCap);
  fields.read(json::requireInt64, "shadowMapPixels", profile.shadowMapPixels);
  fields.read(json::requireBool, "allowDirectionalShadows", profile.allowDirectionalShadows);
  fields.read(json::requireDouble, "floorReflectivity", profile.floorReflectivity);
  fields.read(json::requireInt64, "maxVisibleActors", profile.maxVisibleActors);
  fields.read(json::requireFloat, "actorCullDistanceMeters", profile.actorCullDistanceMeters);
  fields.read(json::requireInt64, "clothSimBudget", profile.clothSimBudget);
  fields.read(json::requireInt64, "hairSimBudget", profile.hairSimBudget);
  // Field errors are reported ahead of an unknown tier name, since the text may not have been
  // filled in if a read failed.
  if (fields.failed()) return fields.finish(std::move(profile));
  const auto parsed = thermal_tier::fromRawValue(tier);
  if (!parsed) {
    return R::failure(platform::makeError(std::string(json::kDomain),
                                          static_cast<int>(json::ErrorCode::outOfRange),
                                          "tier: \"" + tier + "\" is not a thermal tier"));
  }
  profile.tier = *parsed;
  return R::success(std::move(profile));
}

namespace KezThermalBudgetControllerV1300 {

KezThermalRenderProfileV1300 evaluateProfile(platform::ThermalState thermalState, bool isLowPowerMode,
                                             double smoothedFrameMs) {
  using Tier = KezThermalTierV1300;
  // Holds what the tiers have in common: no 2x MSAA, no floor reflectivity, and one number used
  // for both the cloth and the hair budget. The initialiser is positional, so it must follow the
  // field order of the struct; swapping two integer fields would still compile.
  auto profile = [](Tier tier, std::int64_t fps, double scale, std::int64_t shadowPixels, bool shadows,
                    std::int64_t actors, float cullMeters, std::int64_t simBudget) {
    return KezThermalRenderProfileV1300{tier, fps,    false,      scale,     shadowPixels, shadows,
                                        0.0,  actors, cullMeters, simBudget, simBudget};
  };
  // Tested from the most severe condition down, so low-power mode on a critical device cannot lift
  // it to the 45 fps tier.
  if (thermalState == platform::ThermalState::critical) {
    return profile(Tier::criticalCoolDown, 30, 1.0, 512, false, 4, 12, 0);
  }
  // Low-power mode alone is enough, even when the device is cool and frames are fast.
  if (thermalState == platform::ThermalState::serious || isLowPowerMode) {
    return profile(Tier::hotConservation, 45, 1.25, 512, true, 6, 16, 1);
  }
  // A NaN frame time compares false, so it never counts as slow.
  if (thermalState == platform::ThermalState::fair || smoothedFrameMs > 22.0) {
    // Slow frames lower the budget on a cool device too: 22.5 ms lands here, while exactly 22.0 ms
    // stays nominal. The frame rate target remains 60, and the saving comes from scale, actors,
    // cull distance and simulation.
    return profile(Tier::warmBalanced, 60, 1.45, 1024, true, 9, 21, 2);
  }
  return profile(Tier::coolNominal, 60, 1.65, 1024, true, 12, 26, 4);
}

}  // namespace KezThermalBudgetControllerV1300
