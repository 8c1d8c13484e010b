#include "telemetry/CompressedSessionSignal.h"

#include "platform/foundation/Json.h"

nlohmann::ordered_json CompressedSessionSignal::toJson() const {
  return {{"app", app},   {"ver", ver},           {"platform", platform},  {"stage", stage},
          {"hook", hook}, {"friction", friction}, {"durBucket", durBucket}};
}

platform::Result<CompressedSessionSignal> CompressedSessionSignal::fromJson(const nlohmann::json& json) {
  CompressedSessionSignal signal;
  const std::pair<const char*, std::string*> members[] = {{"app", &signal.app},
                                                          {"ver", &signal.ver},
                                                          {"platform", &signal.platform},
                                                          {"stage", &signal.stage},
                                                          {"hook", &signal.hook},
                                                          {"friction", &signal.friction},
                                                          {"durBucket", &signal.durBucket}};
  for (const auto& [key, field] : members) {
    auto value = platform::json::requireString(json, key);
    if (!value) return platform::Result<CompressedSessionSignal>::failure(value.error());
    *field = std::move(value.value());
  }
  return platform::Result<CompressedSessionSignal>::success(std::move(signal));
}
