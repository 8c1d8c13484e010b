// Buffers and textures on a real headless device: uploads, read-backs, limits and copies.

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <numeric>

#include "GpuTestSupport.h"
#include "platform/gpu/Half.h"

namespace gputest {
namespace {

using gpu::PixelFormat;
using gpu::StorageMode;
using gpu::TextureType;
using gpu::TextureUsage;

// Fills a buffer with repeatable bytes that tests can compare after a trip through the device.
// Since 131 is odd, the first term alone would repeat exactly after 256 bytes; adding i >> 8
// shifts each following block by one, so data misplaced by a multiple of 256 shows up. With seed
// 3, byte 0 is 51 and byte 256 is 52. Different small seeds give different data.
std::vector<std::uint8_t> pattern(std::size_t count, unsigned seed) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 131u + seed * 17u + (i >> 8)) & 0xffu);
  }
  return bytes;
}

TEST_F(GpuTest, DeviceIsOpenGl45Core) {
  const auto& info = device->info();
  EXPECT_FALSE(info.renderer.empty());
  int major = 0;
  int minor = 0;
  // Both numbers have to parse before they are compared, so a version string that does not begin
  // with "major.minor" stops the test here and is printed.
  ASSERT_EQ(std::sscanf(info.version.c_str(), "%d.%d", &major, &minor), 2) << info.version;
  // Packs the version into one number, so 4.5 becomes 45 and 4.6 becomes 46. This ordering relies
  // on a one-digit minor version.
  EXPECT_GE(major * 10 + minor, 45) << info.version;
  EXPECT_GE(info.maxTextureSize, 2048u);
  EXPECT_GE(info.maxArrayLayers, 4u);
}

// The tuple holds the storage mode and whether the buffer is created from the bytes directly
// (true) or by size and then filled with write (false).
class BufferRoundTrip : public GpuTest,
                        public ::testing::WithParamInterface<std::tuple<StorageMode, bool>> {};

TEST_P(BufferRoundTrip, BytesComeBackUnchanged) {
  const auto [storage, fromBytes] = GetParam();
  // The length is odd and above 65,536, so a transfer that rounds to whole words or stops at a 64
  // KiB boundary would lose bytes and fail the comparison.
  const auto bytes = pattern(70'001, 3);
  auto buffer = fromBytes ? device->makeBuffer(bytes, storage) : device->makeBuffer(bytes.size(), storage);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->length(), bytes.size());
  // Private storage exposes no CPU view, so its contents() is expected to be empty and the bytes
  // are reached through read and write. Shared storage has to expose the full length.
  EXPECT_EQ(buffer->contents().size(), storage == StorageMode::shared ? bytes.size() : 0u);
  if (!fromBytes) {
    ASSERT_TRUE(buffer->write(0, bytes));
  }
  std::vector<std::uint8_t> back(bytes.size(), 0);
  ASSERT_TRUE(buffer->read(0, back));
  EXPECT_EQ(back, bytes);
  // For shared storage the same bytes must also be visible directly through contents(), not just
  // through read.
  if (storage == StorageMode::shared) {
    EXPECT_EQ(std::memcmp(buffer->contents().data(), bytes.data(), bytes.size()), 0);
  }

  // A partial write lands at its offset only.
  const std::vector<std::uint8_t> patch{1, 2, 3, 4, 5};
  ASSERT_TRUE(buffer->write(1000, patch));
  // Nine bytes from offset 998 cover two before the patch, the five patched at 1000 to 1004, and
  // two after it. A write that spilled over either end would change one of the outer bytes.
  std::vector<std::uint8_t> around(9);
  ASSERT_TRUE(buffer->read(998, around));
  EXPECT_EQ(around,
            (std::vector<std::uint8_t>{bytes[998], bytes[999], 1, 2, 3, 4, 5, bytes[1005], bytes[1006]}));
}

// Two storage modes combined with both ways of filling give four runs of the test.
INSTANTIATE_TEST_SUITE_P(StorageAndSource, BufferRoundTrip,
                         ::testing::Combine(::testing::Values(StorageMode::shared, StorageMode::gpuPrivate),
                                            ::testing::Bool()));

