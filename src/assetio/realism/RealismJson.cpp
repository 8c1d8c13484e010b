/*
 * Helpers for the realism reports' JSON, one checking a list of texts on the way in and one
 * producing the sorted file text on the way out.
 */
#include "assetio/realism/RealismJson.h"

#include "platform/foundation/Json.h"

namespace realism_json {

platform::Result<std::vector<std::string>> requireStringList(const nlohmann::json& object,
                                                             std::string_view key) {
  using R = platform::Result<std::vector<std::string>>;
  auto array = GLOAM_TRY(platform::json::requireArray(object, key));
  std::vector<std::string> texts;
  texts.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    // The index goes into the name passed along, for example "violations[2]", to identify the
    // element.
    auto text =
        GLOAM_TRY(platform::json::asString(array[i], std::string(key) + "[" + std::to_string(i) + "]"));
    texts.push_back(std::move(text));
  }
  return R::success(std::move(texts));
}

std::optional<std::string> prettySortedText(const nlohmann::ordered_json& report) {
  // Must come before dump, which would silently write NaN or infinity as null.
  if (!platform::json::allNumbersFinite(report)) return std::nullopt;
  try {
    // Reparsing into the plain json type sorts the keys; dump throws on ill-formed UTF-8, which
    // the handler turns into nothing.
    return platform::json::encodePrettySorted(nlohmann::json::parse(report.dump()));
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace realism_json
