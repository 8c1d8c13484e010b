// Decodes arbitrary bytes as a world snapshot; whatever decodes must encode and decode again to
// the same bytes, since the encoding is deterministic.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "simcore/SimJson.h"
#include "simcore/SimWorldSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const SimWorldSnapshot snapshot = SimWorldSnapshot::decodeDeterministicJSON(std::span(data, size));
    const std::string once = snapshot.encodeDeterministicJSON();
    const std::string twice = SimWorldSnapshot::decodeDeterministicJSON(once).encodeDeterministicJSON();
    if (once != twice) std::abort();
  } catch (const SimJsonError&) {
  }
  return 0;
}
