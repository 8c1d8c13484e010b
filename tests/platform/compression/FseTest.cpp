#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "CompressionTestSupport.h"
#include "platform/compression/Fse.h"
#include "platform/compression/LzfseBlockHeader.h"

namespace {

using namespace platform::lzfse::detail;

// The L table with frequencies 3, 45 and 16 for the first three symbols.
std::array<std::uint16_t, kLSymbols> exampleLFrequencies() {
  // The three counts add up to 64, the number of L states. The remaining symbols stay at zero from
  // the value initialization and so own no state.
  std::array<std::uint16_t, kLSymbols> freq{};
  freq[0] = 3;
  freq[1] = 45;
  freq[2] = 16;
  return freq;
}

TEST(FseTables, DecodeTableOfTheWorkedExample) {
  const auto freq = exampleLFrequencies();
  std::array<LiteralDecodeEntry, kLStates> table{};
  buildLiteralDecodeTable(freq, table);
  struct Expected {
    int state, symbol, nbits, delta;
  };
  // An entry sends the decoder to delta plus the nbits bits it reads, and the entries of one
  // symbol together cover the 64 states once. For symbol 0, state 1 reaches 0 to 15, state 2
  // reaches 16 to 31 and state 0 reaches 32 to 63. The rows take the first and last state of each
  // symbol and, inside symbol 1, the switch from one bit to none between states 21 and 22.
  const Expected expected[] = {{0, 0, 5, 32}, {1, 0, 4, 0},   {2, 0, 4, 16}, {3, 1, 1, 26}, {21, 1, 1, 62},
                               {22, 1, 0, 0}, {47, 1, 0, 25}, {48, 2, 2, 0}, {63, 2, 2, 60}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.state);
    EXPECT_EQ(table[e.state].symbol, e.symbol);
    EXPECT_EQ(table[e.state].nbits, e.nbits);
    EXPECT_EQ(table[e.state].delta, e.delta);
  }
}

TEST(FseTables, EncodeTableOfTheWorkedExample) {
  const auto freq = exampleLFrequencies();
  std::array<EncodeEntry, kLSymbols> table{};
  buildEncodeTable(freq, kLStates, table);
  // States from the threshold upwards write one bit more than those below it. Symbol 0 writes five
  // bits from 32 on, and four bits below that, where state 16 lands on (16 >> 4) + 1 = 2.
  EXPECT_EQ(table[0].threshold, 32);
  EXPECT_EQ(table[0].deltaHigh, -1);
  EXPECT_EQ(table[0].deltaLow, 1);
  // From 26 on, one bit is written and the new state is (state >> 1) - 10, so 26 goes to 3 and 63
  // goes to 21. Below 26 nothing is written and 22 is added, so 0 goes to 22 and 25 to 47.
  EXPECT_EQ(table[1].threshold, 26);
  EXPECT_EQ(table[1].deltaHigh, -10);
  EXPECT_EQ(table[1].deltaLow, 22);
  // With a threshold of 0 every state takes the high side, which is why deltaLow is not checked
  // for this symbol. State 63 goes to (63 >> 2) + 48 = 63.
  EXPECT_EQ(table[2].threshold, 0);
  EXPECT_EQ(table[2].deltaHigh, 48);

  // Encoding symbol 0 from state 40 writes 01000 and lands on state 0, whose entry reads the
  // five bits back and returns to 40.
  std::uint32_t state = 40;
  // The call updates state in place. 40 is not below 32, so the low five bits, 40 & 31 = 8, are
  // written and the new state is (40 >> 5) - 1 = 0.
  const EncodedBits bits = fseEncode(table[0], state);
  EXPECT_EQ(bits.count, 5u);
  EXPECT_EQ(bits.bits, 8u);
  EXPECT_EQ(state, 0u);
}

