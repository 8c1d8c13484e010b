#pragma once

// What the seed writers share: each is run as `seeds_NAME FOLDER` by run-fuzzers.sh and writes
// its seeds into FOLDER.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace fuzzseeds {

// The folder named by the only argument, created if need be; none, after a line on stderr, when
// the arguments are wrong or the folder cannot be made.
inline std::optional<std::filesystem::path> folderFromArguments(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "seeds");
    return std::nullopt;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "cannot make %s: %s\n", argv[1], error.message().c_str());
    return std::nullopt;
  }
  return folder;
}

// Writes one seed; false, after a line on stderr, when it cannot.
inline bool write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return static_cast<bool>(file);
}

}  // namespace fuzzseeds
