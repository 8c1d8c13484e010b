#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "assetio/archive/ArchiveTestSupport.h"
#include "assetio/archive/KezVHPakBinaryArchiveStreamerV1085.h"
#include "assetio/archive/VHPakArchiveLayout.h"
#include "platform/compression/Lzfse.h"
#include "platform/foundation/Sha256.h"

namespace {

namespace streamer = KezVHPakBinaryArchiveStreamerV1085;
using archive_test::TempFolder;
using Bytes = std::vector<std::uint8_t>;

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A case description as a test name: letters and digits kept, everything else an underscore.
std::string testName(std::string_view what) {
  std::string name;
  // GoogleTest allows only letters, digits and underscores here, and names must differ within a
  // suite. "offset at the 64-bit limit" becomes offset_at_the_64_bit_limit, so two descriptions
  // that differ only in punctuation would clash. The cast is needed because std::isalnum is
  // undefined for negative char values.
  for (const char c : what) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

// The decoded layout of an archive file, for checking what a pack wrote.
struct ArchiveOnDisk {
  Bytes bytes;
  VHPakArchiveView view;
};

// Returns a value, so it cannot use the ASSERT macros, which return void. An unreadable archive is
// recorded as a test failure and comes back with a default view; callers that index entries check
// their number first.
ArchiveOnDisk readArchive(const std::filesystem::path& path) {
  ArchiveOnDisk out;
  out.bytes = archive_test::readFile(path);
  auto view = readVHPakArchive(out.bytes);
  EXPECT_TRUE(view.ok()) << (view.ok() ? "" : view.error().message);
  if (view.ok()) out.view = view.value();
  return out;
}

// GoogleTest builds a new fixture object for each test, so no test sees another one's folder.
// Inputs and archive live in separate subfolders, and nothing here creates the vault folder
// beforehand: packing has to do that.
class VHPakStreamerTest : public testing::Test {
 protected:
  // Writes each (name, bytes) pair into the temp folder and returns their paths in order.
  std::vector<std::filesystem::path> writeInputs(const std::vector<std::pair<std::string, Bytes>>& files) {
    std::vector<std::filesystem::path> paths;
    for (const auto& [name, bytes] : files) {
      paths.push_back(folder_ / "loose" / name);
      archive_test::writeFile(paths.back(), bytes);
    }
    return paths;
  }

  std::filesystem::path archivePath() const { return folder_ / "vault" / "gloamhold_dungeon_vault.vhpak"; }

  TempFolder folder_;
};

TEST_F(VHPakStreamerTest, PackVerifyExtractRoundTripsRealFiles) {
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"Die_CarvedCombat_V1.vhmesh", archive_test::meshLikeBytes(3000, 1)},
      {"Tile_Floor_V2.vhmesh", archive_test::meshLikeBytes(40, 2)},
      {"one.bin", Bytes{0x2a}},
      {"notes.txt", textBytes("The gloam hold keeps its secrets in the deep chambers.\n")},
  };
  const auto inputs = writeInputs(files);
  const VHPakLoadDevice device;

  // Passing a device asks for a timed read of the finished archive; the tests that do not care
  // about timing pass nullptr.
  const auto receipt = streamer::packFilesToVHPak(inputs, archivePath(), &device);
  ASSERT_TRUE(receipt.ok()) << receipt.error().message;
  EXPECT_TRUE(receipt->allSHA256Verified);
  EXPECT_EQ(receipt->archivePath, archivePath().string());
  EXPECT_EQ(receipt->entryCount, 4);
  std::int64_t raw = 0;
  for (const auto& [name, bytes] : files) raw += static_cast<std::int64_t>(bytes.size());
  EXPECT_EQ(receipt->totalRawBytes, raw);
  // This total is the size of the whole file, with header and manifest, not the sum of the
  // compressed streams. The comparison with the raw size below therefore includes that overhead.
  EXPECT_EQ(receipt->totalCompressedBytes,
            static_cast<std::int64_t>(std::filesystem::file_size(archivePath())));
  EXPECT_LT(receipt->totalCompressedBytes, raw) << "mesh-like bytes must really compress";

  for (const auto& [name, bytes] : files) {
    const auto extracted = streamer::extractEntryData(name, archivePath());
    ASSERT_TRUE(extracted.has_value()) << name;
    EXPECT_EQ(*extracted, bytes) << name;
  }

