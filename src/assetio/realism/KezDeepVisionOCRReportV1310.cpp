/*
 * Converts OCR boxes and OCR audit reports to JSON and back. Writing copies fields in a fixed
 * order; reading passes every field through one FieldReader, whose finish call yields either the
 * filled struct or an error. The keys are spelled once in each direction, so a renamed or added
 * field has to be changed in both or a written report no longer decodes. Decoding restores stored
 * values and does not recompute the verdict from the counts.
 */
#include "assetio/realism/KezDeepVisionOCRReportV1310.h"

#include "assetio/realism/RealismJson.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

namespace json = platform::json;

// The ordered JSON type keeps insertion order, so the order of these assignments is the order of
// the keys.
nlohmann::ordered_json toJson(const KezDeepOCRBoxV1310& box) {
  nlohmann::ordered_json out;
  out["text"] = box.text;
  out["x"] = box.x;
  out["y"] = box.y;
  out["width"] = box.width;
  out["height"] = box.height;
  out["estimatedContrastRatio"] = box.estimatedContrastRatio;
  out["overlapsCentralPlayZone"] = box.overlapsCentralPlayZone;
  return out;
}

// Coordinates and contrast are taken as stored, with no check that they lie between 0 and 1 or
// agree with the overlap flag.
platform::Result<KezDeepOCRBoxV1310> decodeDeepOCRBox(const nlohmann::json& value) {
  KezDeepOCRBoxV1310 box;
  json::FieldReader fields(value);
  fields.read(json::requireString, "text", box.text);
  fields.read(json::requireDouble, "x", box.x);
  fields.read(json::requireDouble, "y", box.y);
  fields.read(json::requireDouble, "width", box.width);
  fields.read(json::requireDouble, "height", box.height);
  fields.read(json::requireDouble, "estimatedContrastRatio", box.estimatedContrastRatio);
  fields.read(json::requireBool, "overlapsCentralPlayZone", box.overlapsCentralPlayZone);
  return fields.finish(std::move(box));
}

// Holds the box texts and totals but no box geometry, so the individual boxes cannot be rebuilt
// from a report.
nlohmann::ordered_json toJson(const KezDeepVisionOCRReportV1310& report) {
  nlohmann::ordered_json out;
  out["imageName"] = report.imageName;
  out["recognizedCount"] = report.recognizedCount;
  out["overlapPairs"] = report.overlapPairs;
  out["safeAreaViolations"] = report.safeAreaViolations;
  out["lowContrastBoxes"] = report.lowContrastBoxes;
  out["minContrastRatio"] = report.minContrastRatio;
  out["centralViewportClutterFraction"] = report.centralViewportClutterFraction;
  out["forbiddenJargonLeaks"] = report.forbiddenJargonLeaks;
  out["recognizedStrings"] = report.recognizedStrings;
  out["passed"] = report.passed;
  // Leaving the key out, rather than writing null, is what lets the decoder tell a report without
  // an error from one with an error.
  if (report.recognitionError) out["recognitionError"] = *report.recognitionError;
  return out;
}

platform::Result<KezDeepVisionOCRReportV1310> decodeDeepVisionOCRReport(const nlohmann::json& value) {
  KezDeepVisionOCRReportV1310 report;
  json::FieldReader fields(value);
  fields.read(json::requireString, "imageName", report.imageName);
  fields.read(json::requireInt64, "recognizedCount", report.recognizedCount);
  fields.read(json::requireInt64, "overlapPairs", report.overlapPairs);
  fields.read(json::requireInt64, "safeAreaViolations", report.safeAreaViolations);
  fields.read(json::requireInt64, "lowContrastBoxes", report.lowContrastBoxes);
  fields.read(json::requireDouble, "minContrastRatio", report.minContrastRatio);
  fields.read(json::requireDouble, "centralViewportClutterFraction", report.centralViewportClutterFraction);
  fields.read(realism_json::requireStringList, "forbiddenJargonLeaks", report.forbiddenJargonLeaks);
  fields.read(realism_json::requireStringList, "recognizedStrings", report.recognizedStrings);
  fields.read(json::requireBool, "passed", report.passed);
  // The optional key is looked for only while the required reads have succeeded. Once present it
  // must hold a string, and even an empty string sets recognitionError.
  if (!fields.failed() && value.is_object() && value.contains("recognitionError")) {
    std::string error;
    fields.read(json::requireString, "recognitionError", error);
    report.recognitionError = std::move(error);
  }
  return fields.finish(std::move(report));
}
