#include <string>

#include <gtest/gtest.h>

#include "assetio/archive/KezVHPakManifestV1085.h"
#include "assetio/archive/KezVHPakStreamReceiptV1085.h"
#include "platform/foundation/Json.h"

namespace {

// The second entry's offset, 1200, is the first one's compressed size, because streams follow each
// other without gaps. The digests are just 64 repeated letters: the decoder accepts any string
// there.
const KezVHPakManifestV1085 kTwoEntryManifest{
    "VHAK",
    1165,
    "LZFSE",
    {
        {"Die_CarvedCombat_V1.vhmesh", 5000, 1200, 0, std::string(64, 'a')},
        {"Tile_Floor_V2.vhmesh", 300, 90, 1200, std::string(64, 'b')},
    }};

// Compares the whole text, so moving a field within toJson fails here even though the decoder
// would still read the result.
TEST(VHPakManifest, EncodesCompactlyInDeclaredKeyOrder) {
  const auto text = platform::json::encodeCompact(toJson(kTwoEntryManifest));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\"magic\":\"VHAK\",\"version\":1165,\"compressionAlgorithm\":\"LZFSE\",\"entries\":["
            "{\"name\":\"Die_CarvedCombat_V1.vhmesh\",\"uncompressedBytes\":5000,\"compressedBytes\":1200,"
            "\"payloadOffset\":0,\"sha256Hex\":\"" +
                std::string(64, 'a') +
                "\"},"
                "{\"name\":\"Tile_Floor_V2.vhmesh\",\"uncompressedBytes\":300,\"compressedBytes\":90,"
                "\"payloadOffset\":1200,\"sha256Hex\":\"" +
                std::string(64, 'b') + "\"}]}");
}

TEST(VHPakManifest, DecodesWhatItEncodesWhateverTheKeyOrder) {
  const auto text = platform::json::encodeCompact(toJson(kTwoEntryManifest));
  const auto parsed = platform::json::parse(*text);
  ASSERT_TRUE(parsed.ok());
  const auto decoded = decodeVHPakManifest(parsed.value());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value(), kTwoEntryManifest);

  // The sorted-key form reads back the same: readers look keys up by name.
  const auto sorted = platform::json::parse(*platform::json::encodePrettySorted(parsed.value()));
  EXPECT_EQ(decodeVHPakManifest(sorted.value()).value(), kTwoEntryManifest);
}

// Decoding looks only at which keys exist and what kind of value they hold. Code that needs a
// certain magic, version or algorithm must compare the decoded fields itself.
TEST(VHPakManifest, NeverChecksMagicVersionOrAlgorithmValues) {
  const auto parsed =
      platform::json::parse(R"({"magic":"XXXX","version":-7,"compressionAlgorithm":"zlib","entries":[]})");
  const auto decoded = decodeVHPakManifest(parsed.value());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value().magic, "XXXX");
  EXPECT_EQ(decoded.value().version, -7);
  EXPECT_TRUE(decoded.value().entries.empty());
}

struct BrokenManifestCase {
  const char* what;
  const char* json;
};

void PrintTo(const BrokenManifestCase& c, std::ostream* os) { *os << c.what; }

class VHPakManifestRefuses : public testing::TestWithParam<BrokenManifestCase> {};

// The parse is asserted first so that a typing mistake in the table shows up as such, not as a
// refusal that happens to pass. The error domain must be "json" for each row.
TEST_P(VHPakManifestRefuses, MissingKeysAndWrongKinds) {
  const auto parsed = platform::json::parse(GetParam().json);
  ASSERT_TRUE(parsed.ok()) << GetParam().json;
  const auto decoded = decodeVHPakManifest(parsed.value());
  ASSERT_FALSE(decoded.ok()) << GetParam().what;
  EXPECT_EQ(decoded.error().domain, "json");
}

