#pragma once

// Settings of the SharePlay link. The environment variables override them for players who host on
// a LAN or use their own join code.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/Process.h"
#include "platform/net/GroupSession.h"

namespace VistrelSharePlaySettings {

// The port the host listens on; GLOAMHOLD_SHAREPLAY_PORT overrides.
inline constexpr std::uint16_t kPort = 47631;
// The code a joining peer must present; GLOAMHOLD_SHAREPLAY_CODE overrides.
inline constexpr const char* kJoinCode = "gloamhold-table";
// Loopback only by default; GLOAMHOLD_SHAREPLAY_LAN=1 listens on every interface, but only with a
// code of the player's own (GLOAMHOLD_SHAREPLAY_CODE): the built-in one is known to everyone.
inline constexpr bool kAllowLan = false;
inline constexpr const char* kLanNeedsOwnCode =
    "GLOAMHOLD_SHAREPLAY_LAN=1 is ignored: without a join code of your own (GLOAMHOLD_SHAREPLAY_CODE) "
    "anyone on the network could join, so SharePlay listens on this machine only.";
// While no session is active, joining the host named by GLOAMHOLD_SHAREPLAY_PEER ("host:port") is
// tried every kRetrySec.
inline constexpr double kRetrySec = 2.0;
// The largest packet accepted from a peer; packets are well under 200 bytes.
inline constexpr std::uint32_t kMaxPacketBytes = 4096;
// What may wait for a peer that does not read (hundreds of packets) before it is dropped.
inline constexpr std::uint64_t kMaxQueuedBytes = 64 * 1024;
// A caller that has not joined within this time is closed.
inline constexpr int kHandshakeTimeoutMs = 3000;
// A joined machine that has sent nothing for a second sends a keep-alive; one not heard from for
// this long has gone (its network dropped) and its seat comes free for its return.
inline constexpr int kSilenceTimeoutMs = 5000;
// The most packets from the partner applied in one frame; the rest wait for the next frames.
inline constexpr int kMaxPacketsPerFrame = 8;

// The service settings from the constants and the environment. When the environment asks for
// something unsafe that is not done, `notice` (when given) says what was done instead.
platform::net::GroupSessionSettings fromEnvironment(const platform::Environment& environment,
                                                    std::string* notice = nullptr);
// The host to join automatically, from GLOAMHOLD_SHAREPLAY_PEER; none when unset or malformed.
std::optional<std::pair<std::string, std::uint16_t>> peerFromEnvironment(
    const platform::Environment& environment);

}  // namespace VistrelSharePlaySettings
