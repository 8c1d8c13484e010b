/*
 * Converts manifests and their entries to ordered JSON and back. In both directions the manifest
 * form is built from the entry form, so a change to an entry's keys has to be made in its writer
 * and its decoder together. The decoders run their reads through a FieldReader and hand back
 * either a complete struct or an error. Sizes and offsets pass through with their values
 * unchecked.
 */
#include "assetio/archive/KezVHPakManifestV1085.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

using platform::json::FieldReader;

nlohmann::ordered_json toJson(const KezVHPakEntryV1085& entry) {
  nlohmann::ordered_json out;
  out["name"] = entry.name;
  out["uncompressedBytes"] = entry.uncompressedBytes;
  out["compressedBytes"] = entry.compressedBytes;
  out["payloadOffset"] = entry.payloadOffset;
  out["sha256Hex"] = entry.sha256Hex;
  return out;
}

nlohmann::ordered_json toJson(const KezVHPakManifestV1085& manifest) {
  // Starting from an explicit array makes a manifest without entries encode as [] and not as null,
  // which the decoder's array read depends on.
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const auto& entry : manifest.entries) entries.push_back(toJson(entry));
  nlohmann::ordered_json out;
  out["magic"] = manifest.magic;
  out["version"] = manifest.version;
  out["compressionAlgorithm"] = manifest.compressionAlgorithm;
  out["entries"] = std::move(entries);
  return out;
}

platform::Result<KezVHPakEntryV1085> decodeVHPakEntry(const nlohmann::json& value) {
  namespace json = platform::json;
  KezVHPakEntryV1085 entry;
  FieldReader fields(value);
  fields.read(json::requireString, "name", entry.name);
  fields.read(json::requireInt64, "uncompressedBytes", entry.uncompressedBytes);
  fields.read(json::requireInt64, "compressedBytes", entry.compressedBytes);
  fields.read(json::requireInt64, "payloadOffset", entry.payloadOffset);
  fields.read(json::requireString, "sha256Hex", entry.sha256Hex);
  return fields.finish(std::move(entry));
}

platform::Result<KezVHPakManifestV1085> decodeVHPakManifest(const nlohmann::json& value) {
  namespace json = platform::json;
  using R = platform::Result<KezVHPakManifestV1085>;
  KezVHPakManifestV1085 manifest;
  nlohmann::json entries;
  FieldReader fields(value);
  fields.read(json::requireString, "magic", manifest.magic);
  fields.read(json::requireInt64, "version", manifest.version);
  fields.read(json::requireString, "compressionAlgorithm", manifest.compressionAlgorithm);
  fields.read(json::requireArray, "entries", entries);
  // Stops before the loop, since after a failed read the entries value may not hold the manifest's
  // list.
  if (fields.failed()) return fields.finish(std::move(manifest));

  manifest.entries.reserve(entries.size());
  for (const auto& item : entries) {
    // The first entry that fails to decode ends the whole decode with its error, so a caller never
    // receives a shortened list.
    auto entry = GLOAM_TRY(decodeVHPakEntry(item));
    manifest.entries.push_back(std::move(entry));
  }
  return R::success(std::move(manifest));
}
