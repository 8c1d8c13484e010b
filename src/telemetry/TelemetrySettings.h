#pragma once

#include <cstddef>

// Deployment settings of the telemetry client.
namespace telemetry_settings {

// The hub's HTTPS origin (scheme and host, no path, no trailing "/").
inline constexpr const char* kDefaultHubBaseURL = "https://telemetry.vornhollow.com";
// Environment variable that points the client at another hub; only https:// origins are taken.
inline constexpr const char* kHubOverrideVariable = "GLOAMHOLD_TELEMETRY_HUB";

// The platform name sent with every body.
inline constexpr const char* kPlatformName = "Linux";

inline constexpr std::size_t kMaxRetainedEvents = 64;
inline constexpr double kHeartbeatIntervalSec = 90.0;
inline constexpr double kRequestTimeoutSec = 8.0;
// How long quitting waits for the session signal to leave the machine.
inline constexpr double kQuitFlushWaitSec = 2.0;

}  // namespace telemetry_settings
