#pragma once

// Peer-to-peer sessions of our own, in place of a nearby-networking framework: each participant
// listens on a TCP port; a peer joins by connecting, completing TLS 1.3 and presenting an invitation
// that the other side accepts or declines. Every link is encrypted. Peers carry no identity, so the
// certificates are ephemeral (made per session, never checked): TLS protects the traffic from
// onlookers, not against a peer that lies about its name.
//
// Wire format (PeerSessionFrames.h): inside TLS, frames of one kind byte, a 32-bit big-endian
// payload length and the payload; an invitation, an acceptance and a probe reply carry a small JSON
// object; a data frame carries the sender's bytes as they are. A frame over the size limit, or one
// the protocol does not expect, closes the link. Unreliable messages go as UDP datagrams sealed with
// keys exported from the link's TLS session: lost, late, replayed or forged ones are dropped, never
// resent.
//
// A session stands up to its neighbours: a connection that does not finish TLS and its invitation
// quickly is closed; with the handshake slots full, the longest-waiting handshake whose bytes are
// not arriving makes room; each link may have only so much waiting on the main queue (unreliable
// messages beyond it are dropped, and a link's reliable stream is not read until the queue drains);
// and a link over the peer limit is refused.
//
// Threads: one network thread per session does all socket work. Handlers run on the MainQueue the
// session was made with, one task per event, in the order the events happened; none runs after
// disconnect() (or the session's destruction) has begun. send(), connectedPeers() and stats() may
// be called from any thread.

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
  reliable,    // on the TLS link, in order; refused once the link's backlog is over its bound
  unreliable,  // a datagram (or, when too large, a TLS frame that is dropped when the link is backed up)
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
  // An incoming connection that has not finished TLS and presented its invitation by then is closed.
  double handshakeTimeoutSec = 3.0;
  // An invitation the main thread has not answered by then is declined.
  double invitationAnswerTimeoutSec = 10.0;
  // Incoming connections still in their handshake, at most.
  std::size_t maxPendingLinks = 32;
  // Peers connected at once, at most (0: no limit); links beyond it are declined.
  std::size_t maxConnectedPeers = 0;
  // What one link may have waiting on the main queue.
  std::size_t maxQueuedMessagesPerLink = 64;
  std::size_t maxQueuedBytesPerLink = 256 * 1024;
  // Unreliable messages as UDP datagrams; off, they travel on the TLS link.
  bool datagrams = true;
  // Test hook on the datagram path, called on the sending thread with each sealed datagram: true
  // loses it.
  std::function<bool(std::span<const std::uint8_t> datagram)> dropOutgoingDatagram;
};

// Counters of a session since it started.
struct PeerSessionStats {
  std::uint64_t droppedUnreliableSends = 0;     // unreliable sends dropped under back-pressure
  std::uint64_t droppedIncomingUnreliable = 0;  // dropped: the link's share of the main queue was full
  std::uint64_t readPauses = 0;                 // a link stopped reading until the main queue drained
  std::uint64_t datagramsSent = 0;
  std::uint64_t datagramsLost = 0;  // taken by the drop hook
  std::uint64_t datagramsDelivered = 0;
  std::uint64_t datagramsRejected = 0;  // forged, replayed, late, or for no link
  std::uint64_t evictedHandshakes = 0;
  std::uint64_t refusedConnections = 0;    // turned away with every handshake slot busy
  std::uint64_t refusedPeers = 0;          // links declined over the peer limit
  std::size_t pendingLinks = 0;            // incoming connections in their handshake now
  std::size_t queuedIncomingMessages = 0;  // messages of all links waiting on the main queue now
  std::size_t queuedIncomingBytes = 0;
  std::size_t queuedOutgoingBytes = 0;  // bytes of all links not yet written to their sockets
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
  // The UDP port datagrams arrive at; 0 without datagrams.
  std::uint16_t datagramPort() const;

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
  PeerSessionStats stats() const;

  // Closes every link and the listening port and stops the network thread; nothing is reported
  // afterwards.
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
// Blocking, for at most timeoutSec in all; returns at once when `cancelFd` (an eventfd or pipe,
// -1 for none) becomes readable. nullopt when it cannot be reached, answers nonsense or was cancelled.
std::optional<ProbeReply> probePeer(const PeerAddress& address, double timeoutSec, int cancelFd = -1);

}  // namespace platform::net
