/*
 * Carries the build profiler's findings to and from JSON under eight fixed keys. Both directions
 * copy values as they are: nothing is derived or cross-checked here, so the counts, flags and
 * speed-up are whatever the struct or document held.
 */
#include "assetio/profiler/KezModularPackageAuditV1055.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

nlohmann::ordered_json toJson(const KezModularPackageAuditV1055& audit) {
  nlohmann::ordered_json out;
  out["simCoreZeroAppleImports"] = audit.simCoreZeroAppleImports;
  out["creatorStudioZeroMonolithImports"] = audit.creatorStudioZeroMonolithImports;
  out["creatorStudioFileCount"] = audit.creatorStudioFileCount;
  out["simCoreFileCount"] = audit.simCoreFileCount;
  out["ostrinWeirUsesModularOnly"] = audit.ostrinWeirUsesModularOnly;
  out["monolithicReleaseBuildSec"] = audit.monolithicReleaseBuildSec;
  out["modularReleaseBuildSec"] = audit.modularReleaseBuildSec;
  // Written as stored, not worked out from the two times above; code that changes a time must
  // update it as well.
  out["verifiedSpeedupMultiplier"] = audit.verifiedSpeedupMultiplier;
  return out;
}

platform::Result<KezModularPackageAuditV1055> decodeModularPackageAudit(const nlohmann::json& value) {
  namespace json = platform::json;
  KezModularPackageAuditV1055 audit;
  platform::json::FieldReader fields(value);
  fields.read(json::requireBool, "simCoreZeroAppleImports", audit.simCoreZeroAppleImports);
  fields.read(json::requireBool, "creatorStudioZeroMonolithImports", audit.creatorStudioZeroMonolithImports);
  fields.read(json::requireInt64, "creatorStudioFileCount", audit.creatorStudioFileCount);
  fields.read(json::requireInt64, "simCoreFileCount", audit.simCoreFileCount);
  fields.read(json::requireBool, "ostrinWeirUsesModularOnly", audit.ostrinWeirUsesModularOnly);
  fields.read(json::requireDouble, "monolithicReleaseBuildSec", audit.monolithicReleaseBuildSec);
  fields.read(json::requireDouble, "modularReleaseBuildSec", audit.modularReleaseBuildSec);
  // Read like the other fields, so a document with times 120 and 40 and a multiplier of 2.5 keeps
  // 2.5, not 3.
  fields.read(json::requireDouble, "verifiedSpeedupMultiplier", audit.verifiedSpeedupMultiplier);
  return fields.finish(std::move(audit));
}
