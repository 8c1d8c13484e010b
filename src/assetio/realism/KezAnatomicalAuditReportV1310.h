#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// The anatomical auditor's verdict on one event log.
struct KezAnatomicalAuditReportV1310 {
  std::int64_t totalEventsAudited = 0;
  // Distinct actor IDs of 1 and above.
  std::int64_t uniqueActorsAudited = 0;
  std::int64_t maxWholeHeadsForAnyActor = 0;
  std::int64_t maxShardsForAnyActor = 0;
  // Event violations in event order, then actor violations in ascending actor order.
  std::vector<std::string> violations;
  bool passed = false;

  bool operator==(const KezAnatomicalAuditReportV1310&) const = default;
};

// JSON under the field names, in the order above; decoding requires every key.
nlohmann::ordered_json toJson(const KezAnatomicalAuditReportV1310& report);
platform::Result<KezAnatomicalAuditReportV1310> decodeAnatomicalAuditReport(const nlohmann::json& value);
