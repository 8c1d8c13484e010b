/*
 * Converts the measurements and verdict of one audited frame to JSON and back. Both directions
 * list the same keys, and each read names the type its field needs, so a change to the struct has
 * to be carried through both functions. These two functions also handle the frames nested inside
 * the temporal and suite reports, so a changed key alters those formats as well.
 */
#include "assetio/realism/KezPhotorealismFrameReportV1310.h"

#include "assetio/realism/RealismJson.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

// Keys come out in assignment order because the ordered JSON type keeps insertion order.
nlohmann::ordered_json toJson(const KezPhotorealismFrameReportV1310& report) {
  nlohmann::ordered_json out;
  out["imageName"] = report.imageName;
  out["width"] = report.width;
  out["height"] = report.height;
  out["meanLuminance"] = report.meanLuminance;
  out["dynamicRangeP95MinusP05"] = report.dynamicRangeP95MinusP05;
  out["blownOutWhiteFraction"] = report.blownOutWhiteFraction;
  out["crushedBlackFraction"] = report.crushedBlackFraction;
  out["missingTextureMagentaFraction"] = report.missingTextureMagentaFraction;
  out["microTextureGradientScore"] = report.microTextureGradientScore;
  out["meanColorSaturation"] = report.meanColorSaturation;
  out["violations"] = report.violations;
  out["passed"] = report.passed;
  return out;
}

// There is no optional key here: a report lacking any one of the fields is an error rather than a
// frame with default values. The stored passed flag is kept as it is and not checked against the
// violations list.
platform::Result<KezPhotorealismFrameReportV1310> decodePhotorealismFrameReport(const nlohmann::json& value) {
  namespace json = platform::json;
  KezPhotorealismFrameReportV1310 report;
  platform::json::FieldReader fields(value);
  fields.read(json::requireString, "imageName", report.imageName);
  fields.read(json::requireInt64, "width", report.width);
  fields.read(json::requireInt64, "height", report.height);
  fields.read(json::requireDouble, "meanLuminance", report.meanLuminance);
  fields.read(json::requireDouble, "dynamicRangeP95MinusP05", report.dynamicRangeP95MinusP05);
  fields.read(json::requireDouble, "blownOutWhiteFraction", report.blownOutWhiteFraction);
  fields.read(json::requireDouble, "crushedBlackFraction", report.crushedBlackFraction);
  fields.read(json::requireDouble, "missingTextureMagentaFraction", report.missingTextureMagentaFraction);
  fields.read(json::requireDouble, "microTextureGradientScore", report.microTextureGradientScore);
  fields.read(json::requireDouble, "meanColorSaturation", report.meanColorSaturation);
  fields.read(realism_json::requireStringList, "violations", report.violations);
  fields.read(json::requireBool, "passed", report.passed);
  return fields.finish(std::move(report));
}
