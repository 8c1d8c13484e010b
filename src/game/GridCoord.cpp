/*
 * Converts a tile to and from JSON, writing x before z; parsing checks presence and integer type
 * but not the board, so (12, -3) is accepted.
 */
#include "game/GridCoord.h"

#include "platform/foundation/Json.h"

nlohmann::ordered_json GridCoord::toJSON() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["x"] = x;
  object["z"] = z;
  return object;
}

platform::Result<GridCoord> GridCoord::fromJSON(const nlohmann::json& object) {
  auto x = GLOAM_TRY(platform::json::requireInt64(object, "x"));
  auto z = GLOAM_TRY(platform::json::requireInt64(object, "z"));
  return platform::Result<GridCoord>::success(GridCoord(x, z));
}