  // The layout a reader relies on: manifest fields, consecutive streams that end the file, each
  // one a plain LZFSE stream of its file.
  const auto archive = readArchive(archivePath());
  const auto& manifest = archive.view.manifest;
  EXPECT_EQ(manifest.magic, "VHAK");
  EXPECT_EQ(manifest.version, 1165);
  EXPECT_EQ(manifest.compressionAlgorithm, "LZFSE");
  ASSERT_EQ(manifest.entries.size(), files.size());
  // Follows where the next stream must begin. Offsets count from the start of the payload, not of
  // the file, so the first is 0 and each later one is the sum of the compressed sizes before it.
  std::int64_t offset = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& entry = manifest.entries[i];
    EXPECT_EQ(entry.name, files[i].first);
    EXPECT_EQ(entry.uncompressedBytes, static_cast<std::int64_t>(files[i].second.size()));
    EXPECT_EQ(entry.payloadOffset, offset);
    EXPECT_EQ(entry.sha256Hex, platform::sha256Hex(files[i].second));
    const auto stream = vhpakEntryStream(archive.bytes, archive.view.payloadStart, entry);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(platform::lzfse::decode(*stream, entry.uncompressedBytes).value(), files[i].second);
    offset += entry.compressedBytes;
  }
  // The last stream ends exactly at the end of the file, with no padding or trailer after it.
  EXPECT_EQ(archive.view.payloadStart + static_cast<std::uint64_t>(offset), archive.bytes.size());
  // The manifest text starts at byte 8, after four magic bytes and a four-byte length, and runs up
  // to the payload.
  const std::string_view text(reinterpret_cast<const char*>(archive.bytes.data()) + 8,
                              archive.view.payloadStart - 8);
  EXPECT_TRUE(text.starts_with(R"({"magic":"VHAK","version":1165,"compressionAlgorithm":"LZFSE","entries":[)"
                               R"({"name":"Die_CarvedCombat_V1.vhmesh","uncompressedBytes":)"))
      << text;
}

TEST_F(VHPakStreamerTest, PacksTheIndependentLzfseVectorsLosslessly) {
  const auto vectors = archive_test::testdataFolder() / "lzfse";
  if (!std::filesystem::is_directory(vectors)) GTEST_SKIP() << "no test vectors at " << vectors;
  std::vector<std::filesystem::path> inputs;
  for (const auto& item : std::filesystem::directory_iterator(vectors)) {
    // Packing leaves out empty files, so an empty vector would make the entry count below disagree
    // with the inputs.
    if (item.path().extension() == ".bin" && item.file_size() > 0) inputs.push_back(item.path());
  }
  // Directory iteration has no defined order; sorting makes the archive the same from run to run.
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty());

  const auto receipt = streamer::packFilesToVHPak(inputs, archivePath(), nullptr);
  ASSERT_TRUE(receipt.ok());
  EXPECT_TRUE(receipt->allSHA256Verified);
  EXPECT_EQ(receipt->entryCount, static_cast<std::int64_t>(inputs.size()));
  for (const auto& input : inputs) {
    // Compares an optional with plain bytes. A failed extraction is an empty optional, which
    // equals no byte vector, so it fails here without a separate check.
    EXPECT_EQ(streamer::extractEntryData(input.filename().string(), archivePath()),
              archive_test::readFile(input))
        << input;
  }
}

