#pragma once

#include <optional>
#include <string>

// What the machine and the running process say about themselves, for reports of a run.
namespace platform {

// The distribution's PRETTY_NAME from os-release with the kernel's name and release, e.g.
// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"; the kernel part alone when os-release
// cannot be read.
std::string operatingSystemVersionString();

// The kernel's name and the machine's hardware name, e.g. "Linux x86_64".
std::string machineDescription();

// The process's resident memory (VmRSS) in MiB; nothing when /proc cannot tell.
std::optional<double> residentMemoryMB();

}  // namespace platform
