/*
 * Reads the arguments, environment and executable path of the running process from Linux's /proc
 * and from environ. ProcessInfo holds copies, so its lookups search what was captured, while the
 * free environmentValue asks getenv on each call.
 */
#include "platform/foundation/Process.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

extern char** environ;

namespace platform {

ProcessInfo ProcessInfo::current() {
  ProcessInfo info;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. If the file cannot be opened, raw is empty and so is the argument list.
  const std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  // NUL-separated, with a NUL after the last argument.
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    // Without a closing NUL the rest of the text is the last argument. Empty arguments survive:
    // "a\0\0b\0" yields "a", "" and "b".
    if (end == std::string::npos) end = raw.size();
    info.arguments.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  info.environment = currentEnvironment();
  return info;
}

bool ProcessInfo::hasArgument(std::string_view argument) const {
  return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

std::optional<std::string> ProcessInfo::environmentValue(std::string_view name) const {
  auto it = environment.find(name);
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

Environment currentEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // Splitting at the first '=' keeps later ones in the value: "A=b=c" gives A the value "b=c".
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // The first definition wins, as with getenv.
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

std::optional<std::string> environmentValue(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not guarantee.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path executablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return path;
}

}  // namespace platform