TEST_F(VHPakStreamerTest, ReadsEntriesMadeByTheReferenceEncoder) {
  // An archive whose streams come from the independent encoder, as the system library writes them.
  const auto vectors = archive_test::testdataFolder() / "lzfse";
  if (!std::filesystem::is_directory(vectors)) GTEST_SKIP() << "no test vectors at " << vectors;
  KezVHPakManifestV1085 manifest{"VHAK", 1165, "LZFSE", {}};
  Bytes payload;
  std::vector<std::pair<std::string, Bytes>> expected;
  for (const char* stem : {"text-12k", "mesh-floats-100k", "two-blocks", "handmade-v1", "short-text"}) {
    const auto raw = archive_test::readFile(vectors / (std::string(stem) + ".bin"));
    const auto stream = archive_test::readFile(vectors / (std::string(stem) + ".lzfse"));
    if (raw.empty() || stream.empty()) GTEST_SKIP() << "vector " << stem << " missing";
    // The entry must be added before its stream is appended: the payload size at this moment is
    // the offset where the stream will begin. The digest is taken from the raw bytes, not from the
    // stream.
    manifest.entries.push_back({std::string(stem) + ".vhmesh", static_cast<std::int64_t>(raw.size()),
                                static_cast<std::int64_t>(stream.size()),
                                static_cast<std::int64_t>(payload.size()), platform::sha256Hex(raw)});
    payload.insert(payload.end(), stream.begin(), stream.end());
    expected.emplace_back(stem, raw);
  }
  archive_test::writeFile(archivePath(), assembleVHPakArchive(manifest, payload).value());
  for (const auto& [stem, raw] : expected) {
    // The entries were stored with the .vhmesh ending, so this lookup also depends on finding a
    // name by its stem.
    EXPECT_EQ(streamer::extractEntryData(stem, archivePath()), raw) << stem;
  }
}

