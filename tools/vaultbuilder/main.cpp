// Generates the game's mesh vault and the hero-kit asset pack as VHMS files, and optionally renders
// a contact sheet of them.
//
//   gloam_vaultbuilder --resources <folder> [--contact-sheet <file.png>]
//
// Meshes go to <folder>/GloamholdVault/<stem>.vhmesh and <folder>/HearthstockPack/<name>.vhmesh.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ContactSheet.h"
#include "MeshBuilder.h"
#include "platform/foundation/Files.h"

namespace {

// Stops at the first mesh that fails. Files written before it stay on disk, and encoded gains an
// entry only after its file has been written.
bool writeMeshes(const std::vector<vaultbuilder::NamedMesh>& meshes, const std::filesystem::path& folder,
                 bool grounded, std::vector<vaultbuilder::EncodedMesh>& encoded) {
  if (auto made = platform::createDirectories(folder); !made) {
    std::fprintf(stderr, "vaultbuilder: %s\n", made.error().message.c_str());
    return false;
  }
  for (const auto& named : meshes) {
    auto bytes = named.mesh.encode();
    // The bytes are decoded again before writing, so a mesh the decoder rejects never reaches the
    // folder.
    if (!bytes || !decodeVHMSGeometry(*bytes, false)) {
      std::fprintf(stderr, "vaultbuilder: %s does not encode\n", named.filename.c_str());
      return false;
    }
    const float3 low = named.mesh.minBounds(), high = named.mesh.maxBounds();
    // The lowest point must be within 0.025 of y = 0 and the highest above 0.2. Negating the whole
    // condition makes NaN bounds fail too.
    if (grounded && !(std::fabs(low.y) < 0.025f && high.y > 0.2f)) {
      std::fprintf(stderr, "vaultbuilder: %s does not stand on the ground\n", named.filename.c_str());
      return false;
    }
    if (auto written = platform::writeFileAtomically(folder / named.filename, *bytes); !written) {
      std::fprintf(stderr, "vaultbuilder: %s\n", written.error().message.c_str());
      return false;
    }
    const std::string stem = named.filename.substr(0, named.filename.size() - std::strlen(".vhmesh"));
    std::printf("%-40s %6zu triangles  %8zu bytes  %.2f x %.2f x %.2f\n", named.filename.c_str(),
                named.mesh.triangleCount(), bytes->size(), high.x - low.x, high.y - low.y, high.z - low.z);
    // The move empties the byte vector, so it has to come after the write and the size printed
    // above. The last field is true for this one stem only.
    encoded.push_back({stem, std::move(*bytes), stem == "Die_CarvedCombat_V1"});
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path resources;
  std::filesystem::path contactSheet;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // An option given last without a value fails this test and ends in the usage message. Exit
    // code 2 means bad arguments, 1 a failed build.
    if (argument == "--resources" && i + 1 < argc) {
      resources = argv[++i];
    } else if (argument == "--contact-sheet" && i + 1 < argc) {
      contactSheet = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s --resources <folder> [--contact-sheet <file.png>]\n", argv[0]);
      return 2;
    }
  }
  if (resources.empty()) {
    std::fprintf(stderr, "usage: %s --resources <folder> [--contact-sheet <file.png>]\n", argv[0]);
    return 2;
  }
  std::vector<vaultbuilder::EncodedMesh> encoded;
  // The hero kit is not built if the dungeon set fails, and only the hero kit is checked for
  // grounding.
  if (!writeMeshes(vaultbuilder::buildDungeonMeshes(), resources / "GloamholdVault", false, encoded) ||
      !writeMeshes(vaultbuilder::buildHeroKitMeshes(), resources / "HearthstockPack", true, encoded)) {
    return 1;
  }
  // The sheet is drawn from the bytes kept in memory, after both sets are written, so a failure
  // here leaves the mesh files in place.
  if (!contactSheet.empty() && !vaultbuilder::renderContactSheet(encoded, contactSheet)) {
    return 1;
  }
  return 0;
}
