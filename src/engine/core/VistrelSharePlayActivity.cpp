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
  auto title = json::requireString(object, "gameTitle");
  if (!title) return Out::failure(title.error());
  auto seed = json::requireUInt64(object, "initialSeed");
  if (!seed) return Out::failure(seed.error());
  auto mode = json::requireInt64(object, "modeIndex");
  if (!mode) return Out::failure(mode.error());
  return Out::success(VistrelSharePlayActivity{std::move(title.value()), seed.value(), mode.value()});
}
