#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/compression/Lzfse.h"

// Each input is used twice: as a stream, which must decode or fail cleanly within the output
// limit, and as raw bytes, which must come back unchanged through our own encoder. Large inputs
// (the seed vectors) only take the first path, which keeps the run fast.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  constexpr std::uint64_t kLimit = 8u << 20;
  constexpr std::size_t kLargestEncoded = 64u << 10;
  auto decoded = platform::lzfse::decode(input, kLimit);
  if (decoded.ok() && decoded.value().size() > kLimit) std::abort();

  if (size > kLargestEncoded) return 0;
  const std::vector<std::uint8_t> stream = platform::lzfse::encode(input);
  auto roundTrip = platform::lzfse::decode(stream, size);
  if (!roundTrip.ok() || roundTrip.value().size() != size ||
      !std::equal(input.begin(), input.end(), roundTrip.value().begin())) {
    std::abort();
  }
  return 0;
}
