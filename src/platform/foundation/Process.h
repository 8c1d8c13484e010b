#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Environment variables by name.
using Environment = std::map<std::string, std::string, std::less<>>;

// What the process was started with. Code that reads arguments or the environment takes a
// ProcessInfo (or an Environment), so tests can pass their own; ProcessInfo::current() reads the
// running process.
struct ProcessInfo {
  // arguments[0] is the program as it was invoked.
  std::vector<std::string> arguments;
  Environment environment;

  // The running process: the arguments from /proc/self/cmdline, the environment as it is now.
  static ProcessInfo current();

  bool hasArgument(std::string_view argument) const;
  std::optional<std::string> environmentValue(std::string_view name) const;
};

// The current environment as a map (a snapshot; later setenv calls do not show in it).
Environment currentEnvironment();
// One variable of the current environment.
std::optional<std::string> environmentValue(std::string_view name);

// The running executable's absolute path (from /proc/self/exe); empty when it cannot be read.
std::filesystem::path executablePath();

}  // namespace platform
