#pragma once

// One locale's store-listing texts. The world supplies a catalog of them; the submission tooling
// writes it out.

#include <string>

#include <nlohmann/json.hpp>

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
};
