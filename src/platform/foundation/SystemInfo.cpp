/*
 * Builds short descriptions of the system and reads the process's memory use from os-release,
 * uname and /proc. Each function reads its source afresh and keeps no state; a source that fails
 * leads to a plainer text or to nullopt.
 */
#include "platform/foundation/SystemInfo.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/NumberFormat.h"

namespace platform {
namespace {

std::string osReleasePrettyName() {
  // The second path is tried when the first cannot be opened or has no non-empty PRETTY_NAME.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string value = line.substr(12);
      // Quotes are removed only as a matching pair; the size test keeps a lone quote from counting
      // as both ends.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      if (!value.empty()) return value;
    }
  }
  return {};
}

}  // namespace

std::string operatingSystemVersionString() {
  struct utsname names {};
  std::string kernel = "Linux";
  if (::uname(&names) == 0) kernel = std::string(names.sysname) + " " + names.release;
  const std::string pretty = osReleasePrettyName();
  return pretty.empty() ? kernel : pretty + ", " + kernel;
}

std::string machineDescription() {
  struct utsname names {};
  if (::uname(&names) != 0) return "Linux";
  return std::string(names.sysname) + " " + names.machine;
}

std::optional<double> residentMemoryMB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    std::string number, unit;
    fields >> number >> unit;
    const auto kib = parseDouble(number);
    // Another unit would make the division below wrong, so it yields no value.
    if (!kib || unit != "kB") return std::nullopt;
    // The kernel's kB are units of 1024 bytes: 204800 kB gives 200.0.
    return *kib / 1024.0;
  }
  return std::nullopt;
}

}  // namespace platform
