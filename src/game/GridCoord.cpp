#include "game/GridCoord.h"

#include "platform/foundation/Json.h"

nlohmann::ordered_json GridCoord::toJSON() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["x"] = x;
  object["z"] = z;
  return object;
}

platform::Result<GridCoord> GridCoord::fromJSON(const nlohmann::json& object) {
  auto x = platform::json::requireInt64(object, "x");
  if (!x) return platform::Result<GridCoord>::failure(x.error());
  auto z = platform::json::requireInt64(object, "z");
  if (!z) return platform::Result<GridCoord>::failure(z.error());
  return platform::Result<GridCoord>::success(GridCoord(x.value(), z.value()));
}
