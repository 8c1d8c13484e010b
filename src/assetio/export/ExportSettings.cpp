#include "assetio/export/ExportSettings.h"

#include <system_error>

#include "platform/foundation/Process.h"

namespace ExportSettings {

std::filesystem::path defaultSimCoreTestProgram() {
  const std::filesystem::path folder = platform::executablePath().parent_path();
  const std::filesystem::path beside = folder / kSimCoreTestProgram;
  const std::filesystem::path buildTree =
      (folder / ".." / ".." / "tests" / "simcore" / kSimCoreTestProgram).lexically_normal();
  for (const auto& candidate : {beside, buildTree}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return beside;
}

}  // namespace ExportSettings
