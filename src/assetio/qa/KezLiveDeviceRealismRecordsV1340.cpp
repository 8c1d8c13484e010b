/*
 * Converts the bridge's four records to JSON and back. Encoding builds ordered objects and nests
 * the smaller records through the toJson overloads; decoding runs one FieldReader per object and
 * returns either the whole record or an error. The small require functions adapt nested decoders
 * to the reader's calling shape. Key names are spelled out separately in each encoder and its
 * decoder, so a renamed key must change in both or written reports no longer decode.
 */
#include "assetio/qa/KezLiveDeviceRealismRecordsV1340.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

namespace json = platform::json;

namespace {

// A required object field decoded by `decode`.
template <class T>
platform::Result<T> requireRecord(const nlohmann::json& object, std::string_view key,
                                  platform::Result<T> (*decode)(const nlohmann::json&)) {
  // A missing key or a value that is not an object leaves here with the error, so `decode` is
  // reached only with an object.
  auto field = GLOAM_TRY(json::requireObject(object, key));
  return decode(field);
}

// This wrapper and the three below exist because FieldReader::read takes a function called with an
// object and a key, as json::requireString is. Each binds one nested decoder into that shape.
platform::Result<KezLiveDeviceTelemetryV1340> requireTelemetry(const nlohmann::json& o, std::string_view k) {
  return requireRecord(o, k, decodeLiveDeviceTelemetry);
}
platform::Result<KezDeepVisionOCRReportV1310> requireOCR(const nlohmann::json& o, std::string_view k) {
  return requireRecord(o, k, decodeDeepVisionOCRReport);
}
platform::Result<KezPhotorealismFrameReportV1310> requirePhotoreal(const nlohmann::json& o,
                                                                   std::string_view k) {
  return requireRecord(o, k, decodePhotorealismFrameReport);
}
platform::Result<KezAnatomicalAuditReportV1310> requireAnatomical(const nlohmann::json& o,
                                                                  std::string_view k) {
  return requireRecord(o, k, decodeAnatomicalAuditReport);
}
// All or nothing: the first element that fails to decode ends the function with its error, and the
// elements already read are dropped. An empty array is valid and gives an empty vector; element
// order is kept.
platform::Result<std::vector<KezCheckpointAuditV1470>> requireCheckpoints(const nlohmann::json& o,
                                                                          std::string_view k) {
  using R = platform::Result<std::vector<KezCheckpointAuditV1470>>;
  auto array = GLOAM_TRY(json::requireArray(o, k));
  std::vector<KezCheckpointAuditV1470> out;
  for (const auto& item : array) {
    auto audit = GLOAM_TRY(decodeCheckpointAudit(item));
    out.push_back(std::move(audit));
  }
  return R::success(std::move(out));
}

}  // namespace

// ordered_json keeps keys in the order they are inserted, so the order of these assignments is the
// key order of the returned object.
nlohmann::ordered_json toJson(const KezLiveDeviceTelemetryV1340& r) {
  nlohmann::ordered_json out;
  out["gameTitle"] = r.gameTitle;
  out["bundleID"] = r.bundleID;
  out["deviceModel"] = r.deviceModel;
  out["osVersion"] = r.osVersion;
  // Stored as it is, with no check for NaN or infinity; a number that JSON cannot express is left
  // to the step that turns the object into text.
  out["measuredFPS"] = r.measuredFPS;
  out["thermalState"] = r.thermalState;
  out["physicalFootprintMB"] = r.physicalFootprintMB;
  out["capturedAtISO"] = r.capturedAtISO;
  return out;
}

nlohmann::ordered_json toJson(const KezLiveDeviceRealismScorecardV1340& r) {
  nlohmann::ordered_json out;
  // Nested records become nested objects through their own overloads, so a field added to one of
  // them appears here without a change.
  out["telemetry"] = toJson(r.telemetry);
  out["ocrReport"] = toJson(r.ocrReport);
  out["photorealReport"] = toJson(r.photorealReport);
  out["anatomicalReport"] = toJson(r.anatomicalReport);
  out["fpsGatePassed"] = r.fpsGatePassed;
  out["thermalGatePassed"] = r.thermalGatePassed;
  // The verdict and the summary line are copied from the record and not worked out again from the
  // gates and reports above.
  out["passedAllLiveDeviceGates"] = r.passedAllLiveDeviceGates;
  out["summaryLine"] = r.summaryLine;
  return out;
}

nlohmann::ordered_json toJson(const KezCheckpointAuditV1470& r) {
  nlohmann::ordered_json out;
  out["checkpointName"] = r.checkpointName;
  out["pngFilename"] = r.pngFilename;
  out["blowoutFraction"] = r.blowoutFraction;
  out["microDetail"] = r.microDetail;
  out["ocrOverlaps"] = r.ocrOverlaps;
  out["ocrLeaks"] = r.ocrLeaks;
  out["passed"] = r.passed;
  return out;
}

