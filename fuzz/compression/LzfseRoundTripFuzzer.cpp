#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/compression/Lzfse.h"

// Each input, taken as raw bytes, must come back unchanged through our own encoder and decoder.
// Inputs up to 8 KiB reach every block kind the encoder writes (raw, LZVN, and LZFSE from 4 KiB);
// longer ones are passed over, as the match finder's cost grows with the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kLargestInput = 8u << 10;
  if (size > kLargestInput) return 0;
  const std::span<const std::uint8_t> input(data, size);
  const std::vector<std::uint8_t> stream = platform::lzfse::encode(input);
  auto roundTrip = platform::lzfse::decode(stream, size);
  if (!roundTrip.ok() || roundTrip.value().size() != size ||
      !std::equal(input.begin(), input.end(), roundTrip.value().begin())) {
    std::abort();
  }
  return 0;
}
