// Parses arbitrary bytes as a hero kit: whatever parses must hold exactly the vertices its header
// names, only indices below that count, whole triangles, no more indices than the file can
// describe, and an audit that agrees with them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "engine/herokit/KezHeroKitLoaderV1040.h"
#include "engine/vault/VHMSFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto kit = KezBlenderHeroKitCatalogV1040::parseVHMSv2(std::span(data, size), "fuzz.vhmesh");
  if (!kit) return 0;
  const auto& audit = kit->audit;
  if (kit->indices.empty() || kit->indices.size() % 3 != 0) std::abort();
  if (static_cast<std::int64_t>(kit->vertices.size()) != audit.vertexCount) std::abort();
  if (audit.triangleCount * 3 != static_cast<std::int64_t>(kit->indices.size())) std::abort();
  if (audit.fileSizeBytes != static_cast<std::int64_t>(size)) std::abort();
  std::uint32_t indexBytes = 0;
  std::memcpy(&indexBytes, data + 16, sizeof indexBytes);
  if (kit->indices.size() > vhmsIndexBudget(static_cast<std::uint64_t>(audit.meshletCount), indexBytes)) {
    std::abort();
  }
  for (const std::uint32_t index : kit->indices) {
    if (index >= kit->vertices.size()) std::abort();
  }
  return 0;
}
