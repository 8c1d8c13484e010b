#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

namespace realism_json {

// A required array of texts, such as an audit report's violations.
platform::Result<std::vector<std::string>> requireStringList(const nlohmann::json& object,
                                                             std::string_view key);

// A report as pretty-printed JSON with sorted keys (the realism tools' file form); nothing when a
// number is not finite or a text is not valid UTF-8.
std::optional<std::string> prettySortedText(const nlohmann::ordered_json& report);

}  // namespace realism_json
