#include "engine/herokit/KezHeroKitLoaderV1040.h"

#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "engine/vault/VHMSFormat.h"
#include "platform/foundation/ByteReader.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

nlohmann::ordered_json toJson(const KezHeroKitAuditV1040& audit) {
  nlohmann::ordered_json out;
  out["filename"] = audit.filename;
  out["meshletCount"] = audit.meshletCount;
  out["vertexCount"] = audit.vertexCount;
  out["triangleCount"] = audit.triangleCount;
  out["minY"] = platform::json::floatNumber(audit.minY);
  out["maxY"] = platform::json::floatNumber(audit.maxY);
  out["fileSizeBytes"] = audit.fileSizeBytes;
  out["groundedOK"] = audit.groundedOK;
  return out;
}

platform::Result<KezHeroKitAuditV1040> decodeHeroKitAudit(const nlohmann::json& value) {
  namespace json = platform::json;
  KezHeroKitAuditV1040 audit;
  // The reads carry no check of their own; success or failure comes out of finish.
  json::FieldReader fields(value);
  fields.read(json::requireString, "filename", audit.filename);
  fields.read(json::requireInt64, "meshletCount", audit.meshletCount);
  fields.read(json::requireInt64, "vertexCount", audit.vertexCount);
  fields.read(json::requireInt64, "triangleCount", audit.triangleCount);
  fields.read(json::requireFloat, "minY", audit.minY);
  fields.read(json::requireFloat, "maxY", audit.maxY);
  fields.read(json::requireInt64, "fileSizeBytes", audit.fileSizeBytes);
  fields.read(json::requireBool, "groundedOK", audit.groundedOK);
  return fields.finish(std::move(audit));
}

namespace KezBlenderHeroKitCatalogV1040 {

std::optional<KezLoadedVHMSv2HeroV1040> loadVHMSv2(std::string_view filename, platform::gpu::Device& device) {
  return loadVHMSv2(filename, device, AssetSearchFolders::standard());
}

std::optional<KezParsedVHMSv2HeroV1040> parseVHMSv2(std::span<const std::uint8_t> data,
                                                    std::string_view filename) {
  if (data.size() <= kVHMSHeaderBytes) return std::nullopt;

  platform::ByteReader header(data);
  const auto magic = header.readBytes(4);
  const auto version = header.readU32();
  const auto meshletCount = header.readU32();
  const auto vertexCount = header.readU32();
  const auto indexByteCount = header.readU32();
  if (!magic || std::memcmp(magic->data(), "VHMS", 4) != 0 || version.value_or(0) != 2 ||
      meshletCount.value_or(0) == 0 || vertexCount.value_or(0) == 0 || indexByteCount.value_or(0) < 3) {
    return std::nullopt;
  }
  // Each term is below 2^38, so the sum cannot wrap.
  const std::uint64_t vertexStart = kVHMSHeaderBytes + std::uint64_t{kVHMSMeshletRecordBytes} * *meshletCount;
  const std::uint64_t vertexBytes = sizeof(KezHeroVertexV1040) * std::uint64_t{*vertexCount};
  if (data.size() < vertexStart + vertexBytes + *indexByteCount) return std::nullopt;

  // The reader checks every triangle against the vertex count, keeps or drops it whole, bounds its
  // work by the index bytes that exist, whatever the meshlet records claim, and refuses a file
  // that names more indices than it can describe.
  auto geometry = decodeVHMSGeometry(data, false);
  if (!geometry || geometry->indices.empty()) return std::nullopt;

  // Vertices are kept as they lie on disk: the shader reads the same layout.
  KezParsedVHMSv2HeroV1040 parsed;
  parsed.vertices.resize(*vertexCount);
  std::memcpy(parsed.vertices.data(), data.data() + vertexStart, static_cast<std::size_t>(vertexBytes));
  float minY = 1e9f;
  float maxY = -1e9f;
  for (const KezHeroVertexV1040& vertex : parsed.vertices) {
    if (vertex.py < minY) minY = vertex.py;
    if (vertex.py > maxY) maxY = vertex.py;
  }
  parsed.indices = std::move(geometry->indices);
  parsed.audit.filename = std::string(filename);
  parsed.audit.meshletCount = *meshletCount;
  parsed.audit.vertexCount = *vertexCount;
  parsed.audit.triangleCount = static_cast<std::int64_t>(parsed.indices.size() / 3);
  parsed.audit.minY = minY;
  parsed.audit.maxY = maxY;
  parsed.audit.fileSizeBytes = static_cast<std::int64_t>(data.size());
  parsed.audit.groundedOK = maxY > 0.2f && std::fabs(minY) < 0.025f;
  return parsed;
}

std::optional<KezLoadedVHMSv2HeroV1040> loadVHMSv2(std::string_view filename, platform::gpu::Device& device,
                                                   const AssetSearchFolders& folders) {
  const auto path = locateHeroAsset(filename, folders);
  if (!path) return std::nullopt;
  const auto file = platform::readFile(*path, kMaxHeroKitFileBytes);
  if (!file) return std::nullopt;
  const auto parsed = parseVHMSv2(file.value(), filename);
  if (!parsed) return std::nullopt;

  const auto& vertices = parsed->vertices;
  const auto& indices = parsed->indices;
  auto vertexBuffer = device.makeBuffer(std::span(reinterpret_cast<const std::uint8_t*>(vertices.data()),
                                                  vertices.size() * sizeof(KezHeroVertexV1040)),
                                        platform::gpu::StorageMode::shared);
  if (!vertexBuffer) return std::nullopt;
  auto indexBuffer = device.makeBuffer(std::span(reinterpret_cast<const std::uint8_t*>(indices.data()),
                                                 indices.size() * sizeof(std::uint32_t)),
                                       platform::gpu::StorageMode::shared);
  if (!indexBuffer) return std::nullopt;

  KezLoadedVHMSv2HeroV1040 loaded;
  loaded.audit = parsed->audit;
  loaded.vertexBuffer = std::move(vertexBuffer);
  loaded.indexBuffer = std::move(indexBuffer);
  loaded.indexCount = static_cast<std::int64_t>(indices.size());
  return loaded;
}

}  // namespace KezBlenderHeroKitCatalogV1040