// Creation has to return null for zero bytes, for an empty span and for a size that cannot be
// allocated. The second half probes the bounds of a 64-byte buffer from both sides of the limit.
TEST_F(GpuTest, BufferRangesAreChecked) {
  EXPECT_EQ(device->makeBuffer(0, StorageMode::shared), nullptr);
  EXPECT_EQ(device->makeBuffer(std::span<const std::uint8_t>(), StorageMode::gpuPrivate), nullptr);
  EXPECT_EQ(device->makeBuffer(std::numeric_limits<std::uint64_t>::max(), StorageMode::gpuPrivate), nullptr);

  auto buffer = device->makeBuffer(64, StorageMode::gpuPrivate);
  ASSERT_NE(buffer, nullptr);
  std::vector<std::uint8_t> eight(8);
  struct Case {
    std::uint64_t offset;
    std::size_t size;
    bool fits;
  };
  // 56 + 8 ends exactly at 64 and fits, while 57 + 8 ends at 65 and does not. An empty transfer is
  // accepted at the end of the buffer but not beyond it. In the last case offset + size wraps
  // round to 7, so a plain check of that sum against the length would wrongly accept it.
  for (const Case& c : {Case{56, 8, true}, Case{57, 8, false}, Case{64, 0, true}, Case{65, 0, false},
                        Case{std::numeric_limits<std::uint64_t>::max(), 8, false}}) {
    std::vector<std::uint8_t> bytes(c.size);
    EXPECT_EQ(buffer->write(c.offset, bytes), c.fits) << c.offset;
    EXPECT_EQ(buffer->read(c.offset, bytes), c.fits) << c.offset;
  }
}

TEST_F(GpuTest, BlitCopiesBetweenSharedAndPrivateBuffers) {
  const auto bytes = pattern(4096, 9);
  auto shared = device->makeBuffer(bytes, StorageMode::shared);
  auto gpuOnly = device->makeBuffer(bytes.size(), StorageMode::gpuPrivate);
  auto back = device->makeBuffer(bytes.size(), StorageMode::shared);
  ASSERT_TRUE(shared && gpuOnly && back);
  auto commands = queue->makeCommandBuffer();
  auto blit = commands->makeBlitCommandEncoder();
  ASSERT_NE(blit, nullptr);
  // The order matters: the second copy reads from the private buffer what this one put there, so
  // the two must take effect in the order they were encoded.
  EXPECT_TRUE(blit->copyBuffer(*shared, 0, *gpuOnly, 0, bytes.size()));
  EXPECT_TRUE(blit->copyBuffer(*gpuOnly, 100, *back, 0, 200));
  // The range would end at 4200 in a 4096-byte buffer. A refused copy is reported by the return
  // value while encoding, and the valid copies recorded before it must still run.
  EXPECT_FALSE(blit->copyBuffer(*gpuOnly, 4000, *back, 0, 200));  // runs past the source
  EXPECT_FALSE(blit->copyBuffer(*shared, 0, *shared, 8, 16));     // overlapping ranges
  blit->endEncoding();
  commands->waitUntilCompleted();
  // back holds source bytes 100 to 299. The refused copy from offset 4000 was aimed at the same
  // place, so this also shows that it wrote nothing.
  EXPECT_EQ(std::memcmp(back->contents().data(), bytes.data() + 100, 200), 0);
}

