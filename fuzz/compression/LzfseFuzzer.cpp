#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/compression/Lzfse.h"

// Decodes each input as a stream, which must decode or fail cleanly within the output limit.
// Inputs above 64 KiB are passed over: every block kind and corruption the decoder knows fits in
// far less, and the longest test vectors would otherwise hold the run to a few hundred
// executions a second. The encoder has its own target (fuzz_lzfse_roundtrip).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kLargestInput = 64u << 10;
  constexpr std::uint64_t kLimit = 8u << 20;
  if (size > kLargestInput) return 0;
  auto decoded = platform::lzfse::decode(std::span(data, size), kLimit);
  if (decoded.ok() && decoded.value().size() > kLimit) std::abort();
  return 0;
}
