#pragma once

#include <string_view>

// Settings of the Steam exporters, fixed when the program is built.
namespace ExportSettings {

// Folder whose CTest suite is the simulation core's own tests; the multi-title build driver runs
// it before it compiles shaders. The build passes the build tree's path in.
#ifdef GLOAM_SIMCORE_TEST_DIR
inline constexpr std::string_view simCorePackagePath = GLOAM_SIMCORE_TEST_DIR;
#else
inline constexpr std::string_view simCorePackagePath = "/usr/local/share/gloamhold/simcore-tests";
#endif

}  // namespace ExportSettings
