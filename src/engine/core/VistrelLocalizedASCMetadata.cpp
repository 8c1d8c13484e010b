#include "engine/core/VistrelLocalizedASCMetadata.h"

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
