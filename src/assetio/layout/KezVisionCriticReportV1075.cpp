/*
 * Converts text boxes and critic reports to and from JSON. Each encoder has a decoder that reads
 * the same keys through one FieldReader, whose finish call turns the filled struct into the
 * result. Keys are spelled out on both sides, so a renamed key must change in both functions.
 */
#include "assetio/layout/KezVisionCriticReportV1075.h"

#include "assetio/realism/RealismJson.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

namespace json = platform::json;

// ordered_json keeps the keys in the order they are assigned here, whereas nlohmann's plain json
// would sort them by name.
nlohmann::ordered_json toJson(const KezVisionTextBoxV1075& box) {
  nlohmann::ordered_json out;
  out["text"] = box.text;
  out["x"] = box.x;
  out["y"] = box.y;
  out["width"] = box.width;
  out["height"] = box.height;
  return out;
}

platform::Result<KezVisionTextBoxV1075> decodeVisionTextBox(const nlohmann::json& value) {
  KezVisionTextBoxV1075 box;
  json::FieldReader fields(value);
  fields.read(json::requireString, "text", box.text);
  fields.read(json::requireDouble, "x", box.x);
  fields.read(json::requireDouble, "y", box.y);
  fields.read(json::requireDouble, "width", box.width);
  fields.read(json::requireDouble, "height", box.height);
  return fields.finish(std::move(box));
}

nlohmann::ordered_json toJson(const KezVisionCriticReportV1075& report) {
  nlohmann::ordered_json out;
  out["imageName"] = report.imageName;
  out["recognizedTextCount"] = report.recognizedTextCount;
  out["overlapPairsDetected"] = report.overlapPairsDetected;
  out["edgeClippedBoxes"] = report.edgeClippedBoxes;
  out["forbiddenJargonLeaks"] = report.forbiddenJargonLeaks;
  out["passedCleanLayoutGate"] = report.passedCleanLayoutGate;
  out["recognizedStrings"] = report.recognizedStrings;
  // Leaving the key out, rather than writing null, lets the decoder tell a missing error by the
  // key's absence.
  if (report.recognitionError) out["recognitionError"] = *report.recognitionError;
  return out;
}

platform::Result<KezVisionCriticReportV1075> decodeVisionCriticReport(const nlohmann::json& value) {
  KezVisionCriticReportV1075 report;
  json::FieldReader fields(value);
  fields.read(json::requireString, "imageName", report.imageName);
  fields.read(json::requireInt64, "recognizedTextCount", report.recognizedTextCount);
  fields.read(json::requireInt64, "overlapPairsDetected", report.overlapPairsDetected);
  fields.read(json::requireInt64, "edgeClippedBoxes", report.edgeClippedBoxes);
  fields.read(realism_json::requireStringList, "forbiddenJargonLeaks", report.forbiddenJargonLeaks);
  fields.read(json::requireBool, "passedCleanLayoutGate", report.passedCleanLayoutGate);
  fields.read(realism_json::requireStringList, "recognizedStrings", report.recognizedStrings);
  // This key is looked up first because it may be absent, which leaves the optional empty. A key
  // that is present must hold a string: null counts as present and goes through requireString too.
  // The lookup is skipped once an earlier field has failed.
  if (!fields.failed() && value.is_object() && value.contains("recognitionError")) {
    std::string error;
    fields.read(json::requireString, "recognitionError", error);
    report.recognitionError = std::move(error);
  }
  return fields.finish(std::move(report));
}
