#pragma once

#include <string>
#include <vector>

#include "assetio/realism/KezAnatomicalAuditReportV1310.h"
#include "assetio/realism/KezAnatomicalEventRecordV1310.h"

// Checks a log of dismemberment events for physical plausibility (origin height, launch speed,
// part size) and per-actor anatomical consistency (heads, skull shards, arms, legs). Stateless,
// synchronous and reentrant; callable from any thread. Nothing here throws: implausible values
// become violation texts.
namespace KezAnatomicalRealismAuditorV1310 {

KezAnatomicalAuditReportV1310 audit(const std::vector<KezAnatomicalEventRecordV1310>& events);

// What the built-in trap logs prove about the two duplication rules.
struct HeadDuplicationTrapResult {
  bool caughtMultiHeadBug = false;
  bool caughtMutualExclusionBug = false;
  // "multiHeadTrap=true (<first violation>) | mutualExclTrap=true (<first violation>)", with
  // "none" where a report has no violation.
  std::string summary;
};

// Audits two built-in logs that must trip the multi-head and the head-and-shards rules.
HeadDuplicationTrapResult runHeadDuplicationTrapSelfTest();

}  // namespace KezAnatomicalRealismAuditorV1310
