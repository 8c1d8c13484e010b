#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

// The export tools' file steps. Each throws std::filesystem::filesystem_error carrying the errno of
// the call that failed, as the export tools report failures.
namespace export_files {

[[noreturn]] void throwFileError(const platform::Error& error, const std::filesystem::path& path);

// Creates the folder with its parents (an existing folder is fine) and returns its absolute path.
std::filesystem::path createFolder(const std::filesystem::path& folder);

// Atomic: a reader sees the old file or the whole new one.
void writeText(const std::filesystem::path& path, std::string_view text);
void writeBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Text for a double-quoted string of a format whose escapes are backslash sequences (CMake, Valve's
// KeyValues): a backslash, a quote and each character of `alsoEscaped` get a backslash before them,
// a line feed and a tab are written as \n and \t, and other control characters are left out, so
// the value can neither end its string nor its line.
std::string backslashEscaped(std::string_view text, std::string_view alsoEscaped = {});

}  // namespace export_files
