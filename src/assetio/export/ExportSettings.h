#pragma once

#include <filesystem>
#include <string_view>

// Settings of the Steam exporters.
namespace ExportSettings {

// File name of the simulation core's test program, which the multi-title build driver runs
// before it compiles shaders.
inline constexpr std::string_view kSimCoreTestProgram = "test_simcore";

// The shader compiler the build driver runs (looked up on the PATH when it is a bare name).
inline constexpr std::string_view kShaderCompiler = "slangc";

// Where the simulation core's test program is, found from the running program's own folder so
// that a factory copied or installed elsewhere still finds it: beside the program (an
// installation), else in the tests/simcore folder of the build tree the program was built in (two
// folders up, as for src/app/ and tests/<module>/). The one beside the program when neither exists.
std::filesystem::path defaultSimCoreTestProgram();

}  // namespace ExportSettings