// A macro rather than a constant, because the compiler joins only neighbouring string literals.
// Its entry is valid, which leaves the 7 after it as the only reason to refuse that row.
#define ENTRY_OK R"({"name":"a","uncompressedBytes":1,"compressedBytes":1,"payloadOffset":0,"sha256Hex":"x"})"
// Each row breaks one thing. The size 18446744073709551615 fits an unsigned 64-bit integer and so
// parses, but it is above the signed limit of 9223372036854775807. The offset 0.0 is refused
// although its value is whole, since integer fields accept no floating-point number.
INSTANTIATE_TEST_SUITE_P(
    Table, VHPakManifestRefuses,
    testing::Values(
        BrokenManifestCase{"not an object", "[]"},
        BrokenManifestCase{"no magic", R"({"version":1,"compressionAlgorithm":"LZFSE","entries":[]})"},
        BrokenManifestCase{"no version", R"({"magic":"VHAK","compressionAlgorithm":"LZFSE","entries":[]})"},
        BrokenManifestCase{"no algorithm", R"({"magic":"VHAK","version":1,"entries":[]})"},
        BrokenManifestCase{"no entries", R"({"magic":"VHAK","version":1,"compressionAlgorithm":"LZFSE"})"},
        BrokenManifestCase{
            "version as text",
            R"({"magic":"VHAK","version":"1165","compressionAlgorithm":"LZFSE","entries":[]})"},
        BrokenManifestCase{
            "fractional version",
            R"({"magic":"VHAK","version":1165.5,"compressionAlgorithm":"LZFSE","entries":[]})"},
        BrokenManifestCase{"entries as object",
                           R"({"magic":"VHAK","version":1,"compressionAlgorithm":"LZFSE","entries":{}})"},
        BrokenManifestCase{
            "entry not an object",
            R"({"magic":"VHAK","version":1,"compressionAlgorithm":"LZFSE","entries":[)" ENTRY_OK R"(,7]})"},
        BrokenManifestCase{"entry without digest",
                           R"({"magic":"VHAK","version":1,"compressionAlgorithm":"LZFSE","entries":[)"
                           R"({"name":"a","uncompressedBytes":1,"compressedBytes":1,"payloadOffset":0}]})"},
        BrokenManifestCase{"size above 64 bits",
                           R"({"magic":"VHAK","version":1,"compressionAlgorithm":"LZFSE","entries":[)"
                           R"({"name":"a","uncompressedBytes":18446744073709551615,"compressedBytes":1,)"
                           R"("payloadOffset":0,"sha256Hex":"x"}]})"},
        BrokenManifestCase{"offset as float",
                           R"({"magic":"VHAK","version":1,"compressionAlgorithm":"LZFSE","entries":[)"
                           R"({"name":"a","uncompressedBytes":1,"compressedBytes":1,"payloadOffset":0.0,)"
                           R"("sha256Hex":"x"}]})"},
        BrokenManifestCase{"null name",
                           R"({"magic":"VHAK","version":1,"compressionAlgorithm":"LZFSE","entries":[)"
                           R"({"name":null,"uncompressedBytes":1,"compressedBytes":1,)"
                           R"("payloadOffset":0,"sha256Hex":"x"}]})"}));
#undef ENTRY_OK

TEST(VHPakManifest, KeepsNegativeSizesForTheReaderToRefuse) {
  // A signed field takes any 64-bit integer; the extraction refuses the entry, not the manifest.
  const auto parsed = platform::json::parse(
      R"({"magic":"VHAK","version":1,"compressionAlgorithm":"LZFSE","entries":[)"
      R"({"name":"a","uncompressedBytes":-1,"compressedBytes":-2,"payloadOffset":-3,"sha256Hex":"x"}]})");
  const auto decoded = decodeVHPakManifest(parsed.value());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value().entries.at(0).payloadOffset, -3);
}

const KezVHPakStreamReceiptV1085 kReceipt{
    "/tmp/vault/gloamhold_dungeon_vault.vhpak", 3, 120000, 41000, 65.8, true, 41000, 0.35, 111.7};

TEST(VHPakStreamReceipt, EncodesItsNineFieldsInOrder) {
  const auto text = platform::json::encodeCompact(toJson(kReceipt));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(
      *text,
      R"({"archivePath":"/tmp/vault/gloamhold_dungeon_vault.vhpak","entryCount":3,"totalRawBytes":120000,)"
      R"("totalCompressedBytes":41000,"compressionSavingsPct":65.8,"allSHA256Verified":true,)"
      R"("mtlIOStreamBytes":41000,"mtlIOLatencyMs":0.35,"mtlIOBandwidthMBps":111.7})");
  const auto decoded = decodeVHPakStreamReceipt(platform::json::parse(*text).value());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), kReceipt);
}

// A zero saving, latency or bandwidth may be written as 0 instead of 0.0, so decimal fields accept
// integers. The reverse does not hold for the manifest's integer fields, where 0.0 is refused.
TEST(VHPakStreamReceipt, ReadsWholeNumbersIntoItsDecimalFields) {
  const auto decoded = decodeVHPakStreamReceipt(
      platform::json::parse(
          R"({"archivePath":"a","entryCount":0,"totalRawBytes":0,"totalCompressedBytes":12,)"
          R"("compressionSavingsPct":0,"allSHA256Verified":false,"mtlIOStreamBytes":0,"mtlIOLatencyMs":0,)"
          R"("mtlIOBandwidthMBps":0})")
          .value());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value().totalCompressedBytes, 12);
}

