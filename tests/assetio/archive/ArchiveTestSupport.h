/*
 * Gives the archive tests their file input and output and repeatable sample data. Text goes
 * through the byte overload of writeFile, so both kinds of content are written in binary mode and
 * checked alike.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace archive_test {

using test_support::TempFolder;

// Creates missing parent folders first, since opening a stream does not. A failed ASSERT leaves
// only this helper, so the calling test runs on with the failure recorded.
inline void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline void writeFile(const std::filesystem::path& path, std::string_view text) {
  writeFile(path,
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes shaped like a small mesh: a header, float positions on a grid and 16-bit indices, so the
// encoder has real structure to work on. `seed` varies the content.
inline std::vector<std::uint8_t> meshLikeBytes(std::size_t vertexCount, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes = {'V', 'H', 'M', 'S', 1, 0, 0, 0};
  auto append = [&bytes](const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  };
  // Unsigned arithmetic wraps, so a seed repeats its sequence on each run. The top four bits, 0 to
  // 15, become a middle coordinate of 0 to 1.875.
  std::uint32_t state = seed * 2654435761u + 1u;
  for (std::size_t i = 0; i < vertexCount; ++i) {
    state = state * 1664525u + 1013904223u;
    const float position[3] = {static_cast<float>(i % 17) * 0.25f, static_cast<float>(state >> 28) * 0.125f,
                               static_cast<float>(i / 17) * 0.25f};
    append(position, sizeof position);
  }
  // Adding 2 to i, not subtracting it from the unsigned count, keeps counts below 3 from wrapping.
  // Three vertices give one triangle and 8 + 36 + 6 = 50 bytes.
  for (std::size_t i = 0; i + 2 < vertexCount; ++i) {
    const std::uint16_t triangle[3] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                                       static_cast<std::uint16_t>(i + 2)};
    append(triangle, sizeof triangle);
  }
  return bytes;
}

inline std::filesystem::path testdataFolder() { return std::filesystem::path(GLOAM_TESTDATA_DIR); }

}  // namespace archive_test