// The recorder's read-back: a region of a texture lands in a shared buffer without a wait, rows
// top first at the stride asked for, once the command buffer completes.
TEST_F(GpuTest, TexturesCopyIntoBuffersWithoutWaiting) {
  auto texture = target(PixelFormat::bgra8Unorm, 8, 4);
  ASSERT_NE(texture, nullptr);
  const auto texels = pattern(8 * 4 * 4, 3);
  ASSERT_TRUE(texture->replaceRegion({0, 0, 8, 4}, 0, 0, texels, 8 * 4));
  auto buffer = device->makeBuffer(4096, StorageMode::shared);
  ASSERT_NE(buffer, nullptr);
  // Fills the buffer with a marker value so that bytes the copy should leave alone can be
  // recognised afterwards.
  std::memset(buffer->contents().data(), 0xAB, buffer->length());
  bool completed = false;
  auto commands = queue->makeCommandBuffer();
  // The handler captures a local by reference, so the command buffer has to finish before this
  // test returns; the wait below sees to that.
  commands->addCompletedHandler([&] { completed = true; });
  auto blit = commands->makeBlitCommandEncoder();
  ASSERT_NE(blit, nullptr);
  // Columns 2-7 of rows 1-3, 64 bytes apart, from offset 16.
  EXPECT_TRUE(blit->copyTextureToBuffer(*texture, 0, 0, {2, 1}, 6, 3, *buffer, 16, 64));
  // Starting at column 4 and taking 6 columns would reach column 10 of a texture 8 wide.
  EXPECT_FALSE(blit->copyTextureToBuffer(*texture, 0, 0, {4, 0}, 6, 3, *buffer, 0, 64));     // past the edge
  // A row of 8 texels at 4 bytes needs 32 bytes, so a stride of 16 would make rows overlap.
  EXPECT_FALSE(blit->copyTextureToBuffer(*texture, 0, 0, {0, 0}, 8, 4, *buffer, 0, 16));     // short rows
  // Four rows of 32 bytes from offset 4000 would end at 4128, past the 4096 bytes available.
  EXPECT_FALSE(blit->copyTextureToBuffer(*texture, 0, 0, {0, 0}, 8, 4, *buffer, 4000, 32));  // past the end
  blit->endEncoding();
  commands->waitUntilCompleted();
  EXPECT_TRUE(completed);
  const std::uint8_t* got = buffer->contents().data();
  for (int row = 0; row < 3; ++row) {
    // The source skips one row of 32 bytes and two texels of 4, so row 0 compares buffer offset 16
    // with texel byte 40. The buffer side advances by the requested stride of 64, the source side
    // by the texture's own 32.
    EXPECT_EQ(std::memcmp(got + 16 + row * 64, texels.data() + (row + 1) * 32 + 2 * 4, 6 * 4), 0) << row;
    // A row is 6 texels, or 24 bytes, so this is the first gap byte before the next row begins.
    EXPECT_EQ(got[16 + row * 64 + 24], 0xAB) << "nothing written past the row";
  }
  // Offset 0 lies before the accepted copy, and two of the refused copies were aimed at it, so the
  // marker must still be there.
  EXPECT_EQ(got[0], 0xAB);
}

TEST_F(GpuTest, FileRangesLoadIntoBuffers) {
  // The process id keeps test processes running at the same time from sharing a folder.
  const auto folder = std::filesystem::temp_directory_path() / ("gloam-gpu-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = folder / "range.bin";
  const auto bytes = pattern(10'000, 5);
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before loadFromFile opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  auto buffer = device->makeBuffer(8192, StorageMode::gpuPrivate);
  ASSERT_NE(buffer, nullptr);
  // The arguments after the path are the file offset, the byte count and the buffer offset: file
  // bytes 1000 to 5999 go to buffer bytes 16 to 5015. The result is the number of bytes loaded.
  EXPECT_EQ(buffer->loadFromFile(path.string(), 1000, 5000, 16), 5000u);
  std::vector<std::uint8_t> back(5000);
  ASSERT_TRUE(buffer->read(16, back));
  EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin() + 1000));

  // 9000 + 1001 is one byte more than the 10,000 in the file. The next case ends at 9000 in a
  // buffer of 8192.
  EXPECT_FALSE(buffer->loadFromFile(path.string(), 9000, 1001, 0));  // past the file's end
  EXPECT_FALSE(buffer->loadFromFile(path.string(), 0, 5000, 4000));  // past the buffer's end
  EXPECT_FALSE(buffer->loadFromFile((folder / "missing").string(), 0, 1, 0));
  std::filesystem::remove_all(folder);
}

struct TextureCase {
  PixelFormat format;
  TextureType type;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t slices;
  std::uint32_t mips;
};

