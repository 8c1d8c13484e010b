/*
 * Exercises PNG encoding and decoding in memory, reading and writing through files, and reading
 * the header alone. Good files come from the encoder; bad ones are mostly made by patching or
 * extending its output, with the helpers here rebuilding lengths and checksums so that a file is
 * wrong only in the intended place. Failures are expected as error results, in several cases with
 * a particular code. Tests that touch the disk work in a folder of their own and remove it at the
 * end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <sys/stat.h>

#include "platform/canvas/Png.h"

using platform::canvas::Bitmap;
using platform::canvas::Color;

namespace {

// The process id in the name keeps runs at the same time apart, and remove_all first clears
// whatever an earlier process with the same id left behind.
std::filesystem::path freshFolder(const std::string& name) {
  auto dir =
      std::filesystem::temp_directory_path() / ("gloam-png-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The CRC-32 that PNG uses, worked bit by bit: the register starts as all ones and is complemented
// at the end. 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the
// polynomial is mixed in without a branch.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Stores the most significant byte first, as PNG does: 100000 is 0x000186A0 and becomes 00 01 86
// A0. The vector must already hold the four bytes from at on, since nothing is resized here.
void putBE32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

TEST(Png, RoundTripKeepsStraightColoursOfEveryAlpha) {
  struct Case {
    Color color;
  };
  const Case cases[] = {{Color::rgb8(255, 0, 0)},
                        {Color::rgb8(10, 200, 30, 1.0)},
                        {Color::rgb8(255, 255, 255, 0.5)},
                        {Color::rgb8(0, 0, 0, 0)},
                        {Color::rgb8(12, 34, 56, 1.0)}};
  // Each case fills one column, so pixel (2, 1), read back below, is the half-transparent white.
  Bitmap bitmap(5, 3);
  for (int i = 0; i < 5; ++i) {
    for (int y = 0; y < 3; ++y) bitmap.setPixel(i, y, cases[i].color);
  }
  auto encoded = platform::canvas::encodePng(bitmap);
  ASSERT_TRUE(encoded.ok()) << encoded.error().message;
  auto decoded = platform::canvas::decodePng(encoded.value());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  ASSERT_EQ(decoded.value().width(), 5);
  ASSERT_EQ(decoded.value().height(), 3);
  // This form of std::equal reads as many bytes from the second range as the first has, so the
  // sizes are asserted before it.
  EXPECT_TRUE(std::equal(bitmap.bytes().begin(), bitmap.bytes().end(), decoded.value().bytes().begin()));
  const Color half = decoded.value().pixel(2, 1);
  // Half has no exact eight-bit value: 127/255 is about 0.498 and 128/255 about 0.502, both inside
  // the tolerance.
  EXPECT_NEAR(half.alpha, 0.5, 0.01);
  EXPECT_NEAR(half.red, 1.0, 0.01);
}

TEST(Png, WritesAndReadsAFile) {
  const auto dir = freshFolder("file");
  Bitmap bitmap(17, 9);
  bitmap.fill(Color::rgb8(40, 80, 120));
  ASSERT_TRUE(platform::canvas::writePng(dir / "a.png", bitmap).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "a.png.partial"));
  auto read = platform::canvas::readPng(dir / "a.png");
  ASSERT_TRUE(read.ok());
  // (16, 8) is the last pixel of a 17 x 9 image, so a file cut short would show here.
  EXPECT_EQ(read.value().pixel(16, 8), bitmap.pixel(16, 8));
  EXPECT_FALSE(platform::canvas::readPng(dir / "missing.png").ok());
  // A FIFO in the image's place is refused at once rather than waited on.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so an
  // ordinary open would hang the test.
  auto fifo = platform::canvas::readPng(dir / "fifo.png");
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().code, static_cast<int>(platform::canvas::PngError::unreadable));
  std::filesystem::remove_all(dir);
}

TEST(Png, RefusesBadInputWithAClearError) {
  Bitmap bitmap(4, 4);
  bitmap.fill(Color::white());
  const std::vector<std::uint8_t> good = platform::canvas::encodePng(bitmap).value();

  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<std::uint8_t> garbage(64, 0xAB);
  // A well-formed header that claims a 100000 x 100000 image: refused before pixels are allocated.
  std::vector<std::uint8_t> huge = good;
  // The width is at offset 16, after 8 signature bytes, 4 of length and 4 of type, and the height
  // follows at 20. The checksum at 29 covers the type and 13 data bytes, 17 in all from offset 12;
  // it is recomputed so that the size is refused and not a bad checksum.
  putBE32(huge, 16, 100000);
  putBE32(huge, 20, 100000);
  putBE32(huge, 29, crc32(huge.data() + 12, 17));

  const std::vector<std::uint8_t>* cases[] = {&truncated, &garbage, &huge};
  for (const auto* bytes : cases) {
    auto result = platform::canvas::decodePng(*bytes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, "png");
    EXPECT_FALSE(result.error().message.empty());
  }
  EXPECT_EQ(platform::canvas::decodePng(huge).error().code,
            static_cast<int>(platform::canvas::PngError::tooLarge));
  EXPECT_FALSE(platform::canvas::decodePng({}).ok());
}

// A chunk: length, type, data and its CRC.
std::vector<std::uint8_t> chunk(const char* type, const std::vector<std::uint8_t>& data,
                                std::optional<std::uint32_t> claimedLength = std::nullopt) {
  std::vector<std::uint8_t> out(4);
  // A claimed length replaces only the number written here; the data that follows keeps its real
  // size, which is how a chunk can promise more than it holds.
  putBE32(out, 0, claimedLength.value_or(static_cast<std::uint32_t>(data.size())));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  out.resize(out.size() + 4);
  // The checksum leaves out the length field, so it starts at offset 4 and spans type and data: 44
  // bytes for 40 bytes of data. It therefore stays correct when the length is a false one.
  putBE32(out, out.size() - 4, crc32(out.data() + 4, 4 + data.size()));
  return out;
}

TEST(Png, AncillaryChunksAreNeverAllocatedOrInflated) {
  Bitmap bitmap(4, 4);
  bitmap.fill(Color::rgb8(200, 100, 50));
  const std::vector<std::uint8_t> good = platform::canvas::encodePng(bitmap).value();
  // 33 is the 8-byte signature plus IHDR's 4 of length, 4 of type, 13 of data and 4 of checksum. A
  // chunk inserted here stands before the pixel data, where iCCP has to be.
  const auto afterHeader = good.begin() + 33;  // signature and IHDR
  const auto withChunk = [&](const std::vector<std::uint8_t>& extra) {
    std::vector<std::uint8_t> png(good.begin(), afterHeader);
    png.insert(png.end(), extra.begin(), extra.end());
    png.insert(png.end(), afterHeader, good.end());
    return png;
  };
  // Text and a profile beside the pixels change nothing.
  const std::vector<std::uint8_t> text(40, 'a');
  auto decoded = platform::canvas::decodePng(withChunk(chunk("tEXt", text)));
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value().pixel(3, 3), bitmap.pixel(3, 3));
  // Forty letters are no valid profile, so decoding can succeed only if the chunk's content does
  // not matter.
  ASSERT_TRUE(platform::canvas::decodePng(withChunk(chunk("iCCP", text))).ok());

  // A chunk that claims more bytes than the file holds is refused, not allocated: the fuzzer's
  // 139-byte file whose zTXt chunk claims 2 GB, and one made here.
  const std::filesystem::path found = std::filesystem::path(GLOAM_SOURCE_DIR) / "tests/platform/canvas/data";
  std::ifstream in(found / "ztxt-claims-2gb.png", std::ios::binary);
  const std::vector<std::uint8_t> fuzzed((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  // A file that could not be opened would read as zero bytes and be refused as well, so the size
  // proves that the real sample is under test.
  ASSERT_EQ(fuzzed.size(), 139u);
  // 0x7FFFFFF0 is within PNG's limit of 2^31 - 1 for a chunk length, so that limit alone does not
  // refuse it. 0xFFFFFFFF is beyond the limit, and sits in an IDAT, which a decoder cannot skip as
  // ancillary.
  for (const auto& bytes :
       {fuzzed, withChunk(chunk("zTXt", text, 0x7FFFFFF0u)), withChunk(chunk("IDAT", text, 0xFFFFFFFFu))}) {
    auto refused = platform::canvas::decodePng(bytes);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, static_cast<int>(platform::canvas::PngError::unreadable));
  }
}

TEST(Png, EmptyBitmapIsNotEncoded) {
  EXPECT_FALSE(platform::canvas::encodePng(Bitmap()).ok());
  // A zero or oversized side gives an empty bitmap instead of an error, so callers have to ask
  // empty().
  EXPECT_TRUE(Bitmap(0, 5).empty());
  EXPECT_TRUE(Bitmap(Bitmap::kMaxSide + 1, 1).empty());
}

TEST(Png, OpaqueEncodingHasNoAlphaChannelAndKeepsTheStoredColours) {
  Bitmap bitmap(3, 2);
  bitmap.setPixel(0, 0, Color::rgb8(10, 15, 20));
  bitmap.setPixel(1, 0, Color::rgb8(255, 0, 128));
  bitmap.setPixel(2, 1, Color::rgb8(1, 2, 3));
  auto encoded = platform::canvas::encodeOpaquePng(bitmap);
  ASSERT_TRUE(encoded);
  // The two header bytes below are read by index, so the length must be known first; they follow
  // the width at 16 and the height at 20.
  ASSERT_GT(encoded.value().size(), 26u);
  EXPECT_EQ(encoded.value()[24], 8);  // bit depth
  EXPECT_EQ(encoded.value()[25], 2);  // colour type RGB
  auto decoded = platform::canvas::decodePng(encoded.value());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixel(0, 0), Color::rgb8(10, 15, 20));
  EXPECT_EQ(decoded->pixel(1, 0), Color::rgb8(255, 0, 128));
  EXPECT_EQ(decoded->pixel(2, 1), Color::rgb8(1, 2, 3));
  // A transparent pixel loses its alpha: it reads back as opaque black (its stored colour).
  EXPECT_EQ(decoded->pixel(0, 1), Color::rgb8(0, 0, 0));
  EXPECT_FALSE(platform::canvas::encodeOpaquePng(Bitmap()));
}

TEST(Png, HeaderTellsWhetherAFileCarriesAlpha) {
  const auto dir = freshFolder("header");
  Bitmap bitmap(5, 4);
  bitmap.fill(Color::rgb8(40, 50, 60));
  auto opaque = platform::canvas::encodeOpaquePng(bitmap);
  ASSERT_TRUE(opaque);
  {
    std::ofstream out(dir / "opaque.png", std::ios::binary);
    out.write(reinterpret_cast<const char*>(opaque.value().data()), std::streamsize(opaque.value().size()));
  }
  ASSERT_TRUE(platform::canvas::writePng(dir / "rgba.png", bitmap).ok());
  {
    std::ofstream out(dir / "broken.png", std::ios::binary);
    // The hex escape ends at 89 because P is no hex digit, so the file begins with the first four
    // signature bytes and then departs from them.
    out << "\x89PNG not really";
  }

  auto opaqueHeader = platform::canvas::readPngHeader(dir / "opaque.png");
  ASSERT_TRUE(opaqueHeader.ok()) << opaqueHeader.error().message;
  EXPECT_EQ(opaqueHeader->width, 5);
  EXPECT_EQ(opaqueHeader->height, 4);
  EXPECT_FALSE(opaqueHeader->hasAlpha);
  auto rgbaHeader = platform::canvas::readPngHeader(dir / "rgba.png");
  ASSERT_TRUE(rgbaHeader.ok());
  // Every pixel is opaque, yet writePng stores an alpha channel: the flag describes the file's
  // format, not whether anything is transparent.
  EXPECT_TRUE(rgbaHeader->hasAlpha);
  EXPECT_FALSE(platform::canvas::readPngHeader(dir / "broken.png").ok());
  EXPECT_FALSE(platform::canvas::readPngHeader(dir / "missing.png").ok());
  // Neither a FIFO nor a chunk claiming more than the file holds holds the reader up.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  EXPECT_FALSE(platform::canvas::readPngHeader(dir / "fifo.png").ok());
  EXPECT_FALSE(platform::canvas::readPngHeader(std::filesystem::path(GLOAM_SOURCE_DIR) /
                                               "tests/platform/canvas/data/ztxt-claims-2gb.png")
                   .ok());
  std::filesystem::remove_all(dir);
}
