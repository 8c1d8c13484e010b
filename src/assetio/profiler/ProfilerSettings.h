#pragma once

#include <cstdint>
#include <string_view>

// Settings of the modular build profiler, fixed when the program is built.
namespace ProfilerSettings {

// Files whose names end in this are the packages' source files.
inline constexpr std::string_view kSourceFileExtension = ".swift";

// A source or project file longer than this is not read (and so cannot be confirmed clean).
inline constexpr std::uint64_t kMaxSourceFileBytes = std::uint64_t{64} << 20;

}  // namespace ProfilerSettings
