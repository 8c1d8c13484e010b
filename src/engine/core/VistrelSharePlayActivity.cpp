/*
 * Converts the activity to and from a JSON object and builds its display title; toJSON writes the
 * same keys that fromJSON requires, so both must change together.
 */
#include "engine/core/VistrelSharePlayActivity.h"

#include "platform/foundation/Json.h"

std::string VistrelSharePlayActivity::metadataTitle() const { return gameTitle + " · 2-Player SharePlay"; }

nlohmann::ordered_json VistrelSharePlayActivity::toJSON() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["gameTitle"] = gameTitle;
  out["initialSeed"] = initialSeed;
  out["modeIndex"] = modeIndex;
  return out;
}

platform::Result<VistrelSharePlayActivity> VistrelSharePlayActivity::fromJSON(const nlohmann::json& object) {
  using Out = platform::Result<VistrelSharePlayActivity>;
  namespace json = platform::json;
  // The fields are read in this order, and the first one that fails decides the error returned.
  auto title = GLOAM_TRY(json::requireString(object, "gameTitle"));
  auto seed = GLOAM_TRY(json::requireUInt64(object, "initialSeed"));
  auto mode = GLOAM_TRY(json::requireInt64(object, "modeIndex"));
  return Out::success(VistrelSharePlayActivity{std::move(title), seed, mode});
}
