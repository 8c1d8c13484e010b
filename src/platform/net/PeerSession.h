#pragma once

// Peer-to-peer sessions of our own, in place of a nearby-networking framework: each participant
// listens on a TCP port; a peer joins by connecting, completing TLS 1.3 and presenting an invitation
// that the other side accepts or declines. Every link is encrypted. Peers carry no identity, so the
// certificates are ephemeral (made per session, never checked): TLS protects the traffic from
// onlookers, not against a peer that lies about its name.
//
// Wire format inside TLS: frames of one kind byte, a 32-bit little-endian payload length and the
// payload. An invitation and a probe reply carry a small JSON object; a data frame carries the
// sender's bytes as they are. A frame over the size limit, or one the protocol does not expect,
// closes the link.
//
// Threads: one network thread per session does all socket work. Handlers run on the MainQueue the
// session was made with, one task per event, in the order the events happened; none runs after
// disconnect() (or the session's destruction) has begun. send() and connectedPeers() may be called
// from any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Result.h"

namespace platform::net {

// A participant as the transport knows it: a display name for people and a random unique id that
// tells two participants of the same name apart. Equality is by the unique id.
struct PeerID {
  std::string displayName;
  std::string uniqueID;

  // A fresh identity. The display name is cut to kMaxDisplayNameBytes on a character boundary.
  static PeerID make(std::string_view displayName);

  friend bool operator==(const PeerID& a, const PeerID& b) { return a.uniqueID == b.uniqueID; }
};

// The longest display name in bytes of UTF-8 (the DNS-SD instance-name limit).
inline constexpr std::size_t kMaxDisplayNameBytes = 63;

// The longest prefix of `text` of at most maxBytes bytes that ends on a character boundary.
std::string utf8PrefixOnCharacterBoundary(std::string_view text, std::size_t maxBytes);

struct PeerAddress {
  std::string host;  // numeric IPv4 address
  std::uint16_t port = 0;
};

// Key-value discovery information a participant publishes (DNS-SD TXT record).
using DiscoveryInfo = std::map<std::string, std::string>;

enum class PeerConnectionState { notConnected, connecting, connected };
enum class SendMode {
  reliable,    // queued in order; refused once the link's backlog is over its bound
  unreliable,  // never waits: dropped when the link is backed up
};

struct PeerSessionSettings {
  // Loopback unless a caller opens it to the LAN.
  std::string listenAddress = "127.0.0.1";
  std::uint16_t port = 0;  // 0 picks a free port
  std::uint32_t maxMessageBytes = 64 * 1024;
  // Unsent bytes on one link above which an unreliable send is dropped.
  std::size_t unreliableBacklogBytes = 16 * 1024;
  // Unsent bytes on one link above which a reliable send is refused.
  std::size_t reliableBacklogBytes = 1024 * 1024;
  // A link that has not finished TLS and its invitation exchange by then is closed.
  double handshakeTimeoutSec = 10.0;
};

class PeerSession : public std::enable_shared_from_this<PeerSession> {
 public:
  // Every handler runs on the main queue.
  // A peer's state changed; `connected` lists the peers connected right after the change, in the
  // order they connected.
  using StateHandler = std::function<void(const PeerID& peer, PeerConnectionState state,
                                          const std::vector<PeerID>& connected)>;
  using DataHandler = std::function<void(const std::vector<std::uint8_t>& data, const PeerID& from)>;
  // An invitation arrived; call `reply` once (on the main thread) to accept or decline. An
  // invitation not answered within the handshake timeout is declined.
  using InvitationHandler = std::function<void(const PeerID& from, std::function<void(bool accept)> reply)>;

  // Listens and starts the network thread. Fails (domain "net") when the address cannot be bound
  // or TLS cannot be set up.
  static Result<std::shared_ptr<PeerSession>> start(PeerID self, MainQueue& queue,
                                                    PeerSessionSettings settings = {});
  ~PeerSession();
  PeerSession(const PeerSession&) = delete;
  PeerSession& operator=(const PeerSession&) = delete;

  const PeerID& self() const { return self_; }
  std::uint16_t port() const { return port_; }

  // Set on the main thread before the first invitation can arrive (right after start()).
  void setStateHandler(StateHandler handler);
  void setDataHandler(DataHandler handler);
  void setInvitationHandler(InvitationHandler handler);
  // What a probe of this session answers (the static-peer discovery asks for it).
  void setDiscoveryInfo(DiscoveryInfo info);

  // Connects to `peer` at `address` and invites it; the outcome arrives as state changes
  // (connecting, then connected or notConnected). Gives up after timeoutSec.
  void invite(const PeerID& peer, const PeerAddress& address, double timeoutSec);

  // Queues `data` for each of `peers` that is connected. True when it was queued for at least one.
  bool send(std::span<const std::uint8_t> data, const std::vector<PeerID>& peers, SendMode mode);
  std::vector<PeerID> connectedPeers() const;
  // Unreliable messages dropped under back-pressure since the session started.
  std::uint64_t droppedUnreliableCount() const;

  // Closes every link and stops the network thread; nothing is reported afterwards.
  void disconnect();
  bool isDisconnected() const;

  struct Impl;

 private:
  PeerSession(PeerID self, MainQueue& queue, PeerSessionSettings settings);

  PeerID self_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Impl> impl_;
};

// What a probe learns of a listening session.
struct ProbeReply {
  PeerID peer;
  DiscoveryInfo info;
};

// Connects to `address`, completes TLS and asks the session there who it is and what it publishes.
// Blocking, for at most timeoutSec; nullopt when it cannot be reached or answers nonsense.
std::optional<ProbeReply> probePeer(const PeerAddress& address, double timeoutSec);

}  // namespace platform::net
