#include "assetio/image/RasterImage.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assetio/image/ImageTestSupport.h"
#include "platform/foundation/Files.h"
#include "support/TempFolder.h"

namespace {

using image_test::makeImage;
using Rgba = std::array<std::uint8_t, 4>;

// A size and the verdict expected of the constructor. Sides from 1 to 16384 are taken; zero,
// negative and larger ones must give an empty image.
struct SideCase {
  int width;
  int height;
  bool valid;
};

void PrintTo(const SideCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class RasterImageSides : public testing::TestWithParam<SideCase> {};

TEST_P(RasterImageSides, OutOfRangeSidesGiveAnEmptyImage) {
  const SideCase c = GetParam();
  // The constructor has no return value to report a refused size with, so empty() is the signal
  // that callers have to test.
  const RasterImage image(c.width, c.height, RasterPixelFormat::rgba8, RasterAlpha::straight);
  EXPECT_EQ(image.empty(), !c.valid);
  if (c.valid) {
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
    // An image made from a size alone has tight rows: 3 by 2 gives 12 bytes per row and 24 bytes
    // in all. The width is widened before the multiplication so that the expected value is
    // computed in 64 bits.
    EXPECT_EQ(image.bytesPerRow(), std::int64_t{c.width} * 4);
    EXPECT_EQ(image.bytes().size(), static_cast<std::size_t>(c.width) * c.height * 4);
  } else {
    // A refused size is not kept in part: 5 by 0 has to report width 0, not 5.
    EXPECT_EQ(image.width(), 0);
    EXPECT_TRUE(image.bytes().empty());
  }
}

// 16384 and 16385 sit on either side of the limit, and each side is put out of range on its own,
// so a check that looks at only one of them fails here.
INSTANTIATE_TEST_SUITE_P(Table, RasterImageSides,
                         testing::Values(SideCase{1, 1, true}, SideCase{3, 2, true}, SideCase{16384, 1, true},
                                         SideCase{0, 5, false}, SideCase{5, 0, false}, SideCase{-1, 3, false},
                                         SideCase{16385, 1, false}, SideCase{1, 16385, false}));

// A caller's buffer is accepted when the stride covers a row of width * 4 bytes and the length
// reaches (height - 1) * stride + width * 4. The last row needs no padding: 4 by 3 with stride 20
// needs 2 * 20 + 16 = 56 bytes.
struct FromBytesCase {
  const char* what;
  int width;
  int height;
  std::int64_t bytesPerRow;
  std::size_t byteCount;
  bool accepted;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const FromBytesCase& c, std::ostream* os) { *os << c.what; }

class RasterImageFromBytes : public testing::TestWithParam<FromBytesCase> {};

TEST_P(RasterImageFromBytes, ChecksStrideAndLength) {
  const FromBytesCase c = GetParam();
  // The fill value 9 plays no part; only the length of the buffer is under test.
  const auto image = RasterImage::fromBytes(c.width, c.height, c.bytesPerRow, RasterPixelFormat::bgra8,
                                            RasterAlpha::ignored, std::vector<std::uint8_t>(c.byteCount, 9));
  EXPECT_EQ(image.has_value(), c.accepted) << c.what;
}

// Some rows isolate one check. Zero width needs zero bytes, so the length sum alone would let it
// through. At width 16385 the stride is exactly 16385 * 4 = 65540 and the length fits, which
// leaves the side limit as the only ground for refusal. The stride of 2^40 asks for far more than
// the 64 bytes given, and the sum must not be cut down to a small number on the way.
INSTANTIATE_TEST_SUITE_P(Table, RasterImageFromBytes,
                         testing::Values(FromBytesCase{"tight", 4, 3, 16, 48, true},
                                         FromBytesCase{"padded, last row unpadded", 4, 3, 20, 56, true},
                                         FromBytesCase{"padded, last row padded", 4, 3, 20, 60, true},
                                         FromBytesCase{"one byte short", 4, 3, 20, 55, false},
                                         FromBytesCase{"stride below a row", 4, 3, 15, 48, false},
                                         FromBytesCase{"negative stride", 4, 3, -16, 48, false},
                                         FromBytesCase{"absurd stride", 1, 2, std::int64_t{1} << 40, 64,
                                                       false},
                                         FromBytesCase{"zero width", 0, 3, 0, 0, false},
                                         FromBytesCase{"oversized side", 16385, 1, 65540, 65540, false}));

// The stored bytes are in the memory order of the format, while the expected ones are in red,
// green, blue, alpha order and premultiplied.
struct PixelCase {
  const char* what;
  RasterPixelFormat format;
  RasterAlpha alpha;
  Rgba stored;
  Rgba expected;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.what; }

class RasterImagePremultipliedPixel : public testing::TestWithParam<PixelCase> {};

TEST_P(RasterImagePremultipliedPixel, ReadsAsDrawnIntoAnRgbaPremultipliedBitmap) {
  const PixelCase c = GetParam();
  const RasterImage image = makeImage(
      1, 1, [&](int, int) { return c.stored; }, c.format, c.alpha);
  EXPECT_EQ(image.premultipliedRgbaAt(0, 0), c.expected) << c.what;
}

// Straight colours are scaled by alpha / 255 and rounded: 100 at alpha 128 is 50.2, so 50.
// Premultiplied ones must not be scaled again. With ignored alpha the fourth byte has no say: a
// stored 0 still reads as 255 and leaves the colour whole.
INSTANTIATE_TEST_SUITE_P(Table, RasterImagePremultipliedPixel,
                         testing::Values(PixelCase{"rgba straight opaque",
                                                   RasterPixelFormat::rgba8,
                                                   RasterAlpha::straight,
                                                   {200, 10, 30, 255},
                                                   {200, 10, 30, 255}},
                                         PixelCase{"bgra swaps red and blue",
                                                   RasterPixelFormat::bgra8,
                                                   RasterAlpha::straight,
                                                   {30, 10, 200, 255},
                                                   {200, 10, 30, 255}},
                                         PixelCase{"straight half alpha",
                                                   RasterPixelFormat::rgba8,
                                                   RasterAlpha::straight,
                                                   {255, 100, 0, 128},
                                                   {128, 50, 0, 128}},
                                         PixelCase{"straight clear",
                                                   RasterPixelFormat::rgba8,
                                                   RasterAlpha::straight,
                                                   {255, 255, 255, 0},
                                                   {0, 0, 0, 0}},
                                         PixelCase{"premultiplied as stored",
                                                   RasterPixelFormat::rgba8,
                                                   RasterAlpha::premultiplied,
                                                   {100, 50, 20, 128},
                                                   {100, 50, 20, 128}},
                                         PixelCase{"ignored fourth byte is opaque",
                                                   RasterPixelFormat::bgra8,
                                                   RasterAlpha::ignored,
                                                   {255, 255, 255, 0},
                                                   {255, 255, 255, 255}},
                                         PixelCase{"ignored bgrx",
                                                   RasterPixelFormat::bgra8,
                                                   RasterAlpha::ignored,
                                                   {1, 2, 3, 77},
                                                   {3, 2, 1, 255}}));

TEST(RasterImage, ConvertingByteOrderKeepsTranslucentPixelsExact) {
  image_test::Lcg random(3);
  // The later comparison with the source bytes relies on makeImage giving rgba8 with straight
  // alpha when no layout is passed.
  const RasterImage source = makeImage(7, 5, [&](int, int) {
    // Elements of a braced list are evaluated from left to right, so each channel gets the same
    // random value on every run.
    return Rgba{random.byteIn(0, 255), random.byteIn(0, 255), random.byteIn(0, 255), random.byteIn(0, 255)};
  });
  const RasterImage bgra = source.converted(RasterPixelFormat::bgra8, RasterAlpha::straight);
  // Equality to the byte rules out a detour through premultiplied colour, which loses detail at
  // low alpha: 200 at alpha 3 becomes 2, and 2 turns back into 170.
  const RasterImage back = bgra.converted(RasterPixelFormat::rgba8, RasterAlpha::straight);
  EXPECT_EQ(std::vector<std::uint8_t>(back.bytes().begin(), back.bytes().end()),
            std::vector<std::uint8_t>(source.bytes().begin(), source.bytes().end()));
  // A conversion that did nothing in both directions would also pass the round trip. This shows
  // that the swap took place: the first byte of a bgra row is the blue that rgba stores third.
  EXPECT_EQ(bgra.row(2)[0], source.row(2)[2]);
}

TEST(RasterImage, ConvertingToIgnoredAlphaCompositesOverBlack) {
  const RasterImage source = makeImage(1, 1, [](int, int) { return Rgba{255, 128, 0, 128}; });
  // Over black, a straight colour keeps only its alpha share: 255 stays at 128 and 128 falls to
  // 128 * 128 / 255 = 64. The result then reads as opaque.
  const RasterImage opaque = source.converted(RasterPixelFormat::rgba8, RasterAlpha::ignored);
  EXPECT_EQ(opaque.premultipliedRgbaAt(0, 0), (Rgba{128, 64, 0, 255}));
}

TEST(RasterImage, PaddedRowsAreReadWithoutTheirPadding) {
  // Two pixels per row, eight bytes of padding filled with white.
  std::vector<std::uint8_t> bytes(16 * 2 + 8, 0xFF);
  // The pixels get the values 0 to 15, so a 255 in any result can only come from padding. The
  // second row starts at byte 16, not at byte 8.
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 8; ++i)
      bytes[static_cast<std::size_t>(y) * 16 + i] = static_cast<std::uint8_t>(y * 8 + i);
  }
  // Premultiplied alpha on both sides keeps the values unscaled, so the bytes can be compared as
  // written.
  const auto image = RasterImage::fromBytes(2, 2, 16, RasterPixelFormat::rgba8, RasterAlpha::premultiplied,
                                            std::move(bytes));
  ASSERT_TRUE(image);
  // Pixel (1, 1) lies at 1 * 16 + 1 * 4 = 20, where the loop wrote 8 + 4 = 12. Taking rows as
  // tight would read byte 12 instead, which is padding.
  EXPECT_EQ(image->premultipliedRgbaAt(1, 1), (Rgba{12, 13, 14, 15}));
  // Asking for the layout the image already has still repacks it: the stride drops from 16 to 8.
  const RasterImage tight = image->converted(RasterPixelFormat::rgba8, RasterAlpha::premultiplied);
  EXPECT_EQ(tight.bytesPerRow(), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(tight.bytes().begin(), tight.bytes().end()),
            (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

struct PngLayoutCase {
  const char* what;
  RasterPixelFormat format;
  RasterAlpha alpha;
};

void PrintTo(const PngLayoutCase& c, std::ostream* os) { *os << c.what; }

class RasterImagePng : public testing::TestWithParam<PngLayoutCase> {};

// Opaque pixels can be compared exactly because premultiplying by 255 / 255 changes nothing,
// although the decoder returns another layout than most sources had.
TEST_P(RasterImagePng, OpaquePixelsRoundTripExactlyInEveryLayout) {
  const PngLayoutCase c = GetParam();
  image_test::Lcg random(11);
  // The fourth byte is 255 except for ignored alpha, where it is noise that must not matter.
  const RasterImage source = makeImage(
      13, 9,
      [&](int, int) {
        // The range stops at 254, so an encoder that took this byte for real alpha would alter the
        // pixel and be noticed.
        const std::uint8_t fourth = c.alpha == RasterAlpha::ignored ? random.byteIn(0, 254) : 255;
        return Rgba{random.byteIn(0, 255), random.byteIn(0, 255), random.byteIn(0, 255), fourth};
      },
      c.format, c.alpha);
  const auto encoded = encodePngImage(source);
  ASSERT_TRUE(encoded.ok()) << encoded.error().message;
  const auto decoded = decodePngImage(encoded.value());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  // The decoder's layout is fixed and does not follow that of the encoded image.
  EXPECT_EQ(decoded.value().format(), RasterPixelFormat::bgra8);
  EXPECT_EQ(decoded.value().alpha(), RasterAlpha::premultiplied);
  // The size has to be right before the loops read up to pixel (12, 8), so a mismatch ends the
  // test here.
  ASSERT_EQ(decoded.value().width(), 13);
  ASSERT_EQ(decoded.value().height(), 9);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 13; ++x) {
      // The first wrong pixel ends the test, which avoids up to 117 reports of one fault.
      ASSERT_EQ(decoded.value().premultipliedRgbaAt(x, y), source.premultipliedRgbaAt(x, y)) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RasterImagePng,
    testing::Values(PngLayoutCase{"rgba straight", RasterPixelFormat::rgba8, RasterAlpha::straight},
                    PngLayoutCase{"rgba premultiplied", RasterPixelFormat::rgba8, RasterAlpha::premultiplied},
                    PngLayoutCase{"bgra premultiplied", RasterPixelFormat::bgra8, RasterAlpha::premultiplied},
                    PngLayoutCase{"bgrx", RasterPixelFormat::bgra8, RasterAlpha::ignored},
                    PngLayoutCase{"rgbx", RasterPixelFormat::rgba8, RasterAlpha::ignored}));

TEST(RasterImagePngFiles, WritesAtomicallyAndReadsBack) {
  test_support::TempFolder folder;
  const RasterImage source = image_test::greyNoise(40, 30, 0, 255);
  const auto path = folder.path() / "frame.png";
  ASSERT_TRUE(writePngImage(path, source).ok());
  // Only the finished file is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  // A temporary file left over from the write would show up as a second name.
  EXPECT_EQ(names, std::vector<std::string>{"frame.png"});
  const auto read = readPngImage(path);
  ASSERT_TRUE(read.ok());
  // The last pixel of the 40 by 30 image shows up lost rows or a wrong stride; the next one
  // samples the inside.
  EXPECT_EQ(read.value().premultipliedRgbaAt(39, 29), source.premultipliedRgbaAt(39, 29));
  EXPECT_EQ(read.value().premultipliedRgbaAt(17, 3), source.premultipliedRgbaAt(17, 3));
}

// Opaque images are written without an alpha channel (colour type 2) and read back the same;
// an image with a translucent pixel keeps its alpha (colour type 6).
TEST(RasterImagePngFiles, WrittenAsTheyAreOpaqueOnesWithoutAlpha) {
  test_support::TempFolder folder;
  struct Case {
    const char* what;
    RasterImage image;
    int colourType;
  };
  const Case cases[] = {
      {"opaque premultiplied", image_test::greyNoise(20, 10, 0, 255), 2},
      {"padding byte",
       image_test::greyNoise(20, 10, 0, 255).converted(RasterPixelFormat::rgba8, RasterAlpha::ignored), 2},
      {"one translucent pixel",
       makeImage(20, 10,
                 [](int x, int y) {
                   return Rgba{90, 60, 30, std::uint8_t(x + y == 0 ? 128 : 255)};
                 }),
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = folder.path() / "frame.png";
    ASSERT_TRUE(writePngImageAsItIs(path, c.image).ok());
    const auto bytes = platform::readFile(path, 1 << 20);
    ASSERT_TRUE(bytes && bytes.value().size() > 25);
    EXPECT_EQ(bytes.value()[25], c.colourType);
    EXPECT_EQ(isOpaque(c.image), c.colourType == 2);
    const auto read = readPngImage(path);
    ASSERT_TRUE(read.ok());
    for (const auto& [x, y] : {std::pair(0, 0), std::pair(7, 3), std::pair(19, 9)}) {
      EXPECT_EQ(read.value().premultipliedRgbaAt(x, y), c.image.premultipliedRgbaAt(x, y));
    }
  }
}

TEST(RasterImagePngFiles, TranslucentColoursKeepTheirPremultipliedPrecision) {
  const RasterImage source = makeImage(1, 1, [](int, int) { return Rgba{200, 100, 50, 128}; });
  const auto decoded = decodePngImage(encodePngImage(source).value());
  ASSERT_TRUE(decoded.ok());
  const RasterImage straight = decoded.value().converted(RasterPixelFormat::rgba8, RasterAlpha::straight);
  const auto pixel = straight.row(0);
  // Premultiplying rounds, so the colours come back only nearly: 200 at alpha 128 becomes 100, and
  // 100 * 255 / 128 gives 199. Alpha itself is not scaled and must be exact.
  EXPECT_NEAR(pixel[0], 200, 2);
  EXPECT_NEAR(pixel[1], 100, 2);
  EXPECT_NEAR(pixel[2], 50, 2);
  EXPECT_EQ(pixel[3], 128);
}

TEST(RasterImagePngFiles, FailuresAreErrorValues) {
  test_support::TempFolder folder;
  const auto missing = readPngImage(folder.path() / "absent.png");
  ASSERT_FALSE(missing.ok());
  // The domain tells a failure of the file system from one of the PNG data, which is "png" below.
  EXPECT_EQ(missing.error().domain, "files");

  // The start of a GIF, ten bytes long: enough to hold the eight-byte PNG signature, so it is the
  // content that fails to match.
  const std::vector<std::uint8_t> notPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  const auto garbage = decodePngImage(notPng);
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().domain, "png");
  EXPECT_FALSE(decodePngImage({}).ok());

  // A PNG cut short after its header.
  auto truncated = encodePngImage(image_test::greyNoise(32, 32, 0, 255)).value();
  // The PNG signature and header chunk take 33 bytes, so the size can still be read but the pixel
  // data is cut off.
  truncated.resize(60);
  EXPECT_FALSE(decodePngImage(truncated).ok());

  // A default image is empty and has no size that a PNG could carry.
  EXPECT_FALSE(encodePngImage(RasterImage()).ok());
  // The writer does not create parent folders. The image itself can be encoded, so the error comes
  // from the path.
  const auto intoMissingFolder =
      writePngImage(folder.path() / "no" / "such" / "x.png", image_test::solidImage(2, 2, 1, 2, 3));
  ASSERT_FALSE(intoMissingFolder.ok());
  EXPECT_EQ(intoMissingFolder.error().domain, "files");
}

}  // namespace
