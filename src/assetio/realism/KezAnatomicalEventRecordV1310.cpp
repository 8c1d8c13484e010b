/*
 * Maps one event to an ordered JSON object and back, with each key required on the way in. Ranges
 * and part kinds are not judged here; the auditor does that.
 */
#include "assetio/realism/KezAnatomicalEventRecordV1310.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

namespace json = platform::json;

nlohmann::ordered_json toJson(const KezAnatomicalEventRecordV1310& event) {
  nlohmann::ordered_json out;
  out["actorID"] = event.actorID;
  out["partKind"] = event.partKind;
  // Widening a float to double directly would expose its rounding: 0.1f would become
  // 0.10000000149011612. floatNumber keeps the short form for all three measurements.
  out["originY"] = json::floatNumber(event.originY);
  out["speedMPS"] = json::floatNumber(event.speedMPS);
  out["approximateDiameterM"] = json::floatNumber(event.approximateDiameterM);
  return out;
}

platform::Result<KezAnatomicalEventRecordV1310> decodeAnatomicalEventRecord(const nlohmann::json& value) {
  KezAnatomicalEventRecordV1310 event;
  platform::json::FieldReader fields(value);
  fields.read(json::requireInt64, "actorID", event.actorID);
  fields.read(json::requireString, "partKind", event.partKind);
  fields.read(json::requireFloat, "originY", event.originY);
  fields.read(json::requireFloat, "speedMPS", event.speedMPS);
  fields.read(json::requireFloat, "approximateDiameterM", event.approximateDiameterM);
  return fields.finish(std::move(event));
}
