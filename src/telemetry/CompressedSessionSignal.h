#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// One run of the application boiled down to seven short strings; the body of "/api/app-signal".
struct CompressedSessionSignal {
  std::string app;
  std::string ver;
  std::string platform;
  std::string stage;
  std::string hook;
  std::string friction;
  std::string durBucket;

  nlohmann::ordered_json toJson() const;
  // Every member must be present and a string.
  static platform::Result<CompressedSessionSignal> fromJson(const nlohmann::json& json);

  bool operator==(const CompressedSessionSignal&) const = default;
};
