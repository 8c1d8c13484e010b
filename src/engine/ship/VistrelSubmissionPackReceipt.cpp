/*
 * Maps the receipt to a JSON object and back under the same ten keys, so a key renamed on one side
 * must be renamed on the other. Writing fills an ordered object, which keeps insertion order;
 * reading fills a default receipt field by field and lets the field reader decide at the end
 * whether the caller gets it or an error.
 */
#include "engine/ship/VistrelSubmissionPackReceipt.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

nlohmann::ordered_json VistrelSubmissionPackReceipt::toJSON() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["screenshotsCount"] = screenshotsCount;
  out["allOpaqueZeroAlpha"] = allOpaqueZeroAlpha;
  out["allPhotorealPassed"] = allPhotorealPassed;
  out["trailerWidth"] = trailerWidth;
  out["trailerHeight"] = trailerHeight;
  out["trailerDurationSec"] = trailerDurationSec;
  out["trailerFPS"] = trailerFPS;
  out["trailerHasAudio"] = trailerHasAudio;
  out["trailerSizeBytes"] = trailerSizeBytes;
  out["passed"] = passed;
  return out;
}

platform::Result<VistrelSubmissionPackReceipt> VistrelSubmissionPackReceipt::fromJSON(
    const nlohmann::json& object) {
  using namespace platform::json;
  VistrelSubmissionPackReceipt receipt;
  FieldReader fields(object);
  fields.read(requireInt64, "screenshotsCount", receipt.screenshotsCount);
  fields.read(requireBool, "allOpaqueZeroAlpha", receipt.allOpaqueZeroAlpha);
  fields.read(requireBool, "allPhotorealPassed", receipt.allPhotorealPassed);
  fields.read(requireInt64, "trailerWidth", receipt.trailerWidth);
  fields.read(requireInt64, "trailerHeight", receipt.trailerHeight);
  fields.read(requireDouble, "trailerDurationSec", receipt.trailerDurationSec);
  fields.read(requireDouble, "trailerFPS", receipt.trailerFPS);
  fields.read(requireBool, "trailerHasAudio", receipt.trailerHasAudio);
  fields.read(requireInt64, "trailerSizeBytes", receipt.trailerSizeBytes);
  // The stored verdict is taken as it is; nothing here recomputes it from the other fields.
  fields.read(requireBool, "passed", receipt.passed);
  return fields.finish(receipt);
}
