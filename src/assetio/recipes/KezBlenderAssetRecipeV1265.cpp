/*
 * Converts the recipe to JSON and back; the two functions mirror each other, so a key or type
 * changed in one must change in the other.
 */
#include "assetio/recipes/KezBlenderAssetRecipeV1265.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// output.
nlohmann::ordered_json toJson(const KezBlenderAssetRecipeV1265& recipe) {
  nlohmann::ordered_json out;
  out["prompt"] = recipe.prompt;
  out["assetStem"] = recipe.assetStem;
  out["archetype"] = recipe.archetype;
  out["targetTriangleBudget"] = recipe.targetTriangleBudget;
  out["groundedY0Enforced"] = recipe.groundedY0Enforced;
  out["blenderPythonScript"] = recipe.blenderPythonScript;
  return out;
}

platform::Result<KezBlenderAssetRecipeV1265> decodeBlenderAssetRecipe(const nlohmann::json& value) {
  namespace json = platform::json;
  KezBlenderAssetRecipeV1265 recipe;
  // The reads are not checked one by one; the outcome comes from finish, which takes the filled
  // recipe. Until then the recipe may hold defaults such as groundedY0Enforced = true, so it must
  // not be used earlier.
  platform::json::FieldReader fields(value);
  fields.read(json::requireString, "prompt", recipe.prompt);
  fields.read(json::requireString, "assetStem", recipe.assetStem);
  fields.read(json::requireString, "archetype", recipe.archetype);
  fields.read(json::requireInt64, "targetTriangleBudget", recipe.targetTriangleBudget);
  fields.read(json::requireBool, "groundedY0Enforced", recipe.groundedY0Enforced);
  fields.read(json::requireString, "blenderPythonScript", recipe.blenderPythonScript);
  return fields.finish(std::move(recipe));
}