// Builds the readable suffix of a parameterized test, such as rgba8Array_32x32x4_mips6. googletest
// needs these names to be unique and made of letters, digits and underscores.
std::string textureCaseName(const ::testing::TestParamInfo<TextureCase>& info) {
  // Indexed by the enum's integer value, so the order must follow PixelFormat, and a new format
  // needs an entry here before it is used in a TextureCase.
  static const char* const kFormats[] = {"r8", "rgba8", "bgra8", "r32f", "rgba16f", "rgba32f", "depth32f"};
  const TextureCase& c = info.param;
  return std::string(kFormats[static_cast<int>(c.format)]) +
         (c.type == TextureType::texture2DArray ? "Array" : "") + "_" + std::to_string(c.width) + "x" +
         std::to_string(c.height) + "x" + std::to_string(c.slices) + "_mips" + std::to_string(c.mips);
}

class TextureRoundTrip : public GpuTest, public ::testing::WithParamInterface<TextureCase> {};

// Every level of every slice keeps exactly what was written, also with padded rows.
TEST_P(TextureRoundTrip, EveryLevelAndSliceKeepsItsTexels) {
  const TextureCase c = GetParam();
  gpu::TextureDescriptor desc;
  desc.type = c.type;
  desc.format = c.format;
  desc.width = c.width;
  desc.height = c.height;
  desc.arrayLength = c.slices;
  desc.mipLevelCount = c.mips;
  desc.usage = TextureUsage::shaderRead;
  auto texture = device->makeTexture(desc);
  ASSERT_NE(texture, nullptr);
  const std::uint32_t pixel = gpu::bytesPerPixel(c.format);
  for (std::uint32_t slice = 0; slice < c.slices; ++slice) {
    for (std::uint32_t level = 0; level < c.mips; ++level) {
      const std::uint32_t w = texture->widthAtLevel(level);
      const std::uint32_t h = texture->heightAtLevel(level);
      const std::uint64_t row = std::uint64_t{w} * pixel + 3 * pixel;  // three texels of padding per row
      // The seed differs for each slice and level as long as there are fewer than 31 levels, so
      // texels stored in the wrong level or slice do not match.
      auto bytes = pattern(row * h, slice * 31 + level);
      if (c.format == PixelFormat::r32Float || c.format == PixelFormat::depth32Float ||
          c.format == PixelFormat::rgba32Float) {
        // Float formats must hold finite values in range to come back bit for bit.
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
          // Keeps values from 0 to 0.999, which also suits depth. Raw pattern bytes could form
          // NaNs, whose bits need not survive a transfer.
          const float value = static_cast<float>((i / 4 + slice * 7 + level) % 1000) / 1000.0f;
          std::memcpy(&bytes[i], &value, 4);
        }
      } else if (c.format == PixelFormat::rgba16Float) {
        for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
          // Gives quarter steps from -40 to 89, which half precision represents exactly, so the
          // conversion itself loses nothing.
          const std::uint16_t value = gpu::halfFromFloat(static_cast<float>((i / 2) % 517) * 0.25f - 40.0f);
          std::memcpy(&bytes[i], &value, 2);
        }
      }
      ASSERT_TRUE(texture->replaceRegion({0, 0, w, h}, level, slice, bytes, row));
      // Starts from a nonzero fill so that bytes getBytes never wrote are unlikely to pass as
      // texels.
      std::vector<std::uint8_t> back(bytes.size(), 0xee);
      ASSERT_TRUE(texture->getBytes(back, row, {0, 0, w, h}, level, slice));
      for (std::uint32_t y = 0; y < h; ++y) {
        // Compares just the texels and leaves the padding out, since its contents after a read are
        // not part of the promise. For the 37-wide rgba8 level that is 148 of 160 bytes.
        ASSERT_EQ(std::memcmp(&back[y * row], &bytes[y * row], std::size_t{w} * pixel), 0)
            << "slice " << slice << " level " << level << " row " << y;
      }
    }
  }
}

