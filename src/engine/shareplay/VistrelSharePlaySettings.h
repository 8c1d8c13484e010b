#pragma once

// Settings of the SharePlay link. The environment variables override them for players who host on
// a LAN or use their own join code.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/net/GroupSession.h"

namespace VistrelSharePlaySettings {

// The port the host listens on; GLOAMHOLD_SHAREPLAY_PORT overrides.
inline constexpr std::uint16_t kPort = 47631;
// The code a joining peer must present; GLOAMHOLD_SHAREPLAY_CODE overrides.
inline constexpr const char* kJoinCode = "gloamhold-table";
// Loopback only by default; GLOAMHOLD_SHAREPLAY_LAN=1 listens on every interface.
inline constexpr bool kAllowLan = false;
// While no session is active, joining the host named by GLOAMHOLD_SHAREPLAY_PEER ("host:port") is
// tried every kRetrySec.
inline constexpr double kRetrySec = 2.0;
// The largest packet accepted from a peer; packets are well under 200 bytes.
inline constexpr std::uint32_t kMaxPacketBytes = 4096;

// The service settings from the constants and the environment.
platform::net::GroupSessionSettings fromEnvironment();
// The host to join automatically, from GLOAMHOLD_SHAREPLAY_PEER; none when unset or malformed.
std::optional<std::pair<std::string, std::uint16_t>> peerFromEnvironment();

}  // namespace VistrelSharePlaySettings