TEST_F(VHPakStreamerTest, EmptyListWritesAnArchiveWithNoEntries) {
  const auto receipt = streamer::packFilesToVHPak({}, archivePath(), nullptr);
  ASSERT_TRUE(receipt.ok());
  const std::string manifest =
      R"({"magic":"VHAK","version":1165,"compressionAlgorithm":"LZFSE","entries":[]})";
  // Builds the expected file by hand. The manifest is 75 bytes long, which fits the low byte of
  // the little-endian length and leaves the other three at zero; with the magic the file comes to
  // 83 bytes.
  Bytes expected = textBytes("VHAK");
  expected.push_back(static_cast<std::uint8_t>(manifest.size()));
  expected.insert(expected.end(), {0, 0, 0});
  expected.insert(expected.end(), manifest.begin(), manifest.end());
  EXPECT_EQ(archive_test::readFile(archivePath()), expected);

  EXPECT_EQ(receipt->entryCount, 0);
  EXPECT_EQ(receipt->totalRawBytes, 0);
  EXPECT_EQ(receipt->totalCompressedBytes, static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(receipt->compressionSavingsPct, 0);
  // With no entries nothing was verified, so the flag is false although the pack succeeded. A
  // caller must not take false alone as a failed pack.
  EXPECT_FALSE(receipt->allSHA256Verified);
  EXPECT_FALSE(streamer::extractEntryData("anything", archivePath()).has_value());
}

TEST_F(VHPakStreamerTest, LeavesOutUnreadableAndEmptyFiles) {
  auto inputs = writeInputs({{"a.vhmesh", archive_test::meshLikeBytes(50, 3)},
                             {"empty.vhmesh", {}},
                             {"b.vhmesh", archive_test::meshLikeBytes(60, 4)}});
  // The order is now a, missing, empty, b, folder. The skipped files lie before, between and after
  // the good ones, so the check on offsets below also shows that they leave no gap.
  inputs.insert(inputs.begin() + 1, folder_ / "loose" / "missing.vhmesh");
  inputs.push_back(folder_ / "loose");  // a folder cannot be read as a file

  const auto receipt = streamer::packFilesToVHPak(inputs, archivePath(), nullptr);
  ASSERT_TRUE(receipt.ok());
  EXPECT_EQ(receipt->entryCount, 2);
  EXPECT_TRUE(receipt->allSHA256Verified);
  const auto archive = readArchive(archivePath());
  ASSERT_EQ(archive.view.manifest.entries.size(), 2u);
  EXPECT_EQ(archive.view.manifest.entries[0].name, "a.vhmesh");
  EXPECT_EQ(archive.view.manifest.entries[1].name, "b.vhmesh");
  EXPECT_EQ(archive.view.manifest.entries[1].payloadOffset, archive.view.manifest.entries[0].compressedBytes);
}

TEST_F(VHPakStreamerTest, FindsEntriesByNameOrStem) {
  const auto inputs =
      writeInputs({{"Die_CarvedCombat_V1.vhmesh", textBytes("die")}, {"notes.txt", textBytes("notes")}});
  ASSERT_TRUE(streamer::packFilesToVHPak(inputs, archivePath(), nullptr).ok());

  // A lookup matches the full stored name, or the stored name without .vhmesh. Other endings are
  // not optional, so "notes" does not find notes.txt. Matching is case-sensitive, and an empty
  // name finds nothing.
  const std::vector<std::pair<std::string, std::optional<Bytes>>> lookups = {
      {"Die_CarvedCombat_V1", textBytes("die")},
      {"Die_CarvedCombat_V1.vhmesh", textBytes("die")},
      {"notes.txt", textBytes("notes")},
      {"notes", std::nullopt},
      {"Die_CarvedCombat_V1.VHMESH", std::nullopt},
      {"die_carvedcombat_v1", std::nullopt},
      {"Die_CarvedCombat_V1.vhmesh.vhmesh", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, expected] : lookups) {
    EXPECT_EQ(streamer::extractEntryData(name, archivePath()), expected) << '"' << name << '"';
  }
}

// Entries are named by file name without the folder, so both inputs become Prop.vhmesh. A lookup
// by name can reach only the first, and the receipt counts as verified only when the two hold the
// same bytes. The pack itself succeeds either way.
TEST_F(VHPakStreamerTest, DuplicateNamesKeepBothAndExtractTheFirst) {
  for (const bool sameContent : {false, true}) {
    SCOPED_TRACE(sameContent ? "same content" : "different content");
    const Bytes first = archive_test::meshLikeBytes(30, 5);
    const Bytes second = sameContent ? first : archive_test::meshLikeBytes(31, 6);
    const auto a = folder_ / "one" / "Prop.vhmesh";
    const auto b = folder_ / "two" / "Prop.vhmesh";
    archive_test::writeFile(a, first);
    archive_test::writeFile(b, second);

    const auto receipt = streamer::packFilesToVHPak({a, b}, archivePath(), nullptr);
    ASSERT_TRUE(receipt.ok());
    EXPECT_EQ(receipt->entryCount, 2);
    EXPECT_EQ(receipt->allSHA256Verified, sameContent);
    EXPECT_EQ(streamer::extractEntryData("Prop", archivePath()), first);
  }
}

TEST_F(VHPakStreamerTest, TimedLoadReportsOnlyAReadThatHappened) {
  const auto inputs = writeInputs({{"a.vhmesh", archive_test::meshLikeBytes(500, 7)}});

  const VHPakLoadDevice device;
  const auto loaded = streamer::packFilesToVHPak(inputs, archivePath(), &device);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->mtlIOStreamBytes, loaded->totalCompressedBytes);
  // The measured latency has a lower bound, so even a read served from memory gives a finite
  // bandwidth.
  EXPECT_GE(loaded->mtlIOLatencyMs, 0.02);
  EXPECT_GT(loaded->mtlIOBandwidthMBps, 0);

  // No device, or a device that cannot make a buffer for the archive: no read, nothing streamed.
  const VHPakLoadDevice tinyDevice{1024};
  // The cast gives both list elements the same pointer type; a bare nullptr next to &tinyDevice
  // would leave the type of the list undeducible.
  for (const VHPakLoadDevice* noLoad : {static_cast<const VHPakLoadDevice*>(nullptr), &tinyDevice}) {
    const auto receipt = streamer::packFilesToVHPak(inputs, archivePath(), noLoad);
    ASSERT_TRUE(receipt.ok());
    EXPECT_TRUE(receipt->allSHA256Verified);
    EXPECT_EQ(receipt->mtlIOStreamBytes, 0);
    EXPECT_EQ(receipt->mtlIOLatencyMs, 0);
    EXPECT_EQ(receipt->mtlIOBandwidthMBps, 0);
  }
}

TEST(VHPakLoadDevice, ReadsTheRequestedRangeOrReportsNoLoad) {
  TempFolder folder;
  archive_test::writeFile(folder / "file.bin", Bytes(10000, 7));
  const VHPakLoadDevice device;

  // Two outcomes have to be kept apart. An empty result means that no read took place, while a
  // result with zero streamed bytes means that a read ran but did not fill the requested range.
  const auto whole = timeVHPakLoad(device, folder / "file.bin", 10000);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->streamedBytes, 10000u);
  EXPECT_GE(whole->latencyMs, 0.02);

  // A file shorter than the range is read, but not completely: nothing counts as streamed.
  const auto beyond = timeVHPakLoad(device, folder / "file.bin", 10001);
  ASSERT_TRUE(beyond.has_value());
  EXPECT_EQ(beyond->streamedBytes, 0u);

  EXPECT_FALSE(timeVHPakLoad(device, folder / "missing.bin", 10).has_value());
  // The destination is at least 4096 bytes, so even a small read needs a device that allows it.
  EXPECT_FALSE(timeVHPakLoad(VHPakLoadDevice{4095}, folder / "file.bin", 10).has_value());
  // The limit is inclusive: a device that allows exactly 4096 bytes can serve the read, one that
  // allows 4095 cannot.
  EXPECT_TRUE(timeVHPakLoad(VHPakLoadDevice{4096}, folder / "file.bin", 10).has_value());
}

