/*
 * Converts the verdict on a three-frame sequence to JSON and back, delegating each nested frame to
 * the frame report's own conversion. The distances are floats and use the float helpers in both
 * directions, unlike the double measurements inside the frames.
 */
#include "assetio/realism/KezTemporalRealismReportV1310.h"

#include "assetio/realism/RealismJson.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

namespace json = platform::json;

nlohmann::ordered_json toJson(const KezTemporalRealismReportV1310& report) {
  nlohmann::ordered_json out;
  out["featureDistancePreToImpact"] = json::floatNumber(report.featureDistancePreToImpact);
  out["featureDistanceImpactToPost"] = json::floatNumber(report.featureDistanceImpactToPost);
  out["largeDeltaBlobCountInUpperImpactZone"] = report.largeDeltaBlobCountInUpperImpactZone;
  // Started as an explicit array so that an empty list is written as [] and not as null.
  nlohmann::ordered_json frames = nlohmann::ordered_json::array();
  for (const auto& frame : report.frameReports) frames.push_back(toJson(frame));
  out["frameReports"] = std::move(frames);
  out["violations"] = report.violations;
  out["passed"] = report.passed;
  return out;
}

namespace {

// Has the (object, key) shape that FieldReader::read is given for the other fields. Items are
// decoded in array order, which matters because a frame's position tells its role; the first item
// that fails ends the decoding with its error, and an empty array gives an empty list.
platform::Result<std::vector<KezPhotorealismFrameReportV1310>> requireFrameReports(
    const nlohmann::json& object, std::string_view key) {
  using R = platform::Result<std::vector<KezPhotorealismFrameReportV1310>>;
  auto array = GLOAM_TRY(json::requireArray(object, key));
  std::vector<KezPhotorealismFrameReportV1310> reports;
  for (const auto& item : array) {
    auto report = GLOAM_TRY(decodePhotorealismFrameReport(item));
    reports.push_back(std::move(report));
  }
  return R::success(std::move(reports));
}

}  // namespace

platform::Result<KezTemporalRealismReportV1310> decodeTemporalRealismReport(const nlohmann::json& value) {
  KezTemporalRealismReportV1310 report;
  json::FieldReader fields(value);
  // A stored -1, the mark of an unmeasured distance, is read like any other number.
  fields.read(json::requireFloat, "featureDistancePreToImpact", report.featureDistancePreToImpact);
  fields.read(json::requireFloat, "featureDistanceImpactToPost", report.featureDistanceImpactToPost);
  fields.read(json::requireInt64, "largeDeltaBlobCountInUpperImpactZone",
              report.largeDeltaBlobCountInUpperImpactZone);
  fields.read(requireFrameReports, "frameReports", report.frameReports);
  fields.read(realism_json::requireStringList, "violations", report.violations);
  fields.read(json::requireBool, "passed", report.passed);
  return fields.finish(std::move(report));
}
