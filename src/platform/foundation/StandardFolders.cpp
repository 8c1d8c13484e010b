/*
 * Finds per-user folders and the resources folder by trying sources in order of precedence.
 * Lookups go through value or absoluteValue, so an empty variable counts as unset and, for folder
 * variables, so does a relative one. User directories pass from the environment to user-dirs.dirs
 * and then to a name under the home folder. The overloads without an environment pass
 * currentEnvironment() to the ones that do the work. The password database, user-dirs.dirs and the
 * directory checks still read the running system, even when a caller supplies its own environment.
 */
#include "platform/foundation/StandardFolders.h"

#include <fstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

std::optional<std::string> value(const Environment& environment, std::string_view name) {
  auto it = environment.find(name);
  if (it == environment.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

// A relative path is dropped just like a missing variable, so the caller moves on to its next
// source: XDG_DATA_HOME=data ends in ~/.local/share.
std::optional<std::filesystem::path> absoluteValue(const Environment& environment, std::string_view name) {
  auto text = value(environment, name);
  if (!text) return std::nullopt;
  std::filesystem::path path(*text);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> passwordHome() {
  // The strings in entry point into this buffer, so pw_dir has to be copied into a path before the
  // function returns. A record too large for the buffer makes the call fail and gives nullopt.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry and signals that with a null found, so
  // both results are tested before found is read.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

// The value of one line of user-dirs.dirs: KEY="value", where value is "$HOME", "$HOME/rest" or an
// absolute path, with backslash escapes.
std::optional<std::filesystem::path> parseUserDirsValue(std::string_view raw,
                                                        const std::filesystem::path& home) {
  if (raw.size() < 2 || raw.front() != '"') return std::nullopt;
  std::string text;
  bool closed = false;
  for (std::size_t i = 1; i < raw.size(); ++i) {
    const char c = raw[i];
    // An escaped character is taken literally, so \" does not end the value.
    if (c == '\\' && i + 1 < raw.size()) {
      text.push_back(raw[++i]);
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      text.push_back(c);
    }
  }
  // Text after the closing quote is ignored; a value that is never closed is rejected whole.
  if (!closed) return std::nullopt;
  constexpr std::string_view kHome = "$HOME";
  // Requiring the end or a slash after the name keeps "$HOMEWORK/a" from being expanded; it then
  // fails the absolute-path test below.
  if (text.compare(0, kHome.size(), kHome) == 0 &&
      (text.size() == kHome.size() || text[kHome.size()] == '/')) {
    // The leading slashes must go because joining a path with an absolute one discards the left
    // side: home / "/Music" would be "/Music". With "$HOME/" nothing remains and the home folder
    // itself is returned.
    std::string rest = text.substr(kHome.size());
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    return rest.empty() ? home : home / rest;
  }
  if (text.empty() || text.front() != '/') return std::nullopt;
  return std::filesystem::path(text);
}

std::optional<std::filesystem::path> userDirsEntry(const Environment& environment, std::string_view key) {
  // Home is needed even when XDG_CONFIG_HOME is set, because values in the file may start with
  // $HOME.
  auto home = homeFolder(environment);
  if (!home) return std::nullopt;
  std::filesystem::path config = absoluteValue(environment, "XDG_CONFIG_HOME").value_or(*home / ".config");
  // If the file cannot be opened, the first getline fails and the result stays nullopt.
  std::ifstream file(config / "user-dirs.dirs");
  std::string line;
  std::optional<std::filesystem::path> result;
  while (std::getline(file, line)) {
    std::string_view text(line);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty() || text.front() == '#') continue;
    const auto equals = text.find('=');
    // The key must reach exactly to the equals sign, so a line with a space before "=" does not
    // match.
    if (equals == std::string_view::npos || text.substr(0, equals) != key) continue;
    // As with a shell sourcing the file, a later line wins.
    if (auto parsed = parseUserDirsValue(text.substr(equals + 1), *home)) result = std::move(parsed);
  }
  // A later line that fails to parse leaves an earlier good value in place.
  return result;
}

std::optional<std::filesystem::path> userDirectoryOr(const Environment& environment, std::string_view key,
                                                     std::string_view fallbackUnderHome) {
  if (auto found = xdgUserDirectory(environment, key)) return found;
  auto home = homeFolder(environment);
  if (!home) return std::nullopt;
  // The fallback name must be relative, or the join would drop the home folder.
  return *home / fallbackUnderHome;
}

}  // namespace

std::optional<std::filesystem::path> homeFolder(const Environment& environment) {
  if (auto home = absoluteValue(environment, "HOME")) return home;
  return passwordHome();
}
std::optional<std::filesystem::path> homeFolder() { return homeFolder(currentEnvironment()); }

std::optional<std::filesystem::path> xdgUserDirectory(const Environment& environment, std::string_view key) {
  if (auto fromEnvironment = absoluteValue(environment, key)) return fromEnvironment;
  return userDirsEntry(environment, key);
}

std::optional<std::filesystem::path> documentsFolder(const Environment& environment) {
  return userDirectoryOr(environment, "XDG_DOCUMENTS_DIR", "Documents");
}
std::optional<std::filesystem::path> documentsFolder() { return documentsFolder(currentEnvironment()); }

std::optional<std::filesystem::path> videosFolder(const Environment& environment) {
  return userDirectoryOr(environment, "XDG_VIDEOS_DIR", "Videos");
}
std::optional<std::filesystem::path> videosFolder() { return videosFolder(currentEnvironment()); }

std::optional<std::filesystem::path> applicationDataFolder(const Environment& environment) {
  // Tested before the home lookup, so a usable XDG_DATA_HOME works even when no home folder is
  // known.
  if (auto dataHome = absoluteValue(environment, "XDG_DATA_HOME")) return dataHome;
  auto home = homeFolder(environment);
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}
std::optional<std::filesystem::path> applicationDataFolder() {
  return applicationDataFolder(currentEnvironment());
}

std::filesystem::path temporaryFolder(const Environment& environment) {
  return absoluteValue(environment, "TMPDIR").value_or(std::filesystem::path("/tmp"));
}
std::filesystem::path temporaryFolder() { return temporaryFolder(currentEnvironment()); }

std::filesystem::path resourcesRoot(const Environment& environment, const std::filesystem::path& executable) {
  // Uses value rather than absoluteValue, so a relative override is accepted and resolves against
  // the working directory.
  if (auto overridden = value(environment, "GLOAMHOLD_RESOURCES")) return std::filesystem::path(*overridden);
  const std::filesystem::path folder = executable.parent_path();
  const std::filesystem::path beside = folder / "resources";
  // With an error code, is_directory returns false for a missing or unreadable path instead of
  // throwing, so the code itself needs no check.
  std::error_code error;
  if (std::filesystem::is_directory(beside, error)) return beside;
  // Normalizing is purely textual: /opt/g/bin/../share becomes /opt/g/share, without following
  // symbolic links.
  const std::filesystem::path installed =
      (folder / ".." / "share" / "gloamhold" / "resources").lexically_normal();
  if (std::filesystem::is_directory(installed, error)) return installed;
  return beside;
}
std::filesystem::path resourcesRoot() { return resourcesRoot(currentEnvironment(), executablePath()); }

}  // namespace platform