TEST_F(VHPakStreamerTest, RewritesAnExistingArchiveAtomically) {
  ASSERT_TRUE(
      streamer::packFilesToVHPak(writeInputs({{"a.vhmesh", textBytes("old")}}), archivePath(), nullptr).ok());
  ASSERT_TRUE(
      streamer::packFilesToVHPak(writeInputs({{"a.vhmesh", textBytes("new one")}}), archivePath(), nullptr)
          .ok());
  EXPECT_EQ(streamer::extractEntryData("a", archivePath()), textBytes("new one"));
  std::vector<std::string> names;
  // Lists the whole folder instead of looking for one known temporary name, so a leftover file is
  // noticed whatever it is called.
  for (const auto& item : std::filesystem::directory_iterator(archivePath().parent_path())) {
    names.push_back(item.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"gloamhold_dungeon_vault.vhpak"})
      << "no temporary file stays behind";
}

// A way to make packing fail, with the error domain expected from it. The setup runs after one
// valid input has been written, so the failure comes from what the setup adds and not from an
// empty list.
struct PackFailureCase {
  const char* what;
  // Prepares the folder and returns the archive path to pack to.
  std::function<std::filesystem::path(const TempFolder&)> setUp;
  const char* domain;
};

void PrintTo(const PackFailureCase& c, std::ostream* os) { *os << c.what; }

class VHPakPackFailure : public testing::TestWithParam<PackFailureCase> {};

TEST_P(VHPakPackFailure, PassesThePlatformErrorOnAndWritesNothing) {
  TempFolder folder;
  const auto input = folder / "in" / "a.vhmesh";
  archive_test::writeFile(input, "mesh");
  const auto archive = GetParam().setUp(folder);
  std::vector<std::filesystem::path> inputs;
  // The inputs are listed only after the setup has run, because a case may add a file of its own
  // to this folder.
  for (const auto& item : std::filesystem::directory_iterator(folder / "in")) inputs.push_back(item.path());

  const auto receipt = streamer::packFilesToVHPak(inputs, archive, nullptr);
  ASSERT_FALSE(receipt.ok()) << GetParam().what;
  EXPECT_EQ(receipt.error().domain, GetParam().domain);
  // Asks for a regular file, not for mere existence, since in one case a folder already stands at
  // the archive path.
  EXPECT_FALSE(std::filesystem::is_regular_file(archive));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VHPakPackFailure,
    testing::Values(PackFailureCase{"folder blocked by a file",
                                    [](const TempFolder& f) {
                                      // A regular file takes the place of a parent folder, so the
                                      // folders below it cannot be created.
                                      archive_test::writeFile(f / "blocked", "not a folder");
                                      return f / "blocked" / "sub" / "a.vhpak";
                                    },
                                    "files"},
                    PackFailureCase{"archive path is a folder",
                                    [](const TempFolder& f) {
                                      // The inner folder keeps the target from being empty, so a
                                      // plain remove could not clear the way for the archive
                                      // either.
                                      std::filesystem::create_directories(f / "out" / "a.vhpak" / "inside");
                                      return f / "out" / "a.vhpak";
                                    },
                                    "files"},
                    PackFailureCase{"manifest cannot be encoded",
                                    [](const TempFolder& f) {
                                      // A file name that is not UTF-8 has no JSON form.
                                      archive_test::writeFile(f / "in" / "bad\xff.vhmesh", "mesh");
                                      // This path is usable, so the "json" domain shows that the
                                      // bad file name stopped the pack, not the file system.
                                      return f / "out" / "a.vhpak";
                                    },
                                    "json"}),
    [](const testing::TestParamInfo<PackFailureCase>& info) { return testName(info.param.what); });