// The sizes include odd ones on purpose for row handling: level 1 of the 13-wide r8 texture is 6
// texels plus 3 of padding, a 9-byte row that breaks any assumption of 4-byte row alignment.
// Several cases use the full mip chain down to 1 x 1.
INSTANTIATE_TEST_SUITE_P(
    Formats, TextureRoundTrip,
    ::testing::Values(TextureCase{PixelFormat::rgba8Unorm, TextureType::texture2D, 37, 19, 1, 6},
                      TextureCase{PixelFormat::bgra8Unorm, TextureType::texture2D, 64, 32, 1, 1},
                      TextureCase{PixelFormat::r8Unorm, TextureType::texture2D, 13, 7, 1, 2},
                      TextureCase{PixelFormat::r32Float, TextureType::texture2D, 16, 16, 1, 1},
                      TextureCase{PixelFormat::rgba16Float, TextureType::texture2D, 33, 17, 1, 3},
                      TextureCase{PixelFormat::rgba32Float, TextureType::texture2D, 8, 8, 1, 4},
                      TextureCase{PixelFormat::depth32Float, TextureType::texture2D, 20, 10, 1, 1},
                      TextureCase{PixelFormat::rgba8Unorm, TextureType::texture2DArray, 32, 32, 4, 6},
                      TextureCase{PixelFormat::rgba16Float, TextureType::texture2DArray, 16, 8, 3, 2}),
    textureCaseName);