// For many tables: encoding any symbol from any state lands on a state the decoder maps back to
// that symbol, and the decoder's transition with the written bits restores the original state.
TEST(FseTables, EncoderAndDecoderAreInverseForEveryStateAndSymbol) {
  compression_test::Random random(7);
  for (int round = 0; round < 40; ++round) {
    std::array<std::uint32_t, kLiteralSymbols> counts{};
    // This is the number of draws, not of distinct symbols: a symbol drawn twice adds up its
    // counts. The first 20 rounds add small amounts and give fairly even tables, the later ones
    // add up to 5000 and give skewed ones.
    const std::uint32_t used = 1 + random.below(kLiteralSymbols);
    for (std::uint32_t i = 0; i < used; ++i)
      counts[random.below(kLiteralSymbols)] += 1 + random.below(round < 20 ? 5 : 5000);
    std::array<std::uint16_t, kLiteralSymbols> freq{};
    normalizeFrequencies(counts, kLiteralStates, freq);
    // Both table builders share out exactly this many states, so a wrong sum would make the checks
    // below meaningless and the test stops here.
    ASSERT_EQ(frequencySum(freq), static_cast<std::uint32_t>(kLiteralStates));

    std::array<LiteralDecodeEntry, kLiteralStates> decodeTable{};
    std::array<EncodeEntry, kLiteralSymbols> encodeTable{};
    buildLiteralDecodeTable(freq, decodeTable);
    buildEncodeTable(freq, kLiteralStates, encodeTable);
    for (int symbol = 0; symbol < kLiteralSymbols; ++symbol) {
      // A symbol with frequency zero owns no state, so there is nowhere for the encoder to go.
      if (freq[symbol] == 0) continue;
      for (std::uint32_t from = 0; from < kLiteralStates; ++from) {
        std::uint32_t state = from;
        const EncodedBits bits = fseEncode(encodeTable[symbol], state);
        ASSERT_LT(state, static_cast<std::uint32_t>(kLiteralStates));
        // The encoder runs backwards relative to the decoder: the state it lands on is the one the
        // decoder starts from, and the bits it wrote are the ones that entry reads to get back to
        // from.
        const LiteralDecodeEntry& e = decodeTable[state];
        ASSERT_EQ(e.symbol, symbol);
        ASSERT_EQ(e.nbits, bits.count);
        ASSERT_EQ(e.delta + bits.bits, from) << "round " << round << " symbol " << symbol;
      }
    }
  }
}

// The text in what becomes part of the test name, so it may hold only letters, digits and
// underscores.
struct NormalizeCase {
  const char* what;
  std::vector<std::uint32_t> counts;
};

void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.what; }

class Normalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, SumsToTheStateCountAndKeepsEveryUsedSymbol) {
  const auto& counts = GetParam().counts;
  std::vector<std::uint16_t> freq(counts.size());
  normalizeFrequencies(counts, kDStates, freq);
  EXPECT_EQ(std::accumulate(freq.begin(), freq.end(), 0u), static_cast<unsigned>(kDStates));
  for (std::size_t s = 0; s < counts.size(); ++s) {
    // A used symbol must keep at least one state, or it could not be encoded at all. Unused
    // symbols must get none, except when all counts are zero, because the states still have to go
    // to some symbol then.
    if (counts[s] > 0) {
      EXPECT_GE(freq[s], 1) << s;
    } else if (std::accumulate(counts.begin(), counts.end(), 0u) > 0) {
      EXPECT_EQ(freq[s], 0) << s;
    }
  }
}

std::vector<std::uint32_t> manyRareSymbols() {
  // One dominant symbol and 63 seen once: rounding each rare one up to 1 overshoots the total.
  std::vector<std::uint32_t> counts(kDSymbols, 1);
  // With 256 D states a rare symbol's share is 256 / 100063, far below one. Lifting all 63 of them
  // to 1 leaves the dominant symbol at most 256 - 63 = 193 states.
  counts[5] = 100000;
  return counts;
}

INSTANTIATE_TEST_SUITE_P(Counts, Normalize,
                         testing::Values(NormalizeCase{"none", std::vector<std::uint32_t>(kDSymbols, 0)},
                                         NormalizeCase{"one_symbol",
                                                       [] {
                                                         std::vector<std::uint32_t> c(kDSymbols, 0);
                                                         c[63] = 9;
                                                         return c;
                                                       }()},
                                         NormalizeCase{"equal", std::vector<std::uint32_t>(kDSymbols, 17)},
                                         NormalizeCase{"many_rare", manyRareSymbols()},
                                         NormalizeCase{"halves",
                                                       [] {
                                                         std::vector<std::uint32_t> c(kDSymbols, 0);
                                                         c[0] = 1;
                                                         c[1] = 1;
                                                         c[2] = 2;
                                                         return c;
                                                       }()}),
                         [](const testing::TestParamInfo<NormalizeCase>& info) {
                           return std::string(info.param.what);
                         });

TEST(FseTables, NoCountsGivesEveryStateToSymbolZero) {
  std::vector<std::uint32_t> counts(kLSymbols, 0);
  // The output starts out filled with nines, so the sum below is right only if the old contents
  // were overwritten.
  std::vector<std::uint16_t> freq(kLSymbols, 9);
  normalizeFrequencies(counts, kLStates, freq);
  EXPECT_EQ(freq[0], kLStates);
  EXPECT_EQ(std::accumulate(freq.begin(), freq.end(), 0), kLStates);
}