// A packed archive of two entries, and the means to damage it.
class DamagedVHPak : public VHPakStreamerTest {
 public:
  // Writes the archive again with a changed manifest and the original payload.
  void rewriteManifest(const std::function<void(KezVHPakManifestV1085&)>& change) {
    // Starts from the intact manifest kept in memory, not from the file on disk, so repeated calls
    // do not add up their damage. Reassembling writes a correct length for the changed manifest,
    // and the offsets stay valid because they count from the payload start, wherever that moves.
    auto manifest = archive_.view.manifest;
    change(manifest);
    const Bytes payload(archive_.bytes.begin() + static_cast<std::ptrdiff_t>(archive_.view.payloadStart),
                        archive_.bytes.end());
    archive_test::writeFile(archivePath(), assembleVHPakArchive(manifest, payload).value());
  }

  void changeEntry(std::size_t k, const std::function<void(KezVHPakEntryV1085&)>& change) {
    rewriteManifest([&](KezVHPakManifestV1085& manifest) { change(manifest.entries.at(k)); });
  }

  // Changes the raw file without repairing anything: if an edit shifts or cuts the bytes, the
  // stored length and offsets stay as they were. Use this for damage to the header, the manifest
  // text or the streams, and changeEntry for well-formed manifests with wrong values.
  void rewriteBytes(const std::function<void(Bytes&)>& change) {
    auto bytes = archive_.bytes;
    change(bytes);
    archive_test::writeFile(archivePath(), bytes);
  }

 protected:
  // Keeps the original contents and the intact archive in members. Nothing writes to them
  // afterwards, which is what lets every damage step begin from the same bytes.
  void SetUp() override {
    first_ = archive_test::meshLikeBytes(2000, 8);
    second_ = textBytes("A short second entry, stored after the first one.");
    const auto inputs = writeInputs({{"first.vhmesh", first_}, {"second.vhmesh", second_}});
    ASSERT_TRUE(streamer::packFilesToVHPak(inputs, archivePath(), nullptr).ok());
    archive_ = readArchive(archivePath());
    ASSERT_EQ(archive_.view.manifest.entries.size(), 2u);
  }

  // Which of the two entries still extract; whatever does extract must be its own bytes.
  std::pair<bool, bool> survivors() const {
    // The expectations accept a missing entry but never wrong bytes, so each damage test also
    // checks that no altered content is handed out.
    const auto a = streamer::extractEntryData("first", archivePath());
    const auto b = streamer::extractEntryData("second", archivePath());
    EXPECT_TRUE(!a || *a == first_);
    EXPECT_TRUE(!b || *b == second_);
    return {a.has_value(), b.has_value()};
  }

  Bytes first_;
  Bytes second_;
  ArchiveOnDisk archive_;
};

TEST_F(DamagedVHPak, AFlippedPayloadByteFailsOnlyItsEntry) {
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& entry = archive_.view.manifest.entries[k];
    const std::uint64_t start = archive_.view.payloadStart + static_cast<std::uint64_t>(entry.payloadOffset);
    const std::uint64_t size = static_cast<std::uint64_t>(entry.compressedBytes);
    // Covers both ends and the middle of each stream. LZFSE streams end with a four-byte marker,
    // so size - 1 falls inside it and size - 5 is the last byte before it. One flipped bit must be
    // caught there too, by the decoder or by the digest.
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{5}, size / 2, size - 5, size - 1}) {
      SCOPED_TRACE("entry " + std::to_string(k) + ", stream byte " + std::to_string(at));
      rewriteBytes([&](Bytes& bytes) { bytes[start + at] ^= 0x20; });
      // For entry 0 the expected pair is (false, true), for entry 1 (true, false): damage in one
      // stream must not reach the other.
      EXPECT_EQ(survivors(), std::make_pair(k != 0, k != 1));
    }
  }
}

// The damage is applied to an archive that the fixture has just packed, and the two flags tell
// which entries must still extract. The description also becomes the test name.
struct DamageCase {
  const char* what;
  std::function<void(DamagedVHPak&)> damage;
  bool firstSurvives;
  bool secondSurvives;
};

