#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SeedWriter.h"
#include "engine/vault/VHMSFormat.h"
#include "platform/foundation/ByteWriter.h"

// Usage: seeds_vhms_reader FOLDER. Writes meshes that decode, each smaller than libFuzzer's default
// input limit of 4096 bytes (a longer seed is cut short and then fails the size check right after
// the header): version 2 from the engine's own writer, and both versions written field by field,
// with several meshlets, meshlets that share index bytes and one that runs past the index block.
namespace {

struct Meshlet {
  std::uint32_t vertexOffset, indexOffset, triangleCount;
};

// A file written field by field; version 2 adds a colour and a packed material to each vertex.
std::vector<std::uint8_t> handWritten(std::uint32_t version, const std::vector<Meshlet>& meshlets,
                                      std::uint32_t vertexCount, const std::vector<std::uint8_t>& indices) {
  platform::ByteWriter out;
  for (char c : std::string("VHMS")) out.writeU8(static_cast<std::uint8_t>(c));
  out.writeU32(version);
  out.writeU32(static_cast<std::uint32_t>(meshlets.size()));
  out.writeU32(vertexCount);
  out.writeU32(static_cast<std::uint32_t>(indices.size()));
  for (const Meshlet& m : meshlets) {
    out.writeU32(m.vertexOffset);
    out.writeU32(0);
    out.writeU32(m.indexOffset);
    out.writeU32(m.triangleCount);
    for (int i = 0; i < 4; ++i) out.writeU32(0);
  }
  for (std::uint32_t v = 0; v < vertexCount; ++v) {
    const float values[8] = {
        static_cast<float>(v % 3), static_cast<float>(v / 3), 0.5f, 0, 1, 0, 0.25f, 0.75f};
    for (float f : values) out.writeF32(f);
    if (version == 2) {
      for (float f : {0.9f, 0.5f, 0.2f, packVHMSMaterial(0.25f, 0.75f, v % 4 == 0)}) out.writeF32(f);
    }
  }
  for (std::uint8_t b : indices) out.writeU8(b);
  return out.take();
}

std::vector<VHMSVertex> grid(int side) {
  std::vector<VHMSVertex> vertices;
  for (int z = 0; z < side; ++z) {
    for (int x = 0; x < side; ++x) {
      VHMSVertex v;
      v.position = {static_cast<float>(x), 0.1f * static_cast<float>((x * z) % 5), static_cast<float>(z)};
      v.normal = {0, 1, 0};
      v.uv = {static_cast<float>(x) / static_cast<float>(side),
              static_cast<float>(z) / static_cast<float>(side)};
      v.color = {0.8f, 0.6f, 0.4f};
      v.packedMaterial = packVHMSMaterial(0.5f, x % 2 ? 1.0f : 0.0f, x == z);
      vertices.push_back(v);
    }
  }
  return vertices;
}

std::vector<std::uint32_t> gridTriangles(int side) {
  std::vector<std::uint32_t> triangles;
  for (int z = 0; z + 1 < side; ++z) {
    for (int x = 0; x + 1 < side; ++x) {
      const auto at = [side](int cx, int cz) { return static_cast<std::uint32_t>(cz * side + cx); };
      triangles.insert(triangles.end(), {at(x, z), at(x + 1, z), at(x, z + 1)});
      triangles.insert(triangles.end(), {at(x + 1, z), at(x + 1, z + 1), at(x, z + 1)});
    }
  }
  return triangles;
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = fuzzseeds::folderFromArguments(argc, argv);
  if (!folder) return 2;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
  seeds.emplace_back("v2-quad", *encodeVHMSVersion2(grid(2), gridTriangles(2)));
  seeds.emplace_back("v2-grid-one-meshlet", *encodeVHMSVersion2(grid(6), gridTriangles(6)));
  seeds.emplace_back("v1-triangle", handWritten(1, {{0, 0, 1}}, 3, {0, 1, 2}));
  seeds.emplace_back("v1-shared-index-bytes",
                     handWritten(1, {{0, 0, 2}, {3, 0, 2}, {6, 3, 1}}, 9, {0, 1, 2, 2, 1, 0}));
  seeds.emplace_back("v1-past-the-block", handWritten(1, {{0, 0, 5}, {1, 2, 9}}, 6, {0, 1, 2, 3, 4, 5, 0}));
  seeds.emplace_back("v2-meshlets", handWritten(2, {{0, 0, 2}, {4, 6, 2}, {8, 12, 1}, {9, 0, 4}}, 12,
                                                {0, 1, 2, 2, 1, 3, 0, 2, 1, 1, 2, 3, 2, 1, 0}));
  for (const auto& [name, bytes] : seeds) {
    if (!decodeVHMSGeometry(bytes, false)) {
      std::fprintf(stderr, "the seed %s does not decode\n", name.c_str());
      return 1;
    }
    if (!fuzzseeds::write(*folder / (name + ".vhmesh"), bytes)) return 1;
  }
  return 0;
}