TEST(VHPakStreamReceipt, RefusesAMissingOrMistypedField) {
  const auto json = nlohmann::json::parse(*platform::json::encodeCompact(toJson(kReceipt)));
  // Takes the keys from the encoded receipt itself, so a field added to toJson is covered without
  // a change here. Each round edits fresh copies, which leaves the object being iterated
  // untouched.
  for (const auto& [key, value] : json.items()) {
    auto without = json;
    without.erase(key);
    EXPECT_FALSE(decodeVHPakStreamReceipt(without).ok()) << "without " << key;
    auto mistyped = json;
    // The replacement has to be of a wrong kind for the field at hand: a string field gets a
    // number, and a number or boolean gets text.
    mistyped[key] = value.is_string() ? nlohmann::json(1) : nlohmann::json("text");
    EXPECT_FALSE(decodeVHPakStreamReceipt(mistyped).ok()) << "mistyped " << key;
  }
}

// One input of the receipt arithmetic and its expected results. An empty load means that no timed
// read took place, and the three load figures are then zero.
struct ReceiptMathCase {
  const char* what;
  std::int64_t rawBytes;
  std::int64_t archiveBytes;
  std::optional<VHPakLoadMeasurement> load;
  double savingsPct;
  std::int64_t streamedBytes;
  double latencyMs;
  double bandwidthMBps;
};

void PrintTo(const ReceiptMathCase& c, std::ostream* os) { *os << c.what; }

class VHPakReceiptMath : public testing::TestWithParam<ReceiptMathCase> {};

TEST_P(VHPakReceiptMath, SavingLatencyAndBandwidth) {
  const auto& c = GetParam();
  const auto receipt = makeVHPakStreamReceipt("a.vhpak", 2, c.rawBytes, c.archiveBytes, true, c.load);
  EXPECT_EQ(receipt.archivePath, "a.vhpak");
  EXPECT_EQ(receipt.entryCount, 2);
  EXPECT_EQ(receipt.totalRawBytes, c.rawBytes);
  EXPECT_EQ(receipt.totalCompressedBytes, c.archiveBytes);
  EXPECT_TRUE(receipt.allSHA256Verified);
  EXPECT_DOUBLE_EQ(receipt.compressionSavingsPct, c.savingsPct) << c.what;
  EXPECT_EQ(receipt.mtlIOStreamBytes, c.streamedBytes) << c.what;
  EXPECT_DOUBLE_EQ(receipt.mtlIOLatencyMs, c.latencyMs) << c.what;
  EXPECT_DOUBLE_EQ(receipt.mtlIOBandwidthMBps, c.bandwidthMBps) << c.what;
}

// Savings are rounded to one decimal: 3 raw and 2 archived bytes save 33.33, stored as 33.3. An
// archive larger than its input gives a negative saving, and zero raw bytes give 0 instead of a
// division by zero. Latency is rounded to two decimals, 0.125 to 0.13, and never counts as less
// than 0.01 ms, so 1 MiB read in 0.005 ms yields 1 / 0.00001 s = 100000. An incomplete read keeps
// its latency but has no bandwidth.
INSTANTIATE_TEST_SUITE_P(
    Table, VHPakReceiptMath,
    testing::Values(
        ReceiptMathCase{"archive larger than its raw bytes", 100, 300, std::nullopt, -200.0, 0, 0, 0},
        ReceiptMathCase{"no raw bytes", 0, 84, std::nullopt, 0, 0, 0, 0},
        ReceiptMathCase{"one decimal of saving", 3, 2, std::nullopt, 33.3, 0, 0, 0},
        ReceiptMathCase{"an exact saving", 8, 7, std::nullopt, 12.5, 0, 0, 0},
        ReceiptMathCase{"one second for one mebibyte", 4 << 20, 1 << 20,
                        VHPakLoadMeasurement{1 << 20, 1000.0}, 75.0, 1 << 20, 1000.0, 1.0},
        ReceiptMathCase{"latency rounds half away from zero", 10, 10, VHPakLoadMeasurement{10, 0.125}, 0, 10,
                        0.13, 0.1},
        ReceiptMathCase{"a read faster than 10 us counts as 10 us", 10, 1 << 20,
                        VHPakLoadMeasurement{1 << 20, 0.005}, -10485660.0, 1 << 20, 0.01, 100000.0},
        ReceiptMathCase{"an incomplete read streams nothing", 10, 10, VHPakLoadMeasurement{0, 0.5}, 0, 0, 0.5,
                        0}));

}  // namespace