nlohmann::ordered_json toJson(const KezMultiCheckpointRealismReportV1470& r) {
  nlohmann::ordered_json out;
  out["telemetry"] = toJson(r.telemetry);
  // Created explicitly as an array, because a default-constructed value is null. Without this an
  // empty checkpoint list would be written as null, and requireCheckpoints, which asks for an
  // array, could not read it back.
  nlohmann::ordered_json checkpoints = nlohmann::ordered_json::array();
  for (const auto& c : r.checkpoints) checkpoints.push_back(toJson(c));
  out["checkpoints"] = std::move(checkpoints);
  out["passedCount"] = r.passedCount;
  out["totalCount"] = r.totalCount;
  out["anatomicalPassed"] = r.anatomicalPassed;
  out["fpsGatePassed"] = r.fpsGatePassed;
  out["thermalGatePassed"] = r.thermalGatePassed;
  out["allCheckpointsPassed"] = r.allCheckpointsPassed;
  return out;
}

platform::Result<KezLiveDeviceTelemetryV1340> decodeLiveDeviceTelemetry(const nlohmann::json& value) {
  KezLiveDeviceTelemetryV1340 r;
  // The reads fill the record in place and their outcomes are not tested one by one; the reader
  // carries them to `finish`, which gives back the record or an error. Returning the record
  // without `finish` would hide a missing key behind a default such as 0 FPS.
  json::FieldReader f(value);
  f.read(json::requireString, "gameTitle", r.gameTitle);
  f.read(json::requireString, "bundleID", r.bundleID);
  f.read(json::requireString, "deviceModel", r.deviceModel);
  f.read(json::requireString, "osVersion", r.osVersion);
  f.read(json::requireDouble, "measuredFPS", r.measuredFPS);
  // Any string is accepted here; whether the word counts as cool enough is decided by the bridge's
  // thermal gate.
  f.read(json::requireString, "thermalState", r.thermalState);
  f.read(json::requireDouble, "physicalFootprintMB", r.physicalFootprintMB);
  f.read(json::requireString, "capturedAtISO", r.capturedAtISO);
  return f.finish(std::move(r));
}

platform::Result<KezLiveDeviceRealismScorecardV1340> decodeLiveDeviceRealismScorecard(
    const nlohmann::json& value) {
  KezLiveDeviceRealismScorecardV1340 r;
  json::FieldReader f(value);
  // A nested record that fails to decode fails the whole scorecard, since its error goes through
  // the same reader as the plain fields.
  f.read(requireTelemetry, "telemetry", r.telemetry);
  f.read(requireOCR, "ocrReport", r.ocrReport);
  f.read(requirePhotoreal, "photorealReport", r.photorealReport);
  f.read(requireAnatomical, "anatomicalReport", r.anatomicalReport);
  f.read(json::requireBool, "fpsGatePassed", r.fpsGatePassed);
  f.read(json::requireBool, "thermalGatePassed", r.thermalGatePassed);
  // Taken from the JSON without comparing it to the gates and reports beside it, so a decoded
  // scorecard repeats what was stored and proves nothing new.
  f.read(json::requireBool, "passedAllLiveDeviceGates", r.passedAllLiveDeviceGates);
  f.read(json::requireString, "summaryLine", r.summaryLine);
  return f.finish(std::move(r));
}

// Used for each element of the checkpoint array as well as for a record on its own.
platform::Result<KezCheckpointAuditV1470> decodeCheckpointAudit(const nlohmann::json& value) {
  KezCheckpointAuditV1470 r;
  json::FieldReader f(value);
  f.read(json::requireString, "checkpointName", r.checkpointName);
  // An empty string is a valid value, since it marks a PNG that was not written; the key itself
  // must still be there.
  f.read(json::requireString, "pngFilename", r.pngFilename);
  f.read(json::requireDouble, "blowoutFraction", r.blowoutFraction);
  f.read(json::requireDouble, "microDetail", r.microDetail);
  f.read(json::requireInt64, "ocrOverlaps", r.ocrOverlaps);
  f.read(json::requireInt64, "ocrLeaks", r.ocrLeaks);
  f.read(json::requireBool, "passed", r.passed);
  return f.finish(std::move(r));
}

platform::Result<KezMultiCheckpointRealismReportV1470> decodeMultiCheckpointRealismReport(
    const nlohmann::json& value) {
  KezMultiCheckpointRealismReportV1470 r;
  json::FieldReader f(value);
  f.read(requireTelemetry, "telemetry", r.telemetry);
  f.read(requireCheckpoints, "checkpoints", r.checkpoints);
  // Both counts come from their own keys and are not checked against the length of the decoded
  // checkpoint list.
  f.read(json::requireInt64, "passedCount", r.passedCount);
  f.read(json::requireInt64, "totalCount", r.totalCount);
  f.read(json::requireBool, "anatomicalPassed", r.anatomicalPassed);
  f.read(json::requireBool, "fpsGatePassed", r.fpsGatePassed);
  f.read(json::requireBool, "thermalGatePassed", r.thermalGatePassed);
  f.read(json::requireBool, "allCheckpointsPassed", r.allCheckpointsPassed);
  return f.finish(std::move(r));
}
