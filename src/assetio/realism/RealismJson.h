#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

namespace realism_json {

// A required array of texts, such as an audit report's violations.
platform::Result<std::vector<std::string>> requireStringList(const nlohmann::json& object,
                                                             std::string_view key);

}  // namespace realism_json