TEST(FrequencyCode, MatchesTheHeaderCodeTable) {
  struct Case {
    std::uint32_t value, bits;
    unsigned length;
  };
  // The rows hold the smallest and largest value of each code length. The low bits tell the
  // lengths apart and the offset within the range sits above them: 7 is 3 + 8 * (7 - 4) = 27, and
  // 23 is 7 + 16 * (23 - 8) = 247.
  const Case cases[] = {{0, 0, 2},  {1, 2, 2}, {2, 1, 3},    {3, 5, 3},    {4, 3, 5},
                        {7, 27, 5}, {8, 7, 8}, {23, 247, 8}, {24, 15, 14}, {1047, 15 + 16 * 1023, 14}};
  for (const Case& c : cases) {
    const FrequencyCode code = encodeFrequency(c.value);
    EXPECT_EQ(code.bits, c.bits) << c.value;
    EXPECT_EQ(code.length, c.length) << c.value;
  }
}

// Every field of a packed header survives writing and parsing, for tables with every code length.
TEST(LzfseHeader, PackedHeaderRoundTrips) {
  compression_test::Random random(3);
  for (int round = 0; round < 20; ++round) {
    LzfseBlockHeader h;
    const auto fill = [&](int offset, int symbols, std::uint32_t states) {
      std::vector<std::uint32_t> counts(symbols);
      // About a quarter of the counts are zero, and the rest are drawn below a power of two that
      // itself varies from 1 to 2048, which spreads the frequencies over short and long codes.
      for (auto& c : counts) c = random.below(4) == 0 ? 0 : random.below(1u << random.below(12));
      std::vector<std::uint16_t> freq(symbols);
      normalizeFrequencies(counts, states, freq);
      std::copy(freq.begin(), freq.end(), h.freq.begin() + offset);
    };
    fill(kLFrequencyOffset, kLSymbols, kLStates);
    fill(kMFrequencyOffset, kMSymbols, kMStates);
    fill(kDFrequencyOffset, kDSymbols, kDStates);
    fill(kLiteralFrequencyOffset, kLiteralSymbols, kLiteralStates);
    h.nRawBytes = random.below(1u << 24);
    // Literals are coded in groups of four, so the count has to be a multiple of four. The other
    // values also stay within what the packed fields can hold, such as 20 bits for a payload size.
    h.nLiterals = 4 * random.below(10000);
    h.nMatches = random.below(10000);
    h.nLiteralPayloadBytes = random.below(1u << 20);
    h.nLmdPayloadBytes = 8 + random.below(1000);
    h.literalBits = -static_cast<int>(random.below(8));
    h.lmdBits = -static_cast<int>(random.below(8));
    for (auto& s : h.literalState) s = static_cast<std::uint16_t>(random.below(kLiteralStates));
    h.lState = static_cast<std::uint16_t>(random.below(kLStates));
    h.mState = static_cast<std::uint16_t>(random.below(kMStates));
    h.dState = static_cast<std::uint16_t>(random.below(kDStates));

    std::vector<std::uint8_t> bytes;
    appendV2Header(h, bytes);
    // The test does not set headerSize itself; appendV2Header has to store the length it produced,
    // which depends on the code lengths of the frequencies.
    ASSERT_EQ(bytes.size(), h.headerSize);
    // Zero bytes fill the space of both payloads, so the buffer is as long as the sizes in the
    // header claim.
    bytes.resize(bytes.size() + h.nLiteralPayloadBytes + h.nLmdPayloadBytes);
    LzfseBlockHeader parsed;
    ASSERT_TRUE(parseV2Header(bytes, parsed));
    EXPECT_EQ(parsed.headerSize, h.headerSize);
    EXPECT_EQ(parsed.freq, h.freq);
    EXPECT_EQ(parsed.nRawBytes, h.nRawBytes);
    EXPECT_EQ(parsed.nLiterals, h.nLiterals);
    EXPECT_EQ(parsed.nMatches, h.nMatches);
    EXPECT_EQ(parsed.nLiteralPayloadBytes, h.nLiteralPayloadBytes);
    EXPECT_EQ(parsed.nLmdPayloadBytes, h.nLmdPayloadBytes);
    EXPECT_EQ(parsed.literalBits, h.literalBits);
    EXPECT_EQ(parsed.lmdBits, h.lmdBits);
    EXPECT_EQ(parsed.literalState, h.literalState);
    EXPECT_EQ(parsed.lState, h.lState);
    EXPECT_EQ(parsed.mState, h.mState);
    EXPECT_EQ(parsed.dState, h.dState);
  }
}

}  // namespace
