#pragma once

// Settings of the live-device QA run.

#include <optional>

namespace VistrelQASettings {

// The bundle identifier reported when the application has none (a Linux executable never has one).
inline constexpr const char* kFallbackBundleID = "com.vornhollow.vistrel.engine";

// The device description of the QA record. Empty: the machine describes itself ("Linux x86_64").
inline constexpr const char* kDeviceModel = "";

// The memory footprint reported in megabytes. None: the process's resident memory when the run is
// measured.
inline constexpr std::optional<double> kPhysicalFootprintMB = std::nullopt;

}  // namespace VistrelQASettings
