#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// One packed file of a VHPak archive: its name, sizes, place in the payload and the digest of its
// uncompressed bytes. Sizes and offsets are signed 64-bit, as a manifest may carry any integer;
// readers check them before use.
struct KezVHPakEntryV1085 {
  std::string name;
  std::int64_t uncompressedBytes = 0;
  std::int64_t compressedBytes = 0;
  // Counted from the first payload byte, not from the start of the file.
  std::int64_t payloadOffset = 0;
  std::string sha256Hex;

  bool operator==(const KezVHPakEntryV1085&) const = default;
};

// The JSON manifest that follows the archive's magic and length.
struct KezVHPakManifestV1085 {
  std::string magic;
  std::int64_t version = 0;
  std::string compressionAlgorithm;
  std::vector<KezVHPakEntryV1085> entries;

  bool operator==(const KezVHPakManifestV1085&) const = default;
};

// JSON forms under the field names, keys in declaration order. Decoding requires every key with a
// value of its kind; nothing else is checked (the magic, version and algorithm are not compared).
nlohmann::ordered_json toJson(const KezVHPakEntryV1085& entry);
nlohmann::ordered_json toJson(const KezVHPakManifestV1085& manifest);
platform::Result<KezVHPakEntryV1085> decodeVHPakEntry(const nlohmann::json& value);
platform::Result<KezVHPakManifestV1085> decodeVHPakManifest(const nlohmann::json& value);
