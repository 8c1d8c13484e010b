#include "assetio/realism/RealismJson.h"

#include "platform/foundation/Json.h"

namespace realism_json {

platform::Result<std::vector<std::string>> requireStringList(const nlohmann::json& object,
                                                             std::string_view key) {
  using R = platform::Result<std::vector<std::string>>;
  auto array = platform::json::requireArray(object, key);
  if (!array) return R::failure(array.error());
  std::vector<std::string> texts;
  texts.reserve(array.value().size());
  for (std::size_t i = 0; i < array.value().size(); ++i) {
    auto text = platform::json::asString(array.value()[i], std::string(key) + "[" + std::to_string(i) + "]");
    if (!text) return R::failure(text.error());
    texts.push_back(std::move(text.value()));
  }
  return R::success(std::move(texts));
}

std::optional<std::string> prettySortedText(const nlohmann::ordered_json& report) {
  if (!platform::json::allNumbersFinite(report)) return std::nullopt;
  try {
    return platform::json::encodePrettySorted(nlohmann::json::parse(report.dump()));
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace realism_json
