/*
 * Gives GPU tests a shared fixture that makes a headless device and a command queue before each
 * test body runs. Shaders go from source to library to function, and textures made here can be
 * both rendered to and read back. Helpers report problems as non-fatal failures and still return,
 * so a test may get a null object and should check it before use.
 */
#pragma once

#include <gtest/gtest.h>

#include "support/GlDriver.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"

namespace gputest {

namespace gpu = platform::gpu;

using test_support::noGlDriverInstalled;

// A headless device for each test.
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = gpu::createHeadlessDevice();
    // Only a missing driver skips the test. With a driver installed, a null device is a real
    // failure, and either outcome keeps the test body from running.
    if (!device && noGlDriverInstalled()) {
      GTEST_SKIP() << "no EGL driver is installed on this machine, so no GL device can exist";
    }
    ASSERT_NE(device, nullptr) << "an EGL driver is installed but no GL 4.5 headless device could be made";
    queue = device->makeCommandQueue();
    ASSERT_NE(queue, nullptr);
  }

  std::shared_ptr<gpu::Library> library(const std::string& source) {
    std::string log;
    auto made = device->makeLibrary(source, &log);
    EXPECT_NE(made, nullptr) << log;
    return made;
  }

  gpu::Function function(const std::shared_ptr<gpu::Library>& lib, const char* name) {
    auto found = lib->makeFunction(name);
    EXPECT_TRUE(found.has_value()) << name;
    return found.value_or(gpu::Function{});
  }

  std::shared_ptr<gpu::Texture> target(gpu::PixelFormat format, std::uint32_t width, std::uint32_t height) {
    gpu::TextureDescriptor desc;
    desc.format = format;
    desc.width = width;
    desc.height = height;
    desc.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
    auto texture = device->makeTexture(desc);
    EXPECT_NE(texture, nullptr);
    return texture;
  }

  // All texels of level 0, slice 0, rows top first.
  std::vector<std::uint8_t> readAll(const gpu::Texture& texture, std::uint32_t level = 0,
                                    std::uint32_t slice = 0) {
    const std::uint32_t width = texture.widthAtLevel(level);
    const std::uint32_t height = texture.heightAtLevel(level);
    // Rows are packed without padding, which is the layout texelBGRA indexes.
    const std::uint64_t row = std::uint64_t{width} * gpu::bytesPerPixel(texture.pixelFormat());
    std::vector<std::uint8_t> bytes(row * height, 0);
    EXPECT_TRUE(texture.getBytes(bytes, row, {0, 0, width, height}, level, slice));
    return bytes;
  }

  // Declared before the queue, so the fixture lets go of its queue reference first.
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::CommandQueue> queue;
};

// BGRA bytes of the texel at (x, y) of a bgra8Unorm read-back.
inline std::array<int, 4> texelBGRA(const std::vector<std::uint8_t>& bytes, std::uint32_t width,
                                    std::uint32_t x, std::uint32_t y) {
  // For width 10, the texel at (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
  const std::size_t at = (std::size_t{y} * width + x) * 4;
  return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

}  // namespace gputest
