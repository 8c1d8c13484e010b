#include "platform/compression/BitStreams.h"
#include "platform/compression/CopyOps.h"
#include "platform/compression/Decoders.h"

namespace platform::lzfse::detail {
namespace {

inline std::uint32_t decodeValue(const ValueDecodeEntry* tables, std::uint32_t& state,
                                 BackwardBitReader& bits) {
  const ValueDecodeEntry e = tables[state];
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

// No triple produces more than this.
constexpr std::size_t kMaxTripleBytes = kMaxL + kMaxM;

}  // namespace

std::optional<DecodeError> decodeLzfseBlock(const LzfseBlockHeader& h, std::span<const std::uint8_t> block,
                                            LzfseDecodeScratch& scratch, OutputCursor& out) {
  constexpr auto corrupt = DecodeError::corruptBlock;
  const std::uint8_t* literalPayload = block.data() + h.headerSize;
  const std::uint8_t* lmdPayload = literalPayload + h.nLiteralPayloadBytes;
  if (!decodeLiterals(h, literalPayload, scratch)) return corrupt;

  BackwardBitReader bits;
  if (!bits.init(lmdPayload, lmdPayload + h.nLmdPayloadBytes, h.lmdBits)) return corrupt;
  ValueDecodeEntry* tables = scratch.valueTables.data();
  if (h.nMatches > 0) {
    using S = LzfseDecodeScratch;
    buildValueDecodeTable(h.lFreq(), kLExtraBits, kLBase, 0, {tables, kLStates});
    buildValueDecodeTable(h.mFreq(), kMExtraBits, kMBase, S::kMTableOffset,
                          {tables + S::kMTableOffset, kMStates});
    buildValueDecodeTable(h.dFreq(), kDExtraBits, kDBase, S::kDTableOffset,
                          {tables + S::kDTableOffset, kDStates});
  }
  std::uint32_t lState = h.lState;
  std::uint32_t mState = LzfseDecodeScratch::kMTableOffset + h.mState;
  std::uint32_t dState = LzfseDecodeScratch::kDTableOffset + h.dState;

  // Everything the loop reads is held in locals: stores through the output pointer could
  // otherwise alias them and force reloads.
  const std::uint8_t* lit = scratch.literals.data();
  const std::uint8_t* const litEnd = lit + h.nLiterals;
  std::uint8_t* const outBegin = out.begin;
  std::uint8_t* const outEnd = out.end;
  std::uint8_t* dst = out.next;
  std::uint8_t* const blockEnd = dst + h.nRawBytes;
  std::uint32_t remaining = h.nMatches;
  // The distance starts out invalid in every block; 0 in the stream repeats the previous one.
  std::size_t distance = 0;

  // Decodes one triple and checks it against the literals, the history and the block.
  std::size_t l = 0, m = 0;
  const auto nextTriple = [&]() -> bool {
    bits.refill();
    l = decodeValue(tables, lState, bits);
    m = decodeValue(tables, mState, bits);
    const std::size_t d = decodeValue(tables, dState, bits);
    distance = d != 0 ? d : distance;
    // distance - 1 wraps around for the invalid distance 0.
    return l <= static_cast<std::size_t>(litEnd - lit) &&
           distance - 1 < static_cast<std::size_t>(dst - outBegin) + l &&
           l + m <= static_cast<std::size_t>(blockEnd - dst);
  };

  // While any triple fits with room to spare, copies go in whole 16-byte steps.
  while (remaining > 0 && static_cast<std::size_t>(outEnd - dst) >= kMaxTripleBytes + kCopySlack) {
    if (!nextTriple()) return corrupt;
    --remaining;
    std::memcpy(dst, lit, 16);
    if (l > 16) copyWide(dst + 16, lit + 16, l - 16);
    dst += l;
    lit += l;
    if (distance >= 16) {
      std::memcpy(dst, dst - distance, 16);
      if (m > 16) copyWide(dst + 16, dst + 16 - distance, m - 16);
    } else {
      copyMatchWide(dst, distance, m);
    }
    dst += m;
  }
  // Near the end of the output every copy is exact.
  while (remaining > 0) {
    if (!nextTriple()) return corrupt;
    --remaining;
    copyExact(dst, lit, l);
    dst += l;
    lit += l;
    copyMatchExact(dst, distance, m);
    dst += m;
  }
  if (bits.underflowed() || dst != blockEnd) return corrupt;
  out.next = dst;
  return std::nullopt;
}

}  // namespace platform::lzfse::detail
