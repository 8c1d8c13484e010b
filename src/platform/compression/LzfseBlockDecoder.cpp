#include "platform/compression/BitStreams.h"
#include "platform/compression/CopyOps.h"
#include "platform/compression/Decoders.h"

namespace platform::lzfse::detail {
namespace {

inline std::uint32_t decodeValue(const ValueDecodeEntry* table, std::uint32_t& state,
                                 BackwardBitReader& bits) {
  const ValueDecodeEntry e = table[state];
  const std::uint32_t x = bits.read(e.totalBits);
  state = e.delta + (x >> e.extraBits);
  return e.base + (x & static_cast<std::uint32_t>(lowBits(e.extraBits)));
}

bool decodeLiterals(const LzfseBlockHeader& h, const std::uint8_t* payload, LzfseDecodeScratch& scratch) {
  if (h.nLiterals == 0) return true;
  buildLiteralDecodeTable(h.literalFreq(), scratch.literalTable);
  BackwardBitReader bits;
  if (!bits.init(payload, payload + h.nLiteralPayloadBytes, h.literalBits)) return false;
  const LiteralDecodeEntry* table = scratch.literalTable.data();
  std::uint8_t* lit = scratch.literals.data();
  std::uint32_t s0 = h.literalState[0], s1 = h.literalState[1], s2 = h.literalState[2],
                s3 = h.literalState[3];
  // Literals come in groups of four, one per state, all from the same bit stream.
  const std::uint32_t count = (h.nLiterals + 3) & ~3u;
  for (std::uint32_t i = 0; i < count; i += 4) {
    bits.refill();
    LiteralDecodeEntry e = table[s0];
    lit[i] = e.symbol;
    s0 = e.delta + bits.read(e.nbits);
    e = table[s1];
    lit[i + 1] = e.symbol;
    s1 = e.delta + bits.read(e.nbits);
    e = table[s2];
    lit[i + 2] = e.symbol;
    s2 = e.delta + bits.read(e.nbits);
    e = table[s3];
    lit[i + 3] = e.symbol;
    s3 = e.delta + bits.read(e.nbits);
  }
  return !bits.underflowed();
}

}  // namespace

std::optional<DecodeError> decodeLzfseBlock(const LzfseBlockHeader& h, std::span<const std::uint8_t> block,
                                            LzfseDecodeScratch& scratch, OutputCursor& out) {
  constexpr auto corrupt = DecodeError::corruptBlock;
  const std::uint8_t* literalPayload = block.data() + h.headerSize;
  const std::uint8_t* lmdPayload = literalPayload + h.nLiteralPayloadBytes;
  if (!decodeLiterals(h, literalPayload, scratch)) return corrupt;

  BackwardBitReader bits;
  if (!bits.init(lmdPayload, lmdPayload + h.nLmdPayloadBytes, h.lmdBits)) return corrupt;
  if (h.nMatches > 0) {
    buildValueDecodeTable(h.lFreq(), kLExtraBits, kLBase, scratch.lTable);
    buildValueDecodeTable(h.mFreq(), kMExtraBits, kMBase, scratch.mTable);
    buildValueDecodeTable(h.dFreq(), kDExtraBits, kDBase, scratch.dTable);
  }
  const ValueDecodeEntry* lTable = scratch.lTable.data();
  const ValueDecodeEntry* mTable = scratch.mTable.data();
  const ValueDecodeEntry* dTable = scratch.dTable.data();
  std::uint32_t lState = h.lState, mState = h.mState, dState = h.dState;

  const std::uint8_t* lit = scratch.literals.data();
  const std::uint8_t* const litEnd = lit + h.nLiterals;
  std::uint8_t* dst = out.next;
  std::uint8_t* const blockEnd = dst + h.nRawBytes;
  // The distance starts out invalid in every block; 0 in the stream repeats the previous one.
  std::size_t distance = 0;
  for (std::uint32_t n = 0; n < h.nMatches; ++n) {
    bits.refill();
    const std::size_t l = decodeValue(lTable, lState, bits);
    const std::size_t m = decodeValue(mTable, mState, bits);
    const std::size_t d = decodeValue(dTable, dState, bits);
    if (d != 0) distance = d;
    if (l > static_cast<std::size_t>(litEnd - lit)) return corrupt;
    if (distance == 0 || distance > static_cast<std::size_t>(dst - out.begin) + l) return corrupt;
    if (l + m > static_cast<std::size_t>(blockEnd - dst)) return corrupt;
    if (static_cast<std::size_t>(out.end - dst) >= l + m + kCopySlack) [[likely]] {
      copyWide(dst, lit, l);
      dst += l;
      copyMatchWide(dst, distance, m);
      dst += m;
    } else {
      copyExact(dst, lit, l);
      dst += l;
      copyMatchExact(dst, distance, m);
      dst += m;
    }
    lit += l;
  }
  if (bits.underflowed() || dst != blockEnd) return corrupt;
  out.next = dst;
  return std::nullopt;
}

}  // namespace platform::lzfse::detail
