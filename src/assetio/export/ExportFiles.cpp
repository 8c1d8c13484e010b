/*
 * Bridges the platform's Result-based file calls to exceptions for the export tools, and escapes
 * text for quoted strings. The folder and write helpers pass a failed result to throwFileError, so
 * returning normally means the step succeeded.
 */
#include "assetio/export/ExportFiles.h"

#include <system_error>

#include "platform/foundation/Files.h"

namespace export_files {

void throwFileError(const platform::Error& error, const std::filesystem::path& path) {
  // The code is taken as an errno value, which the generic category lets a catcher compare with
  // std::errc.
  throw std::filesystem::filesystem_error(error.message, path,
                                          std::error_code(error.code, std::generic_category()));
}

std::filesystem::path createFolder(const std::filesystem::path& folder) {
  if (auto created = platform::createDirectories(folder); !created) throwFileError(created.error(), folder);
  std::error_code error;
  // An absolute path keeps naming the same folder if the working directory changes later.
  auto absolute = std::filesystem::absolute(folder, error);
  if (error) throw std::filesystem::filesystem_error("cannot make the output path absolute", folder, error);
  return absolute;
}

void writeText(const std::filesystem::path& path, std::string_view text) {
  if (auto written = platform::writeFileAtomically(path, text); !written)
    throwFileError(written.error(), path);
}

void writeBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (auto written = platform::writeFileAtomically(path, bytes); !written)
    throwFileError(written.error(), path);
}

std::string backslashEscaped(std::string_view text, std::string_view alsoEscaped) {
  std::string out;
  for (const char ch : text) {
    if (ch == '\\' || ch == '"' || alsoEscaped.find(ch) != std::string_view::npos) {
      out.push_back('\\');
      out.push_back(ch);
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) {
      // The unsigned cast in this test keeps UTF-8 bytes from 0x80 up, which a signed char would
      // make negative and so drop.
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace export_files
