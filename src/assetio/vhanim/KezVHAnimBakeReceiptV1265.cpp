/*
 * Converts an animation bake receipt to JSON and back, with the same seven keys in both
 * directions.
 */
#include "assetio/vhanim/KezVHAnimBakeReceiptV1265.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

// Values are copied as they stand: magicValid and fileBytes are not checked against the file at
// outputPath.
nlohmann::ordered_json toJson(const KezVHAnimBakeReceiptV1265& receipt) {
  nlohmann::ordered_json out;
  out["clipName"] = receipt.clipName;
  out["boneCount"] = receipt.boneCount;
  out["frameCount"] = receipt.frameCount;
  // fps goes through floatNumber, unlike the other fields, and is read back with requireFloat;
  // keep the two paired.
  out["fps"] = platform::json::floatNumber(receipt.fps);
  out["fileBytes"] = receipt.fileBytes;
  out["magicValid"] = receipt.magicValid;
  out["outputPath"] = receipt.outputPath;
  return out;
}

platform::Result<KezVHAnimBakeReceiptV1265> decodeVHAnimBakeReceipt(const nlohmann::json& value) {
  namespace json = platform::json;
  // The receipt is filled field by field and released only through finish, so callers get a Result
  // and never this partly filled object.
  KezVHAnimBakeReceiptV1265 receipt;
  platform::json::FieldReader fields(value);
  fields.read(json::requireString, "clipName", receipt.clipName);
  fields.read(json::requireInt64, "boneCount", receipt.boneCount);
  fields.read(json::requireInt64, "frameCount", receipt.frameCount);
  fields.read(json::requireFloat, "fps", receipt.fps);
  fields.read(json::requireInt64, "fileBytes", receipt.fileBytes);
  fields.read(json::requireBool, "magicValid", receipt.magicValid);
  fields.read(json::requireString, "outputPath", receipt.outputPath);
  return fields.finish(std::move(receipt));
}
