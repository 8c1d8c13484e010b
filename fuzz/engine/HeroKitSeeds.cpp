#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "SeedWriter.h"
#include "engine/herokit/KezHeroKitLoaderV1040.h"
#include "engine/vault/VHMSFormat.h"

// Usage: seeds_herokit_parser FOLDER. Writes version-2 kits that parse, each below libFuzzer's
// default input limit of 4096 bytes: a standing box from the engine's writer, a strip cut into
// several meshlets, and one whose meshlets share index bytes up to the budget.
namespace {

VHMSVertex vertexAt(float x, float y, float z) {
  VHMSVertex v;
  v.position = {x, y, z};
  v.normal = {0, 1, 0};
  v.uv = {x, z};
  v.color = {0.7f, 0.6f, 0.5f};
  v.packedMaterial = packVHMSMaterial(0.4f, 0.2f, y > 0.5f);
  return v;
}

std::vector<std::uint8_t> box() {
  std::vector<VHMSVertex> vertices;
  for (int i = 0; i < 8; ++i) {
    vertices.push_back(vertexAt((i & 1) ? 0.5f : -0.5f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 0.5f : -0.5f));
  }
  return *encodeVHMSVersion2(vertices, {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3});
}

// A strip of quads; the writer starts a new meshlet every 256 vertices, so a long one has several.
std::vector<std::uint8_t> strip(int quads) {
  std::vector<VHMSVertex> vertices;
  std::vector<std::uint32_t> triangles;
  for (int q = 0; q <= quads; ++q) {
    vertices.push_back(vertexAt(static_cast<float>(q), 0.0f, 0.0f));
    vertices.push_back(vertexAt(static_cast<float>(q), 1.0f, 0.0f));
  }
  for (std::uint32_t q = 0; q < static_cast<std::uint32_t>(quads); ++q) {
    triangles.insert(triangles.end(), {2 * q, 2 * q + 2, 2 * q + 1, 2 * q + 1, 2 * q + 2, 2 * q + 3});
  }
  return *encodeVHMSVersion2(vertices, triangles);
}

// The box's bytes with its one meshlet repeated four times over the same index bytes.
std::vector<std::uint8_t> sharedBytes() {
  const std::vector<std::uint8_t> one = box();
  constexpr std::size_t kRecord = 32;
  std::vector<std::uint8_t> out(one.begin(), one.begin() + 20);
  out[8] = 4;
  for (int k = 0; k < 4; ++k) out.insert(out.end(), one.begin() + 20, one.begin() + 20 + kRecord);
  out.insert(out.end(), one.begin() + 20 + kRecord, one.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = fuzzseeds::folderFromArguments(argc, argv);
  if (!folder) return 2;
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds = {
      {"box", box()}, {"strip-meshlets", strip(40)}, {"shared-index-bytes", sharedBytes()}};
  for (const auto& [name, bytes] : seeds) {
    if (!KezBlenderHeroKitCatalogV1040::parseVHMSv2(bytes, name)) {
      std::fprintf(stderr, "the seed %s does not parse\n", name.c_str());
      return 1;
    }
    if (!fuzzseeds::write(*folder / (name + ".vhmesh"), bytes)) return 1;
  }
  return 0;
}
