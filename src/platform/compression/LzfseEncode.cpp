#include <algorithm>

#include "platform/compression/Encoders.h"
#include "platform/compression/Lzfse.h"
#include "platform/compression/MatchFinder.h"

namespace platform::lzfse {
namespace {

using namespace detail;

// Below this size the stream is stored raw; below kLzfseThreshold it is one LZVN block.
constexpr std::size_t kLzvnThreshold = 8;
constexpr std::size_t kLzfseThreshold = 4096;

constexpr MatchFinderParams kLzvnParams{3, kMaxLzvnDistance, 128};
constexpr MatchFinderParams kLzfseParams{4, kMaxD, 128};

void appendRawBlock(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + kRawHeaderSize);
  storeU32(out.data() + start, kRawMagic);
  storeU32(out.data() + start + 4, static_cast<std::uint32_t>(input.size()));
  out.insert(out.end(), input.begin(), input.end());
}

void appendLzvn(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  LzvnBlockWriter writer(out, static_cast<std::uint32_t>(input.size()));
  MatchFinder finder(input.size(), kLzvnParams);
  finder.parse(input, writer);
  // Keep the block only if it saves something over storing the bytes.
  if (writer.finish() >= input.size()) {
    out.resize(start);
    appendRawBlock(input, out);
  }
}

void appendLzfse(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
  LzfseBlockWriter writer(input, out);
  // Parses are limited to 32-bit positions; beyond that each part is parsed on its own.
  const std::size_t part = std::min(input.size(), MatchFinder::kMaxParseBytes);
  MatchFinder finder(part, kLzfseParams);
  for (std::size_t offset = 0; offset < input.size(); offset += part) {
    finder.parse(input.subspan(offset, std::min(part, input.size() - offset)), writer);
  }
  writer.close();
}

}  // namespace

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> out;
  out.reserve(input.size() / 2 + 64);
  if (input.size() < kLzvnThreshold) {
    appendRawBlock(input, out);
  } else if (input.size() < kLzfseThreshold) {
    appendLzvn(input, out);
  } else {
    appendLzfse(input, out);
  }
  const std::size_t end = out.size();
  out.resize(end + 4);
  storeU32(out.data() + end, kEndOfStreamMagic);
  return out;
}

}  // namespace platform::lzfse
