/*
 * Decodes a whole LZFSE stream into a newly allocated vector, in two walks over its blocks.
 * measureStream() checks the block sizes and totals the declared output against the caller's
 * limit; decode() allocates that much, and decodeBlocks() fills it through a shared output cursor.
 * The second walk reads magics and sizes without checking them again, so it must run only on a
 * stream the first has accepted. An error in either walk discards the output.
 */
#include <memory>
#include <string>

#include "platform/compression/CopyOps.h"
#include "platform/compression/Decoders.h"
#include "platform/compression/Lzfse.h"

namespace platform::lzfse {
namespace {

using detail::loadU32;

// The enumerator's number becomes the error code, so reordering DecodeError changes the codes that
// callers see.
Error toError(DecodeError e) { return makeError("lzfse", static_cast<int>(e), std::string(describe(e))); }

// First walk: checks that every block's header and payload are present and adds up the declared
// output, so the output is allocated once and only after it is known to fit the limit.
std::optional<DecodeError> measureStream(std::span<const std::uint8_t> stream, std::uint64_t maxOutputBytes,
                                         std::uint64_t& total) {
  total = 0;
  std::size_t offset = 0;
  for (;;) {
    const std::span<const std::uint8_t> rest = stream.subspan(offset);
    // This also catches a stream that stops after a complete block without an end marker.
    if (rest.size() < 4) return DecodeError::truncated;
    std::uint64_t raw = 0, blockBytes = 0;
    switch (loadU32(rest.data())) {
      case detail::kEndOfStreamMagic:
        // The end marker alone is a valid stream with empty output; bytes after it are not looked
        // at.
        return std::nullopt;
      case detail::kRawMagic:
        if (rest.size() < detail::kRawHeaderSize) return DecodeError::truncated;
        raw = loadU32(rest.data() + 4);
        // Computed in 64 bits, so a declared size near 4 GiB can't wrap and slip past the check
        // against the bytes present.
        blockBytes = detail::kRawHeaderSize + raw;
        break;
      case detail::kLzvnMagic: {
        if (rest.size() < detail::kLzvnHeaderSize) return DecodeError::truncated;
        raw = loadU32(rest.data() + 4);
        const std::uint64_t payload = loadU32(rest.data() + 8);
        blockBytes = detail::kLzvnHeaderSize + payload;
        // No instruction produces more than 136 bytes per byte it takes.
        if (raw > payload * 136) return DecodeError::corruptBlock;
        break;
      }
      case detail::kLzfseV1Magic:
      case detail::kLzfseV2Magic: {
        detail::LzfseBlockExtent extent{};
        const bool packed = loadU32(rest.data()) == detail::kLzfseV2Magic;
        switch (detail::readLzfseBlockExtent(rest, packed, extent)) {
          case detail::ExtentStatus::truncated:
            return DecodeError::truncated;
          case detail::ExtentStatus::corrupt:
            return DecodeError::corruptBlock;
          case detail::ExtentStatus::ok:
            break;
        }
        raw = extent.nRawBytes;
        blockBytes = extent.blockBytes;
        break;
      }
      default:
        return DecodeError::badMagic;
    }
    if (blockBytes > rest.size()) return DecodeError::truncated;
    total += raw;
    if (total > maxOutputBytes) return DecodeError::outputTooLarge;
    // The cast loses nothing, as blockBytes was just found to be no larger than rest.size().
    offset += static_cast<std::size_t>(blockBytes);
  }
}

// Second walk: decodes every block into the buffer sized by the first one.
std::optional<DecodeError> decodeBlocks(std::span<const std::uint8_t> stream, detail::OutputCursor& out) {
  std::unique_ptr<detail::LzfseDecodeScratch> scratch;
  std::unique_ptr<detail::LzfseBlockHeader> header;
  std::size_t offset = 0;
  for (;;) {
    const std::span<const std::uint8_t> rest = stream.subspan(offset);
    const std::uint32_t magic = loadU32(rest.data());
    switch (magic) {
      case detail::kEndOfStreamMagic:
        return std::nullopt;
      case detail::kRawMagic: {
        const std::uint32_t raw = loadU32(rest.data() + 4);
        detail::copyExact(out.next, rest.data() + detail::kRawHeaderSize, raw);
        out.next += raw;
        offset += detail::kRawHeaderSize + raw;
        break;
      }
      case detail::kLzvnMagic: {
        const std::uint32_t raw = loadU32(rest.data() + 4);
        const std::uint32_t payload = loadU32(rest.data() + 8);
        // Unlike the raw case, the block decoder moves out.next itself.
        if (auto error = detail::decodeLzvnBlock(rest.subspan(detail::kLzvnHeaderSize, payload), raw, out)) {
          return error;
        }
        offset += detail::kLzvnHeaderSize + payload;
        break;
      }
      default: {
        // The first walk let only the two LZFSE kinds through to here.
        if (!scratch) {
          // Allocated at the first LZFSE block and reused by later ones, so streams of only raw or
          // LZVN blocks don't pay for it.
          scratch = std::make_unique<detail::LzfseDecodeScratch>();
          header = std::make_unique<detail::LzfseBlockHeader>();
        }
        const bool ok =
            magic == detail::kLzfseV2Magic ? parseV2Header(rest, *header) : parseV1Header(rest, *header);
        // Still possible after the first walk, which read the sizes but not the frequency tables.
        if (!ok) return DecodeError::corruptBlock;
        if (auto error = detail::decodeLzfseBlock(*header, rest, *scratch, out)) return error;
        offset += header->headerSize + std::size_t{header->nLiteralPayloadBytes} + header->nLmdPayloadBytes;
        break;
      }
    }
  }
}

}  // namespace

std::string_view describe(DecodeError error) {
  switch (error) {
    case DecodeError::truncated:
      return "the LZFSE stream is truncated";
    case DecodeError::badMagic:
      return "the LZFSE stream holds a block of unknown kind";
    case DecodeError::corruptBlock:
      return "the LZFSE stream holds a corrupt block";
    case DecodeError::outputTooLarge:
      return "the LZFSE stream decodes to more bytes than allowed";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new enumerator is not handled.
  return "unknown LZFSE error";
}

Result<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> stream, std::uint64_t maxOutputBytes) {
  using Out = Result<std::vector<std::uint8_t>>;
  std::uint64_t total = 0;
  if (auto error = measureStream(stream, maxOutputBytes, total)) return Out::failure(toError(*error));
  std::vector<std::uint8_t> output(static_cast<std::size_t>(total));
  // The first pointer stays at the start of the whole output, which lets a match reach back into
  // earlier blocks.
  detail::OutputCursor out{output.data(), output.data(), output.data() + output.size()};
  if (auto error = decodeBlocks(stream, out)) return Out::failure(toError(*error));
  return Out::success(std::move(output));
}

}  // namespace platform::lzfse
