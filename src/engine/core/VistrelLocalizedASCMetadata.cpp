/*
 * Converts store-listing records to and from JSON, singly or as a whole catalog. Encoding builds
 * each row with toJSON, and decoding passes each array element to fromJSON, so both must use the
 * same six keys. Decoding reports failure through Result, encoding through an empty optional.
 */
#include "engine/core/VistrelLocalizedASCMetadata.h"

#include <utility>

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

nlohmann::ordered_json VistrelLocalizedASCMetadata::toJSON() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["localeCode"] = localeCode;
  out["appName"] = appName;
  out["subtitle"] = subtitle;
  out["keywords"] = keywords;
  out["promotionalText"] = promotionalText;
  out["description"] = description;
  return out;
}

platform::Result<VistrelLocalizedASCMetadata> VistrelLocalizedASCMetadata::fromJSON(
    const nlohmann::json& object) {
  using platform::json::requireString;
  VistrelLocalizedASCMetadata record;
  // The reader handles the fields in turn, and finish() then settles whether the caller gets the
  // record or a failure.
  platform::json::FieldReader fields(object);
  fields.read(requireString, "localeCode", record.localeCode);
  fields.read(requireString, "appName", record.appName);
  fields.read(requireString, "subtitle", record.subtitle);
  fields.read(requireString, "keywords", record.keywords);
  fields.read(requireString, "promotionalText", record.promotionalText);
  fields.read(requireString, "description", record.description);
  return fields.finish(std::move(record));
}

std::optional<std::string> VistrelLocalizedASCMetadata::encodeCatalog(
    const std::vector<VistrelLocalizedASCMetadata>& catalog) {
  nlohmann::json rows = nlohmann::json::array();
  // Converting to plain nlohmann::json drops the insertion order that toJSON kept, since that type
  // sorts its keys: appName comes first, not localeCode.
  for (const VistrelLocalizedASCMetadata& row : catalog) rows.push_back(nlohmann::json(row.toJSON()));
  return platform::json::encodePrettySorted(rows);
}

platform::Result<std::vector<VistrelLocalizedASCMetadata>> VistrelLocalizedASCMetadata::decodeCatalog(
    std::string_view text) {
  using Catalog = std::vector<VistrelLocalizedASCMetadata>;
  auto parsed = GLOAM_TRY(platform::json::parse(text));
  // Checked before the loop because nlohmann::json can also iterate other kinds: an object would
  // yield its values, and null would pass as an empty catalog. An empty array is valid and gives
  // an empty catalog.
  if (!parsed.is_array()) {
    return platform::Result<Catalog>::failure({std::string(platform::json::kDomain),
                                               static_cast<int>(platform::json::ErrorCode::wrongType),
                                               "the catalog is not an array"});
  }
  Catalog catalog;
  for (const nlohmann::json& row : parsed) {
    auto record = GLOAM_TRY(fromJSON(row));
    catalog.push_back(std::move(record));
  }
  return platform::Result<Catalog>::success(std::move(catalog));
}
