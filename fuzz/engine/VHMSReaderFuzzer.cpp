// Decodes arbitrary bytes as a VHMS mesh; whatever decodes must only index vertices it has,
// since the indices go straight into a GPU index buffer.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/vault/VHMSFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const bool groundNormalize : {false, true}) {
    const auto mesh = decodeVHMSGeometry(std::span(data, size), groundNormalize);
    if (!mesh) continue;
    if (mesh->indices.empty() || mesh->indices.size() % 3 != 0) std::abort();
    for (const std::uint32_t index : mesh->indices) {
      if (index >= mesh->vertices.size()) std::abort();
    }
  }
  return 0;
}
