#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// A Blender block-out recipe compiled from a text prompt.
struct KezBlenderAssetRecipeV1265 {
  // The prompt exactly as given.
  std::string prompt;
  std::string assetStem;
  std::string archetype;
  std::int64_t targetTriangleBudget = 0;
  bool groundedY0Enforced = true;
  // A Blender Python script that clears the scene, blocks the archetype out of grounded boxes and
  // prints "RECIPE_READY:" with the asset stem.
  std::string blenderPythonScript;

  bool operator==(const KezBlenderAssetRecipeV1265&) const = default;
};

// JSON under the field names, in the order above; decoding requires every key.
nlohmann::ordered_json toJson(const KezBlenderAssetRecipeV1265& recipe);
platform::Result<KezBlenderAssetRecipeV1265> decodeBlenderAssetRecipe(const nlohmann::json& value);
