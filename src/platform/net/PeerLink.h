#pragma once

// One link of a peer session: a TCP socket, its TLS 1.3 state and the frame buffers, stepped by the
// session's network thread. The link knows TLS and bytes; what frames mean is the session's.
// Private to PlatformNet.

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/PeerSession.h"
#include "platform/net/PeerSessionFrames.h"

namespace platform::net {

class PeerLink {
 public:
  enum class Phase { tcpConnecting, tlsHandshake, awaitHello, awaitReply, awaitDecision, connected, closing };
  enum class Step { done, waiting, failed };

  // What this link has handed to the main queue and not yet seen handled there.
  struct Backlog {
    std::atomic<std::size_t> messages{0};
    std::atomic<std::size_t> bytes{0};
    std::atomic<bool> paused{false};  // the link stopped reading until this drains
  };

  PeerLink(std::uint64_t id, int fd, bool outgoing, double now);
  ~PeerLink();
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;

  // The server side of an accepted socket.
  bool startServerTls(SSL_CTX* ctx);
  // After the TCP connect completed (POLLOUT): checks it and begins the client side.
  Step finishConnect(short revents, SSL_CTX* ctx);
  Step handshake();
  // Reads what TLS has into `in`. False when the link failed or the peer closed it.
  bool readAvailable();
  // Writes what is queued in `out`. False when the link failed.
  bool flush();
  // Derives this link's datagram keys from its TLS session; false when TLS cannot export them.
  bool exportDatagramKeys();
  void shutdownTls();

  bool wantsWrite() const { return phase == Phase::tcpConnecting || wantWrite || !out.empty(); }

  const std::uint64_t id;
  const int fd;
  const bool outgoing;
  SSL* ssl = nullptr;
  Phase phase;
  PeerID peer;
  std::string in;
  std::string out;
  double deadline = 0.0;
  // Monotonic seconds when the link was made or last received bytes.
  double lastActivity = 0.0;
  bool wantWrite = false;
  bool dead = false;
  // Set while the main queue holds this link's full share: no more is read until it drains.
  bool readPaused = false;
  std::shared_ptr<Backlog> backlog = std::make_shared<Backlog>();

  // Datagrams: present once both sides told their UDP port and the keys were exported.
  std::optional<sockaddr_in> datagramTo;
  std::uint16_t peerDatagramPort = 0;
  peer_frames::DatagramKey sendKey{};
  peer_frames::DatagramKey receiveKey{};
  std::uint64_t sendToken = 0;     // the peer's token, stamped on what this link sends
  std::uint64_t receiveToken = 0;  // this side's token, on what the peer sends
  std::uint64_t nextSeq = 1;
  peer_frames::ReplayWindow window;
};

}  // namespace platform::net
