#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// What a bake reports about the clip file it wrote and read back.
struct KezVHAnimBakeReceiptV1265 {
  // Only recorded here; the file does not hold it.
  std::string clipName;
  std::int64_t boneCount = 0;
  std::int64_t frameCount = 0;
  float fps = 0;
  // Length of the file as read back.
  std::int64_t fileBytes = 0;
  // The file read back starts with the magic and has the length that was written.
  bool magicValid = false;
  std::string outputPath;

  bool operator==(const KezVHAnimBakeReceiptV1265&) const = default;
};

// JSON under the field names, in the order above; decoding requires every key.
nlohmann::ordered_json toJson(const KezVHAnimBakeReceiptV1265& receipt);
platform::Result<KezVHAnimBakeReceiptV1265> decodeVHAnimBakeReceipt(const nlohmann::json& value);
