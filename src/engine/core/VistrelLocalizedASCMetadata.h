#pragma once

// One locale's store-listing texts. The world supplies a catalog of them; the submission tooling
// writes it out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

struct VistrelLocalizedASCMetadata {
  // For example "en-US".
  std::string localeCode;
  std::string appName;
  std::string subtitle;
  // Comma-separated, no space after the commas.
  std::string keywords;
  std::string promotionalText;
  std::string description;

  friend bool operator==(const VistrelLocalizedASCMetadata&, const VistrelLocalizedASCMetadata&) = default;

  // The six fields under their own names, in field order.
  nlohmann::ordered_json toJSON() const;
  // Every key is required; there are no defaults.
  static platform::Result<VistrelLocalizedASCMetadata> fromJSON(const nlohmann::json& object);

  // The catalog file: an array in catalog order, pretty-printed with sorted keys. nullopt when a
  // text is not valid UTF-8.
  static std::optional<std::string> encodeCatalog(const std::vector<VistrelLocalizedASCMetadata>& catalog);
  static platform::Result<std::vector<VistrelLocalizedASCMetadata>> decodeCatalog(std::string_view text);
};
