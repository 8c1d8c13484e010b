#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

// LZFSE streams: a series of blocks (raw, LZVN, LZFSE) closed by an end-of-stream block.
namespace platform::lzfse {

// Compresses `input` into a complete stream ending in the end-of-stream block. Inputs under
// 8 bytes are stored raw, inputs under 4 KiB are LZVN-coded, larger ones are LZFSE-coded;
// any block that would not shrink is stored raw instead.
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> input);

enum class DecodeError {
  truncated,       // the stream ends inside a block or before the end-of-stream block
  badMagic,        // a block starts with an unknown magic
  corruptBlock,    // a block's header, tables or payload is inconsistent
  outputTooLarge,  // the stream decodes to more than the caller allows
};

std::string_view describe(DecodeError error);

// Decodes a whole stream. The Error's domain is "lzfse" and its code the DecodeError value. The
// output size is learned from the block headers before anything is allocated, so a stream that
// would exceed `maxOutputBytes` fails with outputTooLarge without allocating more than that.
Result<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> stream, std::uint64_t maxOutputBytes);

}  // namespace platform::lzfse
