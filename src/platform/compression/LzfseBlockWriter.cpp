/*
 * Turns matches and literals into LZFSE blocks appended to the caller's vector. match() and
 * literals() cut their input into triples that fit the format's limits, and addTriple() gathers
 * these, with a copy of the literals, until a block is full. writeBlock() then has encodeBlock()
 * code the batch as bvx2, puts a raw block in its place if that came out no smaller, and resets
 * the counters. Successive calls must cover the input in order and without gaps, and close() must
 * come last.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/compression/BitStreams.h"
#include "platform/compression/Encoders.h"
#include "platform/compression/LzfseBlockHeader.h"
#include "platform/foundation/Verify.h"

namespace platform::lzfse::detail {
namespace {

// The symbol of each L, M and D value: the highest whose base is at or below it.
unsigned lSymbol(std::uint32_t v) { return v < 16 ? v : v < 20 ? 16 : v < 28 ? 17 : v < 60 ? 18 : 19; }
// The thresholds must equal kMBase for symbols 16 to 19 (16, 24, 56, 312), or the extra value
// taken from the base would be wrong.
unsigned mSymbol(std::uint32_t v) { return v < 16 ? v : v < 24 ? 16 : v < 56 ? 17 : v < 312 ? 18 : 19; }
unsigned dSymbol(std::uint32_t v) {
  // Symbols come in groups of four with g extra bits each; group g starts at 4 * 2^g - 4.
  const unsigned g = static_cast<unsigned>(std::bit_width(v + 4)) - 3;
  // With v = 100, v + 4 = 104 has bit width 7, so g = 4; (104 - 64) >> 4 = 2 gives symbol 18,
  // whose base is 92, leaving 8 for the four extra bits.
  return 4 * g + ((v + 4 - (4u << g)) >> g);
}

struct Triple {
  std::uint16_t literals;
  std::uint16_t match;
  std::uint32_t distance;
};

// Kept between two passes: coding a distance needs the triple before it, so that pass runs
// forwards, while the bits are written backwards.
struct CodedTriple {
  std::uint8_t lSymbol, mSymbol, dSymbol;
  std::uint16_t lExtra, mExtra;
  std::uint32_t dExtra;
};

// A literal costs at most 10 bits because its coder has 1024 states.
constexpr std::size_t kLiteralPayloadCapacity = LzfseBlockWriter::kMaxLiterals * 10 / 8 + 16;
// 54 bits is the worst triple, state bits plus extra bits: 6 + 8 for L, 6 + 11 for M, 8 + 15 for
// D.
constexpr std::size_t kLmdPayloadCapacity = kLmdPaddingBytes + LzfseBlockWriter::kMaxTriples * 54 / 8 + 16;

}  // namespace

struct LzfseBlockWriter::Scratch {
  std::array<Triple, kMaxTriples> triples;
  // Literals are appended with wide copies, hence the slack.
  std::array<std::uint8_t, kMaxLiterals + 32> literals;
  std::array<std::uint8_t, kLiteralPayloadCapacity> literalPayload;
  std::array<std::uint8_t, kLmdPayloadCapacity> lmdPayload;
  std::array<CodedTriple, kMaxTriples> coded;
  std::array<std::uint32_t, kLiteralSymbols> literalCounts;
  std::array<std::uint32_t, kLSymbols> lCounts;
  std::array<std::uint32_t, kMSymbols> mCounts;
  std::array<std::uint32_t, kDSymbols> dCounts;
  std::array<EncodeEntry, kLiteralSymbols> literalTable;
  std::array<EncodeEntry, kLSymbols> lTable;
  std::array<EncodeEntry, kMSymbols> mTable;
  std::array<EncodeEntry, kDSymbols> dTable;
  LzfseBlockHeader header;
};

// The input must outlive the writer, since blockStart_ and literalsEnd_ point into it.
LzfseBlockWriter::LzfseBlockWriter(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out)
    : out_(out), scratch_(std::make_unique<Scratch>()), literalsEnd_(input.data() + input.size()) {}

LzfseBlockWriter::~LzfseBlockWriter() = default;

void LzfseBlockWriter::addTriple(const std::uint8_t* literals, std::uint32_t literalCount,
                                 std::uint32_t length, std::uint32_t distance) {
  if (tripleCount_ == kMaxTriples || literalCount_ + literalCount > kMaxLiterals) writeBlock();
  // The raw fallback copies blockRawBytes_ bytes from here, which is right only while triples
  // follow one another in the input.
  if (blockRawBytes_ == 0) blockStart_ = literals;
  Scratch& s = *scratch_;
  s.triples[tripleCount_++] = {static_cast<std::uint16_t>(literalCount), static_cast<std::uint16_t>(length),
                               distance};
  // Short runs are the common case: copy 16 bytes when the input has them, exactly otherwise.
  if (literalCount <= 16 && literalsEnd_ - literals >= 16) {
    // The surplus bytes do no harm: literalCount_ advances by the true count, so the next append
    // or the padding overwrites them.
    std::memcpy(s.literals.data() + literalCount_, literals, 16);
  } else {
    std::memcpy(s.literals.data() + literalCount_, literals, literalCount);
  }
  literalCount_ += literalCount;
  blockRawBytes_ += literalCount + length;
}

void LzfseBlockWriter::match(const std::uint8_t* literals, std::uint32_t literalCount, std::uint32_t length,
                             std::uint32_t distance) {
  GLOAM_VERIFY(distance >= 1 && distance <= kMaxD, "a match distance outside the format's range");
  // Literals beyond one triple's limit go ahead as literal-only triples: 700 become 315 and 315,
  // and the last 70 travel with the match.
  while (literalCount > kMaxL) {
    addTriple(literals, kMaxL, 0, kAnyDistance);
    literals += kMaxL;
    literalCount -= kMaxL;
  }
  std::uint32_t piece = std::min(length, kMaxM);
  addTriple(literals, literalCount, piece, distance);
  const std::uint8_t* next = literals + literalCount + piece;
  length -= piece;
  while (length > 0) {
    piece = std::min(length, kMaxM);
    // A length of 5000 becomes 2359, 2359 and 282. The repeated distance is cheap, as
    // encodeBlock() codes it as 0 unless a new block starts in between.
    addTriple(next, 0, piece, distance);
    next += piece;
    length -= piece;
  }
}

void LzfseBlockWriter::literals(const std::uint8_t* literals, std::uint32_t literalCount) {
  while (literalCount > 0) {
    const std::uint32_t n = std::min(literalCount, kMaxL);
    addTriple(literals, n, 0, kAnyDistance);
    literals += n;
    literalCount -= n;
  }
}

// Needed to write the last, partly filled block, because the destructor does not write it.
void LzfseBlockWriter::close() { writeBlock(); }

void LzfseBlockWriter::writeBlock() {
  if (tripleCount_ == 0) return;
  const std::size_t start = out_.size();
  const std::size_t encoded = encodeBlock();
  // For 1000 raw bytes the coded block stays only if it takes at most 1007; a tie goes to the raw
  // form.
  if (encoded >= blockRawBytes_ + kRawHeaderSize) {
    out_.resize(start + kRawHeaderSize);
    storeU32(out_.data() + start, kRawMagic);
    storeU32(out_.data() + start + 4, static_cast<std::uint32_t>(blockRawBytes_));
    out_.insert(out_.end(), blockStart_, blockStart_ + blockRawBytes_);
  }
  tripleCount_ = 0;
  literalCount_ = 0;
  blockRawBytes_ = 0;
}

std::size_t LzfseBlockWriter::encodeBlock() {
  Scratch& s = *scratch_;
  LzfseBlockHeader& h = s.header;

  // Literals go in groups of four; the padding bytes are coded like any other literal.
  const std::size_t literalCount = (literalCount_ + 3) & ~std::size_t{3};
  // Five literals are padded to eight. No triple counts the padding, so it adds nothing to
  // blockRawBytes_.
  std::fill(s.literals.begin() + literalCount_, s.literals.begin() + literalCount, std::uint8_t{0});
  const std::uint8_t* const literals = s.literals.data();

  // Distances are coded per block: 0 repeats the previous triple's distance. A literal-only
  // triple keeps whatever distance is current, or sets 1 if there is none yet.
  s.lCounts.fill(0);
  s.mCounts.fill(0);
  s.dCounts.fill(0);
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < tripleCount_; ++i) {
    const Triple& t = s.triples[i];
    std::uint32_t d = t.distance;
    if (d == kAnyDistance) d = previous == 0 ? 1 : previous;
    // Distances 100, kAnyDistance, 100, 7 are coded as 100, 0, 0, 7. The first triple can't be
    // coded as 0, since there is nothing to repeat.
    const std::uint32_t coded = d == previous ? 0 : d;
    previous = d;
    CodedTriple c;
    c.lSymbol = static_cast<std::uint8_t>(lSymbol(t.literals));
    c.mSymbol = static_cast<std::uint8_t>(mSymbol(t.match));
    c.dSymbol = static_cast<std::uint8_t>(dSymbol(coded));
    c.lExtra = static_cast<std::uint16_t>(t.literals - kLBase[c.lSymbol]);
    c.mExtra = static_cast<std::uint16_t>(t.match - kMBase[c.mSymbol]);
    c.dExtra = coded - kDBase[c.dSymbol];
    ++s.lCounts[c.lSymbol];
    ++s.mCounts[c.mSymbol];
    ++s.dCounts[c.dSymbol];
    s.coded[i] = c;
  }
  s.literalCounts.fill(0);
  for (std::size_t i = 0; i < literalCount; ++i) ++s.literalCounts[literals[i]];

  const auto freqOf = [&](int offset, int count) {
    return std::span<std::uint16_t>(h.freq.data() + offset, count);
  };
  // The encode tables must be built from these normalized frequencies, not the raw counts, because
  // the header carries the former and a decoder has only those.
  normalizeFrequencies(s.lCounts, kLStates, freqOf(kLFrequencyOffset, kLSymbols));
  normalizeFrequencies(s.mCounts, kMStates, freqOf(kMFrequencyOffset, kMSymbols));
  normalizeFrequencies(s.dCounts, kDStates, freqOf(kDFrequencyOffset, kDSymbols));
  normalizeFrequencies(s.literalCounts, kLiteralStates, freqOf(kLiteralFrequencyOffset, kLiteralSymbols));
  buildEncodeTable(h.lFreq(), kLStates, s.lTable);
  buildEncodeTable(h.mFreq(), kMStates, s.mTable);
  buildEncodeTable(h.dFreq(), kDStates, s.dTable);
  buildEncodeTable(h.literalFreq(), kLiteralStates, s.literalTable);

  // Both streams are written last symbol first, so the decoder reads them first to last.
  ForwardBitWriter literalBits(s.literalPayload.data());
  std::array<std::uint32_t, 4> literalState{};
  for (std::size_t i = literalCount; i > 0; i -= 4) {
    // Four interleaved states: state j codes the literals at positions j, j + 4, j + 8 and so on.
    for (int j = 3; j >= 0; --j) {
      const EncodedBits e = fseEncode(s.literalTable[literals[i - 4 + j]], literalState[j]);
      literalBits.write(e.bits, e.count);
    }
    literalBits.flush();
  }
  const ForwardBitWriter::Finished literalEnd = literalBits.finish();

  std::fill_n(s.lmdPayload.begin(), kLmdPaddingBytes, std::uint8_t{0});
  ForwardBitWriter lmdBits(s.lmdPayload.data() + kLmdPaddingBytes);
  std::uint32_t lState = 0, mState = 0, dState = 0;
  for (std::size_t i = tripleCount_; i-- > 0;) {
    const CodedTriple& c = s.coded[i];
    // Reading runs backwards from the end, so within a triple L comes out first, then M, then D,
    // each with its state bits ahead of its extra bits.
    lmdBits.write(c.dExtra, kDExtraBits[c.dSymbol]);
    EncodedBits e = fseEncode(s.dTable[c.dSymbol], dState);
    lmdBits.write(e.bits, e.count);
    lmdBits.write(c.mExtra, kMExtraBits[c.mSymbol]);
    e = fseEncode(s.mTable[c.mSymbol], mState);
    lmdBits.write(e.bits, e.count);
    lmdBits.write(c.lExtra, kLExtraBits[c.lSymbol]);
    e = fseEncode(s.lTable[c.lSymbol], lState);
    lmdBits.write(e.bits, e.count);
    lmdBits.flush();
  }
  const ForwardBitWriter::Finished lmdEnd = lmdBits.finish();

  h.nRawBytes = static_cast<std::uint32_t>(blockRawBytes_);
  h.nLiterals = static_cast<std::uint32_t>(literalCount);
  h.nMatches = static_cast<std::uint32_t>(tripleCount_);
  h.nLiteralPayloadBytes = static_cast<std::uint32_t>(literalEnd.bytes);
  h.nLmdPayloadBytes = static_cast<std::uint32_t>(kLmdPaddingBytes + lmdEnd.bytes);
  h.literalBits = literalEnd.finalBits;
  h.lmdBits = lmdEnd.finalBits;
  // Since encoding ran from last to first, the states it ends with are those a decoder starts
  // from.
  for (int i = 0; i < 4; ++i) h.literalState[i] = static_cast<std::uint16_t>(literalState[i]);
  h.lState = static_cast<std::uint16_t>(lState);
  h.mState = static_cast<std::uint16_t>(mState);
  h.dState = static_cast<std::uint16_t>(dState);

  const std::size_t start = out_.size();
  appendV2Header(h, out_);
  out_.insert(out_.end(), s.literalPayload.begin(), s.literalPayload.begin() + literalEnd.bytes);
  out_.insert(out_.end(), s.lmdPayload.begin(), s.lmdPayload.begin() + h.nLmdPayloadBytes);
  return out_.size() - start;
}

}  // namespace platform::lzfse::detail