TEST_F(GpuTest, SubRegionsLandWhereTheySay) {
  auto texture = target(PixelFormat::bgra8Unorm, 8, 8);
  ASSERT_NE(texture, nullptr);
  std::vector<std::uint8_t> zero(8 * 8 * 4, 0);
  // Clears the texture first so that the neighbours checked below have a known value.
  ASSERT_TRUE(texture->replaceRegion({0, 0, 8, 8}, 0, 0, zero, 32));
  const std::vector<std::uint8_t> blue{255, 0, 0, 255, 255, 0, 0, 255};  // B, G, R, A
  ASSERT_TRUE(texture->replaceRegion({5, 1, 2, 1}, 0, 0, blue, 8));
  const auto all = readAll(*texture);
  EXPECT_EQ(texelBGRA(all, 8, 5, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(texelBGRA(all, 8, 6, 1), (std::array<int, 4>{255, 0, 0, 255}));
  // The texels to the left of and above the region must stay zero, which catches an origin that is
  // off by one or a flipped row order.
  EXPECT_EQ(texelBGRA(all, 8, 4, 1), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(texelBGRA(all, 8, 5, 0), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(GpuTest, TransfersOutsideTheTextureAreRefused) {
  gpu::TextureDescriptor desc;
  desc.type = TextureType::texture2DArray;
  desc.width = 16;
  desc.height = 16;
  desc.arrayLength = 2;
  desc.mipLevelCount = 2;
  auto texture = device->makeTexture(desc);
  ASSERT_NE(texture, nullptr);
  // Exactly one full level 0 slice at four bytes per texel, the texel size that the row lengths
  // below also assume; the format itself is left at the descriptor's default.
  std::vector<std::uint8_t> bytes(16 * 16 * 4);
  struct Case {
    gpu::Region region;
    std::uint32_t level;
    std::uint32_t slice;
    std::uint64_t bytesPerRow;
    std::size_t byteCount;
  };
  // The last case wraps in 32 bits: 0xffffffff + 16 becomes 15, which looks as if it lies inside
  // the 16-wide texture. The bounds check must not rely on that sum.
  const Case refused[] = {
      {{0, 0, 16, 16}, 2, 0, 64, bytes.size()},           // level beyond the chain
      {{0, 0, 16, 16}, 0, 2, 64, bytes.size()},           // slice beyond the array
      {{0, 0, 9, 8}, 1, 0, 64, bytes.size()},             // level 1 is only 8 wide
      {{1, 0, 16, 16}, 0, 0, 64, bytes.size()},           // runs off the right edge
      {{0, 0, 16, 16}, 0, 0, 60, bytes.size()},           // rows shorter than the region
      {{0, 0, 16, 16}, 0, 0, 66, bytes.size()},           // rows not a whole number of texels
      {{0, 0, 16, 16}, 0, 0, 64, bytes.size() - 1},       // one byte short
      {{0, 0, 0, 16}, 0, 0, 64, bytes.size()},            // empty region
      {{0xffffffffu, 0, 16, 1}, 0, 0, 64, bytes.size()},  // origin overflow
  };
  // Uploads and read-backs have to apply the same rules, so each case is tried in both directions.
  for (const Case& c : refused) {
    std::span<std::uint8_t> span(bytes.data(), c.byteCount);
    EXPECT_FALSE(texture->replaceRegion(c.region, c.level, c.slice, span, c.bytesPerRow));
    EXPECT_FALSE(texture->getBytes(span, c.bytesPerRow, c.region, c.level, c.slice));
  }
  // A valid transfer to the last slice shows that the refusals above come from the bad arguments
  // and not from the texture or buffer.
  EXPECT_TRUE(texture->replaceRegion({0, 0, 16, 16}, 0, 1, bytes, 64));
}

TEST_F(GpuTest, ImpossibleTexturesAreNotMade) {
  // Returns a descriptor that is valid by itself, so each entry below is refused for the fields
  // changed after it is pushed.
  auto base = [] {
    gpu::TextureDescriptor desc;
    desc.width = 64;
    desc.height = 64;
    return desc;
  };
  std::vector<gpu::TextureDescriptor> refused;
  refused.push_back(base());
  refused.back().width = 0;
  refused.push_back(base());
  refused.back().height = device->info().maxTextureSize + 1;
  refused.push_back(base());
  refused.back().arrayLength = 2;  // a plain 2-D texture has one slice
  refused.push_back(base());
  refused.back().type = TextureType::texture2DArray;
  refused.back().arrayLength = 0;
  refused.push_back(base());
  refused.back().mipLevelCount = 8;  // 64 x 64 has 7 levels
  refused.push_back(base());
  refused.back().mipLevelCount = 0;
  refused.push_back(base());
  // OpenGL image stores do not support depth formats, so a depth texture that shaders write to
  // cannot be made.
  refused.back().format = PixelFormat::depth32Float;
  refused.back().usage = TextureUsage::shaderWrite;
  for (const auto& desc : refused) {
    EXPECT_EQ(device->makeTexture(desc), nullptr)
        << desc.width << "x" << desc.height << " mips " << desc.mipLevelCount;
  }
  auto full = base();
  // The chain halves the larger side down to 1, counting both ends: 64, 32, 16, 8, 4, 2, 1 is 7
  // levels. That is why 1024 x 512 gives 11, one more than 512 x 512.
  full.mipLevelCount = gpu::fullMipChainLength(64, 64);
  EXPECT_EQ(full.mipLevelCount, 7u);
  EXPECT_NE(device->makeTexture(full), nullptr);
  EXPECT_EQ(gpu::fullMipChainLength(512, 512), 10u);
  EXPECT_EQ(gpu::fullMipChainLength(1024, 512), 11u);
  EXPECT_EQ(gpu::fullMipChainLength(1, 1), 1u);
}

TEST_F(GpuTest, MipmapsAverageLevelZeroAndCopiesMoveTexels) {
  gpu::TextureDescriptor desc;
  desc.type = TextureType::texture2DArray;
  desc.width = 4;
  desc.height = 4;
  desc.arrayLength = 2;
  desc.mipLevelCount = 3;
  auto texture = device->makeTexture(desc);
  ASSERT_NE(texture, nullptr);
  for (std::uint32_t slice = 0; slice < 2; ++slice) {
    // A checker of 0 and 200 in red averages to 100 at every coarser level.
    std::vector<std::uint8_t> texels(4 * 4 * 4);
    for (std::uint32_t i = 0; i < 16; ++i) {
      // On where column plus row is even, so each 2 x 2 block holds two texels of 200 and two of
      // 0.
      const bool on = ((i % 4) + (i / 4)) % 2 == 0;
      texels[i * 4 + 0] = on ? 200 : 0;
      // Green is constant within a slice, 0 or 50, so averaging keeps it and it identifies the
      // slice a texel came from.
      texels[i * 4 + 1] = static_cast<std::uint8_t>(50 * slice);
      texels[i * 4 + 2] = 0;
      texels[i * 4 + 3] = 255;
    }
    ASSERT_TRUE(texture->replaceRegion({0, 0, 4, 4}, 0, slice, texels, 16));
  }
  auto copy = target(PixelFormat::rgba8Unorm, 4, 4);
  auto commands = queue->makeCommandBuffer();
  auto blit = commands->makeBlitCommandEncoder();
  ASSERT_NE(blit, nullptr);
  EXPECT_TRUE(blit->generateMipmaps(*texture));
  // Here the slice comes before the level, the reverse of replaceRegion: this reads slice 1, level
  // 0. Swapping them would read averaged texels from slice 0.
  EXPECT_TRUE(blit->copyTexture(*texture, 1, 0, {1, 1}, 2, 2, *copy, 0, 0, {0, 0}));
  // A 2 x 2 block from (3, 3) would reach column 5 of a texture 4 wide.
  EXPECT_FALSE(blit->copyTexture(*texture, 1, 0, {3, 3}, 2, 2, *copy, 0, 0, {0, 0}));
  blit->endEncoding();
  commands->waitUntilCompleted();
  for (std::uint32_t slice = 0; slice < 2; ++slice) {
    for (std::uint32_t level = 1; level < 3; ++level) {
      const auto texels = readAll(*texture, level, slice);
      for (std::size_t i = 0; i < texels.size(); i += 4) {
        // Allows one step of rounding in the averages. Checking both slices shows that mipmaps
        // were generated for the whole array.
        EXPECT_NEAR(texels[i], 100, 1) << "slice " << slice << " level " << level;
        EXPECT_NEAR(texels[i + 1], 50 * slice, 1);
      }
    }
  }
  const auto copied = readAll(*copy);
  EXPECT_EQ(copied[0], 200);  // texel (1, 1) of slice 1 is "on"
  EXPECT_EQ(copied[1], 50);
  EXPECT_EQ(copied[4], 0);  // texel (2, 1)
}

TEST(Half, KnownValuesConvertExactly) {
  struct Case {
    float value;
    std::uint16_t bits;
  };
  // A half has one sign bit, five exponent bits with a bias of 15 and ten mantissa bits, so 1.0 is
  // 15 << 10, or 0x3c00. The cases cover signed zero, the largest finite value, overflow, the
  // smallest subnormal and normal values, and ties. 1 + 3 * 2^-11 lies midway between mantissas 1
  // and 2, so it goes to the even one, 0x3c02.
  const Case cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3c00},
      {-2.0f, 0xc000},
      {0.5f, 0x3800},
      {65504.0f, 0x7bff},
      {65520.0f, 0x7c00},  // rounds up to infinity
      {1e6f, 0x7c00},
      {-1e6f, 0xfc00},
      {std::ldexp(1.0f, -24), 0x0001},
      {std::ldexp(1.0f, -25), 0x0000},  // ties to even: zero
      {std::ldexp(1.5f, -25), 0x0001},
      {std::ldexp(1.0f, -14), 0x0400},
      {1.0f + std::ldexp(1.0f, -11), 0x3c00},  // tie rounds to the even mantissa
      {1.0f + 3 * std::ldexp(1.0f, -11), 0x3c02},
      {std::numeric_limits<float>::infinity(), 0x7c00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gpu::halfFromFloat(c.value), c.bits) << c.value;
  }
  const std::uint16_t nan = gpu::halfFromFloat(std::numeric_limits<float>::quiet_NaN());
  // NaN has no single encoding, so the test asks for a full exponent and a nonzero mantissa; a
  // zero mantissa would mean infinity.
  EXPECT_EQ(nan & 0x7c00, 0x7c00);
  EXPECT_NE(nan & 0x03ff, 0);
}

TEST(Half, EveryFiniteHalfSurvivesTheRoundTrip) {
  // The counter is wider than 16 bits because a 16-bit one would wrap to 0 after 0xffff and the
  // loop would never end.
  for (std::uint32_t bits = 0; bits < 0x10000; ++bits) {
    const auto half = static_cast<std::uint16_t>(bits);
    const float value = gpu::floatFromHalf(half);
    // NaNs are left out of the bit comparison, as their payload may change. Infinities and both
    // zeros still go through it.
    if (std::isnan(value)) {
      EXPECT_EQ(half & 0x7c00, 0x7c00);
      continue;
    }
    // Stops at the first mismatch, which avoids flooding the log with thousands of failures.
    ASSERT_EQ(gpu::halfFromFloat(value), half) << std::hex << bits;
  }
  // The round trip alone would miss two conversions that are wrong in matching ways, so one value
  // is pinned: 0x3555 has exponent 13 and mantissa 341, giving (1 + 341/1024) / 4.
  EXPECT_FLOAT_EQ(gpu::floatFromHalf(0x3555), 0.333251953125f);
}

}  // namespace
}  // namespace gputest