// The base already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DamagedVHPakCases : public DamagedVHPak, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedVHPakCases, ReturnNothingWhereTheArchiveIsDamaged) {
  GetParam().damage(*this);
  EXPECT_EQ(survivors(), std::make_pair(GetParam().firstSurvives, GetParam().secondSurvives));
}

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Writes the length little-endian into bytes 4 to 7, right after the magic: 300 becomes 0x2c,
// 0x01, 0, 0. The buffer must hold at least eight bytes.
void setManifestLength(Bytes& bytes, std::uint32_t length) {
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

// Damage to the header or to the manifest's form loses both entries, since neither can be located
// any more. A wrong value in one entry of a readable manifest loses only that entry. The intact
// row guards the others: without it, an extraction that always failed would satisfy the rows
// expecting nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedVHPakCases,
    testing::Values(
        DamageCase{"intact", [](DamagedVHPak&) {}, true, true},
        DamageCase{"eleven bytes", [](DamagedVHPak& t) { t.rewriteBytes([](Bytes& b) { b.resize(11); }); },
                   false, false},
        DamageCase{"other magic", [](DamagedVHPak& t) { t.rewriteBytes([](Bytes& b) { b[3] = 'Q'; }); },
                   false, false},
        DamageCase{"manifest length one past the end",
                   [](DamagedVHPak& t) {
                     // The longest length that fits is the file size minus the 8 header bytes, so
                     // size - 7 is the smallest one that does not.
                     t.rewriteBytes(
                         [](Bytes& b) { setManifestLength(b, static_cast<std::uint32_t>(b.size() - 7)); });
                   },
                   false, false},
        DamageCase{"manifest length at its largest",
                   [](DamagedVHPak& t) {
                     // Adding the 8 header bytes to 4294967295 in 32 bits would wrap to 7, which
                     // looks like a position inside the file. The bounds check has to be made in a
                     // wider type.
                     t.rewriteBytes(
                         [](Bytes& b) { setManifestLength(b, std::numeric_limits<std::uint32_t>::max()); });
                   },
                   false, false},
        DamageCase{"file cut inside the manifest",
                   [](DamagedVHPak& t) { t.rewriteBytes([](Bytes& b) { b.resize(40); }); }, false, false},
        DamageCase{"file cut inside the last stream",
                   [](DamagedVHPak& t) { t.rewriteBytes([](Bytes& b) { b.pop_back(); }); }, true, false},
        DamageCase{"manifest not JSON", [](DamagedVHPak& t) { t.rewriteBytes([](Bytes& b) { b[8] = '['; }); },
                   false, false},
        DamageCase{"manifest missing a digest",
                   [](DamagedVHPak& t) {
                     // One entry the manifest decoder refuses makes the whole archive unreadable.
                     t.rewriteBytes([](Bytes& b) {
                       const std::string_view key = "\"sha256Hex\"";
                       const auto at = std::search(b.begin(), b.end(), key.begin(), key.end());
                       ASSERT_NE(at, b.end());
                       // Turns the first entry's key into "sXa256Hex". The length stays the same,
                       // so the header is still right and the text still valid JSON; only the
                       // required key is gone.
                       at[2] = 'X';
                     });
                   },
                   false, false},
        DamageCase{"offset at the 64-bit limit",
                   [](DamagedVHPak& t) { t.changeEntry(0, [](auto& e) { e.payloadOffset = kInt64Max; }); },
                   false, true},
        DamageCase{"negative offset",
                   [](DamagedVHPak& t) { t.changeEntry(1, [](auto& e) { e.payloadOffset = -1; }); }, true,
                   false},
        DamageCase{"compressed size at the 64-bit limit",
                   [](DamagedVHPak& t) { t.changeEntry(0, [](auto& e) { e.compressedBytes = kInt64Max; }); },
                   false, true},
        DamageCase{"negative compressed size",
                   [](DamagedVHPak& t) { t.changeEntry(0, [](auto& e) { e.compressedBytes = -5; }); }, false,
                   true},
        DamageCase{"stream one byte past the end",
                   [](DamagedVHPak& t) { t.changeEntry(1, [](auto& e) { e.compressedBytes += 1; }); }, true,
                   false},
        DamageCase{"offset plus size wrapping around",
                   [](DamagedVHPak& t) {
                     // As unsigned 64-bit values the two add up to 2^64 - 2, and adding the
                     // payload start wraps that to two bytes before the payload. A check that only
                     // compares the sum with the file size would accept it.
                     t.changeEntry(1, [](auto& e) {
                       e.payloadOffset = kInt64Max;
                       e.compressedBytes = kInt64Max;
                     });
                   },
                   true, false},
        DamageCase{"part of the other entry's stream",
                   [](DamagedVHPak& t) {
                     // The range lies inside the file, so the bounds check has no reason to refuse
                     // it. Five bytes are only the beginning of the other stream, and it is left
                     // to decoding and the digest to reject them.
                     t.changeEntry(1, [](auto& e) {
                       e.payloadOffset = 0;
                       e.compressedBytes = 5;
                     });
                   },
                   true, false},
        DamageCase{"uncompressed size one short",
                   [](DamagedVHPak& t) { t.changeEntry(0, [](auto& e) { e.uncompressedBytes -= 1; }); },
                   false, true},
        DamageCase{"uncompressed size one over",
                   [](DamagedVHPak& t) { t.changeEntry(0, [](auto& e) { e.uncompressedBytes += 1; }); },
                   false, true},
        DamageCase{
            "uncompressed size at the 64-bit limit",
            [](DamagedVHPak& t) { t.changeEntry(0, [](auto& e) { e.uncompressedBytes = kInt64Max; }); },
            false, true},
        DamageCase{"uncompressed size just above the cap",
                   [](DamagedVHPak& t) {
                     // The smallest declared size over the cap. The constant is cast to a signed
                     // 64-bit value before 1 is added, to match the type of the field.
                     t.changeEntry(1, [](auto& e) {
                       e.uncompressedBytes = static_cast<std::int64_t>(ArchiveSettings::kMaxEntryBytes) + 1;
                     });
                   },
                   true, false},
        DamageCase{"uncompressed size zero",
                   [](DamagedVHPak& t) { t.changeEntry(1, [](auto& e) { e.uncompressedBytes = 0; }); }, true,
                   false},
        DamageCase{"negative uncompressed size",
                   [](DamagedVHPak& t) { t.changeEntry(1, [](auto& e) { e.uncompressedBytes = -1; }); }, true,
                   false},
        DamageCase{"digest in uppercase",
                   [](DamagedVHPak& t) {
                     // Digests are compared as text in lowercase, so the same hash in capitals
                     // does not match. The row relies on the digest of the first entry containing
                     // at least one letter.
                     t.changeEntry(0, [](auto& e) {
                       std::transform(e.sha256Hex.begin(), e.sha256Hex.end(), e.sha256Hex.begin(),
                                      [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                     });
                   },
                   false, true},
        DamageCase{"digest of other bytes",
                   [](DamagedVHPak& t) {
                     // A well-formed digest of different bytes: the stream still decodes to its
                     // declared size, so only the comparison of digests can refuse the entry.
                     t.changeEntry(1,
                                   [](auto& e) { e.sha256Hex = platform::sha256Hex(std::string_view("x")); });
                   },
                   true, false}),
    [](const testing::TestParamInfo<DamageCase>& info) { return testName(info.param.what); });

TEST(VHPakLayout, RefusesADeclaredSizeAboveTheCallersCapBeforeDecoding) {
  const Bytes raw(5000, 0);
  const Bytes stream = platform::lzfse::encode(raw);
  // Everything in this entry is true, so the refusal below can come only from the cap. A run of
  // zeros compresses to far fewer bytes than it holds, so the stream's size gives no hint of the
  // memory that decoding takes; the declared size has to be checked.
  const KezVHPakEntryV1085 entry{"zeros", 5000, static_cast<std::int64_t>(stream.size()), 0,
                                 platform::sha256Hex(raw)};
  const auto archive =
      assembleVHPakArchive(KezVHPakManifestV1085{"VHAK", 1165, "LZFSE", {entry}}, stream).value();
  const auto view = readVHPakArchive(archive).value();
  // The cap is inclusive: 5000 bytes pass a cap of 5000 and are refused at 4999.
  EXPECT_EQ(extractVerifiedVHPakEntry(archive, view.payloadStart, entry, 5000), raw);
  EXPECT_FALSE(extractVerifiedVHPakEntry(archive, view.payloadStart, entry, 4999).has_value());
}

}  // namespace
