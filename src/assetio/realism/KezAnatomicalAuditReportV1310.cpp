/*
 * Writes the auditor's verdict as an ordered JSON object and reads it back through a FieldReader,
 * which yields a full report or an error. The keys in the two functions must stay the same, since
 * decoding asks for each one.
 */
#include "assetio/realism/KezAnatomicalAuditReportV1310.h"

#include "assetio/realism/RealismJson.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

namespace json = platform::json;

nlohmann::ordered_json toJson(const KezAnatomicalAuditReportV1310& report) {
  nlohmann::ordered_json out;
  out["totalEventsAudited"] = report.totalEventsAudited;
  out["uniqueActorsAudited"] = report.uniqueActorsAudited;
  out["maxWholeHeadsForAnyActor"] = report.maxWholeHeadsForAnyActor;
  out["maxShardsForAnyActor"] = report.maxShardsForAnyActor;
  // The vector converts to a JSON array; with no violations it is an empty array, not null, so the
  // key still decodes as a list.
  out["violations"] = report.violations;
  out["passed"] = report.passed;
  return out;
}

platform::Result<KezAnatomicalAuditReportV1310> decodeAnatomicalAuditReport(const nlohmann::json& value) {
  KezAnatomicalAuditReportV1310 report;
  platform::json::FieldReader fields(value);
  fields.read(json::requireInt64, "totalEventsAudited", report.totalEventsAudited);
  fields.read(json::requireInt64, "uniqueActorsAudited", report.uniqueActorsAudited);
  fields.read(json::requireInt64, "maxWholeHeadsForAnyActor", report.maxWholeHeadsForAnyActor);
  fields.read(json::requireInt64, "maxShardsForAnyActor", report.maxShardsForAnyActor);
  fields.read(realism_json::requireStringList, "violations", report.violations);
  // Read as stored, not derived again from whether the violation list is empty.
  fields.read(json::requireBool, "passed", report.passed);
  return fields.finish(std::move(report));
}
