#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

// File helpers whose failures are values. Errors have the domain "files" and the errno of the
// failing call as their code (EFBIG for a file over the caller's size limit); the message names
// the path and the step that failed.
namespace platform {

inline constexpr std::string_view kFilesDomain = "files";

// Replaces the file at `path` with `data` so that a reader (or a crash) sees either the old file or
// the new one, never a mix: the bytes go to a fresh temporary file in the same folder, which is
// flushed to disk and then renamed over `path`. The folder must exist. A new file gets the usual
// permissions (0666 less the umask).
Result<void> writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data);
Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view text);

// A hidden name beside `path` for a file being written, to be renamed to `path` only when whole:
// ".<stem>.partial-<process id><extension>", so a folder never shows half a file under its name.
std::filesystem::path partialPathFor(const std::filesystem::path& path);

// Opens a regular file for reading and returns its descriptor, which the caller closes. The open
// never blocks: a FIFO, device or socket where a file should be is refused (EINVAL; EISDIR for a
// folder) instead of waiting for a writer that may never come.
Result<int> openRegularFileForReading(const std::filesystem::path& path);

// The whole regular file, refusing (with EFBIG) one longer than maxBytes without reading it all.
Result<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, std::uint64_t maxBytes);
Result<std::string> readTextFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// Creates the folder and any missing parents; success when it already exists as a folder.
Result<void> createDirectories(const std::filesystem::path& path);

}  // namespace platform
