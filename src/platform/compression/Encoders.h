#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/compression/Fse.h"
#include "platform/compression/LzfseFormat.h"

namespace platform::lzfse::detail {

// Collects the parse of one input into LZFSE blocks appended to `out`. Long literal runs and long
// matches are split into triples the format can hold, and a block is written whenever the next
// triple would not fit. A block that would not be smaller than its raw bytes is stored raw.
class LzfseBlockWriter {
 public:
  // `input` holds every byte the parse will hand over.
  LzfseBlockWriter(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);
  ~LzfseBlockWriter();

  void match(const std::uint8_t* literals, std::uint32_t literalCount, std::uint32_t length,
             std::uint32_t distance);
  void literals(const std::uint8_t* literals, std::uint32_t literalCount);
  // Writes the last block. The end-of-stream block is the caller's.
  void close();

  // The most a block holds: the decoder's limits less a safety margin.
  static constexpr std::uint32_t kMaxTriples = 9992;
  static constexpr std::uint32_t kMaxLiterals = 39984;

 private:
  static constexpr std::uint32_t kAnyDistance = 0;  // the distance of a literal-only triple

  void addTriple(const std::uint8_t* literals, std::uint32_t literalCount, std::uint32_t length,
                 std::uint32_t distance);
  void writeBlock();
  std::size_t encodeBlock();

  struct Scratch;
  std::vector<std::uint8_t>& out_;
  std::unique_ptr<Scratch> scratch_;
  const std::uint8_t* literalsEnd_;
  std::size_t tripleCount_ = 0;
  std::size_t literalCount_ = 0;
  const std::uint8_t* blockStart_ = nullptr;  // the block's first raw byte in the input
  std::size_t blockRawBytes_ = 0;
};

// Writes one LZVN block for the whole parse: instructions follow the parse as it comes, and
// finish() closes the block. `out` receives the block header and payload.
class LzvnBlockWriter {
 public:
  LzvnBlockWriter(std::vector<std::uint8_t>& out, std::uint32_t rawBytes);

  void match(const std::uint8_t* literals, std::uint32_t literalCount, std::uint32_t length,
             std::uint32_t distance);
  void literals(const std::uint8_t* literals, std::uint32_t literalCount);
  // Appends the end instruction and fills in the header; returns the payload size.
  std::size_t finish();

 private:
  void emitLiterals(const std::uint8_t*& literals, std::uint32_t& count, std::uint32_t keep);
  void emitMatchTail(std::uint32_t length);

  std::vector<std::uint8_t>& out_;
  std::size_t start_;
  std::uint32_t previousDistance_ = 0;
};

}  // namespace platform::lzfse::detail
