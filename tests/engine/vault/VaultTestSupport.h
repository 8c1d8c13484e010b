/*
 * Shared support for the vault tests: it builds raw VHMS bytes, moves files in and out of a
 * temporary folder, and provides a headless GPU device with a queue. The byte builder checks
 * nothing, so a test can describe a broken mesh as easily as a valid one.
 */
#pragma once

#include <gtest/gtest.h>

#include "support/GlDriver.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/ByteWriter.h"
#include "platform/gpu/Gpu.h"

namespace vaulttest {

// Raw VHMS bytes laid out field by field, so tests can write files no well-behaved writer makes.
struct RawMeshlet {
  // Added to each one-byte index of the meshlet: offset 3 with index 2 names vertex 5.
  std::uint32_t vertexOffset = 0;
  // Counted in bytes from the start of the index block, three bytes to a triangle.
  std::uint32_t indexOffset = 0;
  std::uint32_t triangleCount = 0;
};

struct RawVertex {
  float position[3] = {0, 0, 0};
  float normal[3] = {0, 1, 0};
  float uv[2] = {0, 0};
  float color[3] = {1, 1, 1};
  // Holds a whole number as a float: 21 is 1 * 16 + 5, metallic 1/15 and roughness 5/15, and
  // adding 256 makes it emissive. Written for version 2 only.
  float packedMaterial = 0;
};

// Lays out a 20-byte header, 32 bytes per meshlet, 48 per vertex in version 2 or 32 otherwise,
// then the indices. One version 2 triangle takes 20 + 32 + 144 + 3 = 199 bytes. `magic` must
// supply at least four characters.
inline std::vector<std::uint8_t> rawVhms(std::uint32_t version, const std::vector<RawMeshlet>& meshlets,
                                         const std::vector<RawVertex>& vertices,
                                         const std::vector<std::uint8_t>& indices,
                                         const char* magic = "VHMS") {
  platform::ByteWriter out;
  out.writeBytes(std::span(reinterpret_cast<const std::uint8_t*>(magic), 4));
  out.writeU32(version);
  out.writeU32(static_cast<std::uint32_t>(meshlets.size()));
  out.writeU32(static_cast<std::uint32_t>(vertices.size()));
  out.writeU32(static_cast<std::uint32_t>(indices.size()));
  for (const auto& meshlet : meshlets) {
    out.writeU32(meshlet.vertexOffset);
    out.writeU32(0xdeadbeef);  // unread bytes hold anything
    out.writeU32(meshlet.indexOffset);
    out.writeU32(meshlet.triangleCount);
    for (int i = 0; i < 4; ++i) {
      out.writeU32(0xfeedface);
    }
  }
  for (const auto& vertex : vertices) {
    for (float value : vertex.position) out.writeF32(value);
    for (float value : vertex.normal) out.writeF32(value);
    for (float value : vertex.uv) out.writeF32(value);
    if (version == 2) {
      for (float value : vertex.color) out.writeF32(value);
      out.writeF32(vertex.packedMaterial);
    }
  }
  out.writeBytes(indices);
  return out.take();
}

// A fresh folder under the system's temporary folder, removed with the fixture.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    // The process id and a random number keep apart test processes running at once and fixtures
    // within one process.
    path_ = std::filesystem::temp_directory_path() /
            ("gloam-vault-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // The overload taking an error code reports a failed removal instead of throwing, which in a
    // destructor would end the program.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the file can be read as soon as
  // this returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, just like an empty file, so callers check
// for emptiness.
inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

using test_support::noGlDriverInstalled;

class GpuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    device = platform::gpu::createHeadlessDevice();
    // Skips only when no driver is installed; with one present, a missing device is a failure.
    // Either way only this function returns, so a derived `SetUp` must check for a skip or fatal
    // failure before going on.
    if (!device && noGlDriverInstalled()) {
      GTEST_SKIP() << "no EGL driver is installed on this machine, so no GL device can exist";
    }
    ASSERT_NE(device, nullptr) << "an EGL driver is installed but no headless GL 4.5 device could be made";
    queue = device->makeCommandQueue();
  }

  std::shared_ptr<platform::gpu::Device> device;
  std::shared_ptr<platform::gpu::CommandQueue> queue;
};

}  // namespace vaulttest
