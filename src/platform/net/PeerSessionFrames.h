#pragma once

// The peer service's wire format, apart from its sockets so it can be tested and fuzzed on its own.
// Inside TLS the service speaks the frames of GroupSessionFrames (kind byte, big-endian length,
// payload) with the kinds below. Invitation, acceptance and probe reply carry small JSON objects; a
// data frame carries the sender's bytes. Everything here is a pure function of its input.
//
// Unreliable messages travel as UDP datagrams sealed with ChaCha20-Poly1305 under keys exported
// from the link's TLS 1.3 session: a 17-byte header (magic, the receiver's 64-bit link token, a
// 64-bit sequence number), the ciphertext and a 16-byte tag; the header is the associated data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/PeerSession.h"

namespace platform::net::peer_frames {

enum Kind : std::uint8_t {
  kInvite = 1,
  kProbe = 2,
  kProbeReply = 3,
  kAccept = 4,
  kDecline = 5,
  kData = 6,
  // An unreliable message that could not go as a datagram (too large, or no datagram path).
  kUnreliableData = 7,
};

// Invitations, acceptances and probe replies are small; anything bigger is not ours.
inline constexpr std::uint64_t kMaxControlBytes = 8 * 1024;
// The longest unique id a peer may present.
inline constexpr std::size_t kMaxUniqueIDBytes = 64;

// What an inviting peer presents: who it is and the UDP port its datagrams come from (0: none).
struct Invitation {
  PeerID peer;
  std::uint16_t datagramPort = 0;
};
std::string encodeInvitation(const Invitation& invitation);
std::optional<Invitation> parseInvitation(std::string_view payload);

// The invited side's yes, with the UDP port of its datagrams (0: none).
std::string encodeAcceptance(std::uint16_t datagramPort);
std::optional<std::uint16_t> parseAcceptance(std::string_view payload);

std::string encodeProbeReply(const ProbeReply& reply);
// None unless the payload is an object with a valid peer and an "info" object of strings.
std::optional<ProbeReply> parseProbeReply(std::string_view payload);

// --- datagrams ---

inline constexpr std::uint8_t kDatagramMagic = 0xD7;
inline constexpr std::size_t kDatagramHeaderBytes = 17;
inline constexpr std::size_t kDatagramTagBytes = 16;
// Payloads above this go on the TLS link instead, so a datagram never needs IP fragmentation.
inline constexpr std::size_t kMaxDatagramPayload = 1200;

using DatagramKey = std::array<std::uint8_t, 32>;

struct DatagramHeader {
  std::uint64_t token = 0;
  std::uint64_t seq = 0;
};
// None unless `bytes` starts with the magic and is long enough for a header and a tag.
std::optional<DatagramHeader> parseDatagramHeader(std::span<const std::uint8_t> bytes);

// The sealed datagram; empty when the cipher is unavailable.
std::vector<std::uint8_t> sealDatagram(const DatagramKey& key, std::uint64_t token, std::uint64_t seq,
                                       std::span<const std::uint8_t> payload);
// The payload when the datagram is authentic under `key`; none when anything was changed or forged.
std::optional<std::vector<std::uint8_t>> openDatagram(const DatagramKey& key,
                                                      std::span<const std::uint8_t> bytes);

// Keys and tokens of one link, exported from its TLS session. The client sends with clientToServer
// and stamps serverToken; the server the other way round.
struct DatagramKeys {
  DatagramKey clientToServer{};
  DatagramKey serverToClient{};
  std::uint64_t clientToken = 0;  // stamped on datagrams to the client
  std::uint64_t serverToken = 0;  // stamped on datagrams to the server
};
inline constexpr std::size_t kExportedKeyBytes = 80;
DatagramKeys splitExportedKeys(std::span<const std::uint8_t, kExportedKeyBytes> material);
inline constexpr std::string_view kExporterLabel = "EXPORTER-gloamhold-peer-datagrams";

// Sliding 64-entry anti-replay window over sequence numbers (from 1): a number is taken once;
// numbers more than 63 below the highest taken are too late.
class ReplayWindow {
 public:
  // True (and the number is marked taken) when seq is new and within the window.
  bool accept(std::uint64_t seq);
  std::uint64_t highest() const { return highest_; }

 private:
  std::uint64_t highest_ = 0;
  std::uint64_t seen_ = 0;  // bit i: highest_ - i was taken
};

}  // namespace platform::net::peer_frames
