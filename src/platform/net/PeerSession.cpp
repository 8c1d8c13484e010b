/*
 * Runs a TLS peer-to-peer session on one background thread that owns the listening socket and
 * every link. Callers on other threads do no socket work: they queue commands or append to a
 * link's output under the mutex, then wake the loop. The loop polls, applies commands, accepts,
 * advances each link through its phases and expires deadlines; what it learns goes back to the
 * handlers as tasks on the main queue. start must set up the sockets, TLS and owner before the
 * thread begins, and disconnect joins the thread before clearing the links. probePeer stands
 * apart: it is a blocking client that asks one address who it is.
 */
#include "platform/net/PeerSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/foundation/Clock.h"
#include "platform/net/TlsContexts.h"

namespace platform::net {

namespace {

enum FrameKind : std::uint8_t {
  kInvite = 1,
  kProbe = 2,
  kProbeReply = 3,
  kAccept = 4,
  kDecline = 5,
  kData = 6,
};

constexpr std::size_t kFrameHeaderBytes = 5;
// Invitations and probe replies are small JSON objects; anything bigger is not ours.
constexpr std::size_t kMaxControlBytes = 8 * 1024;
constexpr std::size_t kMaxPendingLinks = 32;
constexpr std::size_t kMaxUniqueIDBytes = 64;
constexpr double kClosingGraceSec = 1.0;

enum NetErrorCode { kBadAddress = 1, kSocketFailed = 2, kTlsFailed = 3 };

// Monotonic, so a change of the wall clock neither expires nor extends a deadline.
double now() { return systemClock().monotonicSeconds(); }

void appendFrame(std::string& out, std::uint8_t kind, std::span<const std::uint8_t> payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  out.push_back(static_cast<char>(kind));
  // Least significant byte first, unlike the group-session frames: a length of 300 (0x12C) goes
  // out as 2C 01 00 00. Both pump and probePeer decode it in this order, so all three must change
  // together.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
  out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
}

void appendFrame(std::string& out, std::uint8_t kind, std::string_view payload) {
  appendFrame(
      out, kind,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

bool setNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Takes dotted IPv4 only. inet_pton does no name lookup, so a host name gives nullopt and the
// caller never blocks on DNS.
std::optional<sockaddr_in> parseAddress(const std::string& host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return std::nullopt;
  return address;
}

// Sixteen bytes become 32 lower-case hex characters, which stays within the kMaxUniqueIDBytes
// limit that peerFromJson applies to ids from the other side.
std::string randomUniqueID() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // No usable random source: fall back to the clock and address bits, still unique per run.
    const auto t = static_cast<std::uint64_t>(systemClock().wallSeconds() * 1e9);
    std::memcpy(bytes, &t, 8);
    const auto p = reinterpret_cast<std::uintptr_t>(&bytes);
    std::memcpy(bytes + 8, &p, 8);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 15]);
  }
  return text;
}

// A peer's self-description, checked field by field; nullopt for anything malformed.
std::optional<PeerID> peerFromJson(const nlohmann::json& json) {
  if (!json.is_object()) return std::nullopt;
  const auto id = json.find("id");
  const auto name = json.find("name");
  if (id == json.end() || name == json.end() || !id->is_string() || !name->is_string()) return std::nullopt;
  PeerID peer{name->get<std::string>(), id->get<std::string>()};
  // The id is what tells peers apart, so an empty one is refused, and so is one longer than 64
  // bytes. A display name may be empty but not over its limit.
  if (peer.uniqueID.empty() || peer.uniqueID.size() > kMaxUniqueIDBytes) return std::nullopt;
  if (peer.displayName.size() > kMaxDisplayNameBytes) return std::nullopt;
  if (utf8PrefixOnCharacterBoundary(peer.displayName, kMaxDisplayNameBytes) != peer.displayName)
    return std::nullopt;
  return peer;
}

std::optional<nlohmann::json> parseControl(std::string_view payload) {
  if (payload.size() > kMaxControlBytes) return std::nullopt;
  // With exceptions turned off, malformed input comes back as a discarded value. A throw here
  // would escape the network thread and end the process.
  nlohmann::json json = nlohmann::json::parse(payload, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

}  // namespace

std::string utf8PrefixOnCharacterBoundary(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // text[end] is the first byte left out; if it is a continuation byte, the cut falls inside a
  // character. For "aé" (61 C3 A9) and maxBytes 2, text[2] is A9, so end moves to 1, where C3
  // starts a character, and the result is "a".
  std::size_t end = maxBytes;
  // Step back over continuation bytes so no character is cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

PeerID PeerID::make(std::string_view displayName) {
  return PeerID{utf8PrefixOnCharacterBoundary(displayName, kMaxDisplayNameBytes), randomUniqueID()};
}

// Everything the network thread and the callers share. The methods that touch links, commands or
// connected expect the mutex to be held already and do not take it themselves; run holds it for
// the whole of a turn except while it waits in poll.
struct PeerSession::Impl {
  // An outgoing link goes tcpConnecting, tlsHandshake, awaitReply, connected. An incoming one
  // starts at tlsHandshake, then awaitHello; an invitation leads through awaitDecision to
  // connected or closing, a probe straight to closing. The phase decides which frames handleFrame
  // accepts.
  enum class Phase { tcpConnecting, tlsHandshake, awaitHello, awaitReply, awaitDecision, connected, closing };

  // One TCP connection and its TLS state. It owns both handles: SSL_set_fd leaves closing the
  // descriptor to the caller, so the destructor frees the SSL object and then closes the socket. A
  // deadline of 0 means none. Setting dead only marks the link; run destroys it at the end of the
  // turn.
  struct Link {
    std::uint64_t id = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    bool outgoing = false;
    Phase phase = Phase::tcpConnecting;
    PeerID peer;
    std::string in;
    std::string out;
    double deadline = 0.0;
    bool wantWrite = false;
    bool dead = false;

    ~Link() {
      if (ssl != nullptr) SSL_free(ssl);
      if (fd >= 0) ::close(fd);
    }
  };

  // Work handed to the network thread. An invite uses peer, address and timeoutSec; a reply uses
  // linkID and accept. The link is named by id because it may be gone by the time the reply is
  // applied.
  struct Command {
    enum class Kind { invite, reply } kind;
    std::uint64_t linkID = 0;
    bool accept = false;
    PeerID peer;
    PeerAddress address;
    double timeoutSec = 0.0;
  };

  Impl(PeerID selfID, MainQueue& q, PeerSessionSettings s)
      : self(std::move(selfID)),
        queue(q),
        settings(std::move(s)),
        alive(std::make_shared<std::atomic<bool>>(true)) {}

  ~Impl() {
    if (listenFd >= 0) ::close(listenFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  PeerID self;
  MainQueue& queue;
  PeerSessionSettings settings;
  std::unique_ptr<TlsContexts> tls;
  std::weak_ptr<PeerSession> owner;
  int listenFd = -1;
  int wakeFd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};
  // Cleared when disconnect() begins; every posted task checks it before calling a handler.
  std::shared_ptr<std::atomic<bool>> alive;

  // Main thread only.
  StateHandler onState;
  DataHandler onData;
  InvitationHandler onInvitation;

  mutable std::mutex mutex;  // guards everything below
  std::vector<std::unique_ptr<Link>> links;
  std::vector<Command> commands;
  std::vector<PeerID> connected;  // in the order they connected
  DiscoveryInfo info;
  std::uint64_t nextLinkID = 1;
  std::uint64_t droppedUnreliable = 0;

  // Adds one to the eventfd counter, which makes poll return. Several wakes before the loop reads
  // it merge into one, which is enough because each turn takes the whole command list.
  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
  }

  // Posts `fn(session)` to the main queue, dropped if the session is gone or disconnecting by then.
  template <class F>
  void postToMain(F fn) {
    // The task holds the session weakly, so a waiting task does not keep it alive, and shares the
    // alive flag, which can therefore still be read after the Impl is gone.
    queue.post([weak = owner, alive = alive, fn = std::move(fn)]() mutable {
      if (!alive->load()) return;
      if (auto session = weak.lock()) fn(*session->impl_);
    });
  }

  void reportState(const PeerID& peer, PeerConnectionState state) {
    // The list of connected peers is copied now, so the handler sees it as it stood at this change
    // even if more changes follow before the main queue runs. Callers therefore update connected
    // first.
    postToMain([peer, state, now = connected](Impl& impl) {
      if (impl.onState) impl.onState(peer, state, now);
    });
  }

  bool isPeerConnected(const PeerID& peer) const {
    return std::find(connected.begin(), connected.end(), peer) != connected.end();
  }

  Link* connectedLinkFor(const PeerID& peer) {
    for (auto& link : links) {
      if (!link->dead && link->phase == Phase::connected && link->peer == peer) return link.get();
    }
    return nullptr;
  }

  // Two links to the same peer can both get here, for instance when each side invites the other.
  // The peer is listed and reported once; the second link is kept without another report.
  void becomeConnected(Link& link) {
    link.phase = Phase::connected;
    link.deadline = 0.0;
    if (!isPeerConnected(link.peer)) {
      connected.push_back(link.peer);
      reportState(link.peer, PeerConnectionState::connected);
    }
  }

  // Safe to repeat, as a dead link returns at once. A connected peer is reported lost only when no
  // other live link to it remains, and a failed invitation only when the peer is not connected
  // some other way. Incoming links that were never accepted end without a report.
  void closeLink(Link& link) {
    if (link.dead) return;
    const bool wasConnected = link.phase == Phase::connected;
    const bool wasInviting = link.outgoing && link.phase != Phase::connected && link.phase != Phase::closing;
    // Set before connectedLinkFor is asked below, so that the search for another link to this peer
    // does not find this one.
    link.dead = true;
    if (link.ssl != nullptr) SSL_shutdown(link.ssl);
    if (wasConnected && connectedLinkFor(link.peer) == nullptr) {
      std::erase(connected, link.peer);
      reportState(link.peer, PeerConnectionState::notConnected);
    } else if (wasInviting && !isPeerConnected(link.peer)) {
      reportState(link.peer, PeerConnectionState::notConnected);
    }
  }

  void startInvite(const Command& command) {
    if (isPeerConnected(command.peer)) return;
    const auto address = parseAddress(command.address.host, command.address.port);
    auto link = std::make_unique<Link>();
    link->id = nextLinkID++;
    link->outgoing = true;
    link->peer = command.peer;
    // One deadline covers the TCP connect, the TLS handshake and the wait for an answer, as it is
    // not renewed until the link is connected. With a timeout of zero or less, the expiry pass of
    // the same turn already ends the link.
    link->deadline = now() + std::max(0.0, command.timeoutSec);
    // Reported before anything can fail, so every notConnected from the early exits below follows
    // a connecting.
    reportState(command.peer, PeerConnectionState::connecting);
    link->fd = address ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (link->fd < 0 || !setNonBlocking(link->fd)) {
      closeLink(*link);
      return;
    }
    const int one = 1;
    setsockopt(link->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A non-blocking connect normally returns EINPROGRESS. The outcome is read in service once
    // poll reports the socket writable.
    if (::connect(link->fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 &&
        errno != EINPROGRESS) {
      closeLink(*link);
      return;
    }
    links.push_back(std::move(link));
  }

  void applyReply(const Command& command) {
    // Link ids are not reused, so an answer that comes after its link has expired matches nothing
    // and is dropped.
    for (auto& link : links) {
      if (link->id != command.linkID || link->dead || link->phase != Phase::awaitDecision) continue;
      if (command.accept) {
        appendFrame(link->out, kAccept, std::string_view{});
        becomeConnected(*link);
      } else {
        appendFrame(link->out, kDecline, std::string_view{});
        // The link stays open until flush has written the decline; the deadline bounds that wait
        // if the other side does not read.
        link->phase = Phase::closing;
        link->deadline = now() + kClosingGraceSec;
      }
    }
  }

  void acceptIncoming() {
    // Takes connections until accept4 reports none left, so one wake-up serves a whole burst.
    for (;;) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      std::size_t pending = 0;
      // Counts every link that is not connected, outgoing invitations included. With 32 of them
      // open, new callers are closed at once, while connected peers do not use up this allowance.
      for (const auto& link : links) pending += link->phase != Phase::connected ? 1 : 0;
      if (pending >= kMaxPendingLinks) {
        ::close(fd);
        continue;
      }
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto link = std::make_unique<Link>();
      link->id = nextLinkID++;
      link->fd = fd;
      link->ssl = SSL_new(tls->server);
      if (link->ssl == nullptr) continue;
      SSL_set_fd(link->ssl, fd);
      SSL_set_accept_state(link->ssl);
      link->phase = Phase::tlsHandshake;
      link->deadline = now() + settings.handshakeTimeoutSec;
      links.push_back(std::move(link));
    }
  }

  // Accepts only the frames that fit the link's phase: those cases return, and whatever breaks out
  // of the switch reaches closeLink at the end. The payload points into link.in and is valid only
  // during this call.
  void handleFrame(Link& link, std::uint8_t kind, std::string_view payload) {
    switch (link.phase) {
      case Phase::awaitHello:
        if (kind == kProbe) {
          nlohmann::json reply = {{"id", self.uniqueID}, {"name", self.displayName}, {"info", info}};
          appendFrame(link.out, kProbeReply, reply.dump());
          link.phase = Phase::closing;
          link.deadline = now() + kClosingGraceSec;
          return;
        }
        if (kind == kInvite) {
          const auto json = parseControl(payload);
          const auto peer = json ? peerFromJson(*json) : std::nullopt;
          // An invitation that carries this participant's own id is refused like a malformed one,
          // so a session cannot connect to itself.
          if (!peer || *peer == self) break;
          link.peer = *peer;
          link.phase = Phase::awaitDecision;
          // Gives the person or code deciding a fresh period, separate from the time the handshake
          // took.
          link.deadline = now() + settings.handshakeTimeoutSec;
          postToMain([peer = *peer, linkID = link.id](Impl& impl) {
            Impl* raw = &impl;
            auto alive = impl.alive;
            // Copies of the reply function share one answered flag, so only the first answer
            // counts. raw is used only after alive reads true; disconnect clears that flag and the
            // destructor calls disconnect, so a reply kept longer than the session does nothing.
            auto reply = [raw, alive, linkID, answered = std::make_shared<bool>(false)](bool accept) {
              if (*answered || !alive->load()) return;
              *answered = true;
              std::lock_guard lock(raw->mutex);
              raw->commands.push_back(Command{Command::Kind::reply, linkID, accept, {}, {}, 0.0});
              raw->wake();
            };
            if (impl.onInvitation) {
              impl.onInvitation(peer, reply);
            } else {
              // Without an invitation handler nobody could answer, so the peer is declined now
              // instead of waiting for the deadline.
              reply(false);
            }
          });
          return;
        }
        break;
      case Phase::awaitReply:
        if (kind == kAccept) {
          becomeConnected(link);
          return;
        }
        break;
      case Phase::connected:
        if (kind == kData) {
          // Copied because pump erases these bytes from link.in before the main queue runs the
          // task.
          std::vector<std::uint8_t> data(payload.begin(), payload.end());
          postToMain([data = std::move(data), peer = link.peer](Impl& impl) {
            if (impl.onData) impl.onData(data, peer);
          });
          return;
        }
        break;
      case Phase::closing:
        return;
      default:
        break;
    }
    // A decline, or anything the protocol does not expect here, ends the link.
    closeLink(link);
  }

  // Reads what TLS has, handles complete frames, then writes what is queued.
  void pump(Link& link) {
    char buffer[16 * 1024];
    // Reads until OpenSSL wants more from the socket. Decrypted bytes may sit inside the SSL
    // object, where poll cannot see them, so stopping early could leave a frame waiting for
    // unrelated traffic.
    for (;;) {
      const int n = SSL_read(link.ssl, buffer, sizeof buffer);
      if (n > 0) {
        link.in.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      const int error = SSL_get_error(link.ssl, n);
      if (error == SSL_ERROR_WANT_READ) break;
      if (error == SSL_ERROR_WANT_WRITE) {
        link.wantWrite = true;
        break;
      }
      closeLink(link);
      return;
    }
    std::size_t offset = 0;
    // Steps through the buffer by offset and erases once at the end, which avoids shifting the
    // rest after each frame. With 12 bytes buffered and a first length of 3, one frame takes 8
    // bytes; the 4 left are less than a header and wait for the next read.
    while (!link.dead) {
      const std::uint64_t available = link.in.size() - offset;
      if (available < kFrameHeaderBytes) break;
      const auto* head = reinterpret_cast<const unsigned char*>(link.in.data() + offset);
      const std::uint64_t length = std::uint64_t{head[1]} | std::uint64_t{head[2]} << 8 |
                                   std::uint64_t{head[3]} << 16 | std::uint64_t{head[4]} << 24;
      const std::uint64_t limit = head[0] == kData ? settings.maxMessageBytes : kMaxControlBytes;
      // Checked before the payload is complete, so a peer cannot make the buffer grow towards a
      // huge announced length. The 64-bit arithmetic keeps header plus length from wrapping.
      if (length > limit) {
        closeLink(link);
        return;
      }
      if (available < kFrameHeaderBytes + length) break;
      handleFrame(
          link, head[0],
          std::string_view(link.in.data() + offset + kFrameHeaderBytes, static_cast<std::size_t>(length)));
      offset += kFrameHeaderBytes + static_cast<std::size_t>(length);
    }
    if (link.dead) return;
    link.in.erase(0, offset);
    flush(link);
  }

  void flush(Link& link) {
    link.wantWrite = false;
    while (!link.out.empty()) {
      // At most 1 MiB is offered at a time, which keeps the size within the int that SSL_write
      // takes.
      const int n = SSL_write(link.ssl, link.out.data(),
                              static_cast<int>(std::min<std::size_t>(link.out.size(), 1 << 20)));
      if (n > 0) {
        link.out.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      const int error = SSL_get_error(link.ssl, n);
      if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
        link.wantWrite = true;
        return;
      }
      closeLink(link);
      return;
    }
    // Reached with the output empty, so a closing link ends as soon as its last frame has been
    // handed to TLS.
    if (link.phase == Phase::closing) closeLink(link);
  }

  void service(Link& link, short revents) {
    if (link.phase == Phase::tcpConnecting) {
      if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return;
      int error = 0;
      socklen_t length = sizeof error;
      // SO_ERROR holds the result of the connect begun in startInvite; writability alone does not
      // mean it succeeded.
      if (getsockopt(link.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        closeLink(link);
        return;
      }
      link.ssl = SSL_new(tls->client);
      if (link.ssl == nullptr) {
        closeLink(link);
        return;
      }
      SSL_set_fd(link.ssl, link.fd);
      SSL_set_connect_state(link.ssl);
      link.phase = Phase::tlsHandshake;
    }
    if (link.phase == Phase::tlsHandshake) {
      const int r = SSL_do_handshake(link.ssl);
      if (r != 1) {
        const int error = SSL_get_error(link.ssl, r);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
          // During the handshake either side may need to write, so the loop asks for POLLOUT only
          // when OpenSSL is blocked on it; asking without need would make poll return at once,
          // over and over.
          link.wantWrite = error == SSL_ERROR_WANT_WRITE;
          return;
        }
        closeLink(link);
        return;
      }
      if (link.outgoing) {
        nlohmann::json hello = {{"id", self.uniqueID}, {"name", self.displayName}};
        appendFrame(link.out, kInvite, hello.dump());
        link.phase = Phase::awaitReply;
      } else {
        link.phase = Phase::awaitHello;
      }
    }
    // Continues straight into pump, since the peer's first frame may have arrived together with
    // the end of the handshake and the invitation just queued has to be flushed.
    pump(link);
  }

  void run() {
    std::vector<pollfd> fds;
    std::vector<Link*> polled;
    while (!stopping.load()) {
      fds.clear();
      polled.clear();
      fds.push_back(pollfd{wakeFd, POLLIN, 0});
      fds.push_back(pollfd{listenFd, POLLIN, 0});
      // Caps the wait at a quarter of a second when no link has an earlier deadline.
      double nearest = now() + 0.25;
      {
        std::lock_guard lock(mutex);
        for (auto& link : links) {
          short events = POLLIN;
          if (link->phase == Phase::tcpConnecting || link->wantWrite || !link->out.empty()) events |= POLLOUT;
          fds.push_back(pollfd{link->fd, events, 0});
          // These raw pointers outlive the unlocked wait because links are held by unique_ptr, so
          // growing the vector does not move them, and only this thread removes links while it
          // runs.
          polled.push_back(link.get());
          if (link->deadline > 0.0) nearest = std::min(nearest, link->deadline);
        }
      }
      // Rounds up, so that poll does not return just before a deadline and spin: 12.4 ms left
      // gives 13. A deadline already past gives 0.
      const int timeoutMs = std::max(0, static_cast<int>((nearest - now()) * 1000.0) + 1);
      ::poll(fds.data(), fds.size(), timeoutMs);
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
      }
      // Taken only after poll returns, so callers can queue messages and commands while the loop
      // sleeps.
      std::lock_guard lock(mutex);
      if (stopping.load()) break;
      std::vector<Command> pending;
      pending.swap(commands);
      for (const Command& command : pending) {
        if (command.kind == Command::Kind::invite) {
          startInvite(command);
        } else {
          applyReply(command);
        }
      }
      if (fds[1].revents & POLLIN) acceptIncoming();
      for (std::size_t i = 0; i < polled.size(); ++i) {
        Link& link = *polled[i];
        if (link.dead) continue;
        const short revents = fds[i + 2].revents;
        // Output may have been queued after the poll set was built, by send or by a reply applied
        // above; checking out here sends it in this turn instead of the next. The first two
        // entries of fds are the wake and listening descriptors, hence i + 2.
        if (revents != 0 || link.wantWrite || !link.out.empty() || link.phase == Phase::tlsHandshake) {
          service(link, revents);
        }
      }
      // Links added by this turn's commands are serviced from the next poll on.
      const double t = now();
      for (auto& link : links) {
        if (link->dead || link->deadline <= 0.0 || t < link->deadline) continue;
        if (link->phase == Phase::awaitDecision) appendFrame(link->out, kDecline, std::string_view{});
        closeLink(*link);
      }
      std::erase_if(links, [](const std::unique_ptr<Link>& link) { return link->dead; });
    }
  }
};

PeerSession::PeerSession(PeerID self, MainQueue& queue, PeerSessionSettings settings)
    : self_(self), impl_(std::make_unique<Impl>(std::move(self), queue, std::move(settings))) {}

Result<std::shared_ptr<PeerSession>> PeerSession::start(PeerID self, MainQueue& queue,
                                                        PeerSessionSettings settings) {
  using R = Result<std::shared_ptr<PeerSession>>;
  // Parsed before settings is moved into the session, since both the address and the error text
  // are read from it.
  const auto address = parseAddress(settings.listenAddress, settings.port);
  if (!address)
    return R::failure(makeError("net", kBadAddress, "not a numeric IPv4 address: " + settings.listenAddress));
  std::shared_ptr<PeerSession> session(new PeerSession(std::move(self), queue, std::move(settings)));
  Impl& impl = *session->impl_;
  // Posted tasks reach the session through this weak pointer, so it must be set before the thread
  // can post anything.
  impl.owner = session;
  impl.tls = TlsContexts::makeEphemeral();
  if (!impl.tls) return R::failure(makeError("net", kTlsFailed, "TLS could not be set up"));
  // Stops the server side from sending TLS 1.3 session tickets after the handshake.
  SSL_CTX_set_num_tickets(impl.tls->server, 0);
  impl.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (impl.listenFd >= 0) setsockopt(impl.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (impl.listenFd < 0 ||
      ::bind(impl.listenFd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(impl.listenFd, 16) != 0) {
    return R::failure(makeError("net", kSocketFailed, std::string("cannot listen: ") + std::strerror(errno)));
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // Reads back the port actually bound, which differs from the requested one when that was 0.
  getsockname(impl.listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
  session->port_ = ntohs(bound.sin_port);
  impl.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl.wakeFd < 0) return R::failure(makeError("net", kSocketFailed, "eventfd failed"));
  // Started last, because run uses the descriptors, TLS contexts and owner without checking them.
  // The Impl stays in place on the heap, and disconnect joins the thread before it is destroyed.
  impl.thread = std::thread([&impl] { impl.run(); });
  return R::success(std::move(session));
}

PeerSession::~PeerSession() { disconnect(); }

void PeerSession::setStateHandler(StateHandler handler) { impl_->onState = std::move(handler); }
void PeerSession::setDataHandler(DataHandler handler) { impl_->onData = std::move(handler); }
void PeerSession::setInvitationHandler(InvitationHandler handler) {
  impl_->onInvitation = std::move(handler);
}

void PeerSession::setDiscoveryInfo(DiscoveryInfo info) {
  std::lock_guard lock(impl_->mutex);
  impl_->info = std::move(info);
}

// Only queues the request. The outcome arrives through the state handler as connecting, then
// connected or notConnected; inviting oneself or a peer already connected reports nothing.
void PeerSession::invite(const PeerID& peer, const PeerAddress& address, double timeoutSec) {
  if (isDisconnected() || peer == self_) return;
  std::lock_guard lock(impl_->mutex);
  impl_->commands.push_back(Impl::Command{Impl::Command::Kind::invite, 0, false, peer, address, timeoutSec});
  impl_->wake();
}

// Returns true when at least one peer's message was queued, which does not mean it was delivered.
// Peers that are not connected are skipped, and so are those whose backlog is full.
bool PeerSession::send(std::span<const std::uint8_t> data, const std::vector<PeerID>& peers, SendMode mode) {
  if (isDisconnected() || data.size() > impl_->settings.maxMessageBytes) return false;
  std::lock_guard lock(impl_->mutex);
  bool queued = false;
  for (const PeerID& peer : peers) {
    Impl::Link* link = impl_->connectedLinkFor(peer);
    if (link == nullptr) continue;
    // The backlog is counted with this frame included: 1000 bytes waiting and a 200-byte message
    // give 1205. Each mode has its own limit, and only skipped unreliable messages are counted as
    // dropped.
    const std::uint64_t after = std::uint64_t{link->out.size()} + kFrameHeaderBytes + data.size();
    if (mode == SendMode::unreliable && after > impl_->settings.unreliableBacklogBytes) {
      ++impl_->droppedUnreliable;
      continue;
    }
    if (mode == SendMode::reliable && after > impl_->settings.reliableBacklogBytes) continue;
    appendFrame(link->out, kData, data);
    queued = true;
  }
  if (queued) impl_->wake();
  return queued;
}

std::vector<PeerID> PeerSession::connectedPeers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connected;
}

std::uint64_t PeerSession::droppedUnreliableCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->droppedUnreliable;
}

void PeerSession::disconnect() {
  // The exchange lets one call through, so the destructor does nothing more after an explicit
  // disconnect. From here on, tasks already posted skip their handlers.
  if (!impl_->alive->exchange(false)) return;
  impl_->stopping.store(true);
  impl_->wake();
  // Joined before the mutex is taken: the loop needs that mutex to finish its turn, so holding it
  // here would deadlock.
  if (impl_->thread.joinable()) impl_->thread.join();
  std::lock_guard lock(impl_->mutex);
  for (auto& link : impl_->links) {
    if (link->ssl != nullptr && link->phase != Impl::Phase::tcpConnecting) SSL_shutdown(link->ssl);
  }
  impl_->links.clear();
  impl_->connected.clear();
}

bool PeerSession::isDisconnected() const { return !impl_->alive->load(); }

// Blocks the calling thread and returns a reply only if the whole exchange succeeds; any socket,
// TLS or format failure gives nullopt, with Closer releasing the handles on each path.
std::optional<ProbeReply> probePeer(const PeerAddress& target, double timeoutSec) {
  const auto address = parseAddress(target.host, target.port);
  if (!address) return std::nullopt;
  // Created on the first probe and shared by later ones, sparing each the set-up. If creation
  // fails, it stays null and later probes return nullopt too.
  static const std::unique_ptr<TlsContexts> tls = TlsContexts::makeEphemeral();
  if (!tls) return std::nullopt;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    SSL* ssl = nullptr;
    ~Closer() {
      if (ssl != nullptr) SSL_free(ssl);
      ::close(fd);
    }
  } closer{fd};
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeoutSec);
  // Splits the seconds for timeval: 2.5 becomes 2 s and 500000 µs. The limits apply to each socket
  // operation, while the deadline below is checked between reads.
  tv.tv_usec = static_cast<suseconds_t>((timeoutSec - static_cast<double>(tv.tv_sec)) * 1e6);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return std::nullopt;
  closer.ssl = SSL_new(tls->client);
  if (closer.ssl == nullptr) return std::nullopt;
  SSL_set_fd(closer.ssl, fd);
  if (SSL_connect(closer.ssl) != 1) return std::nullopt;
  std::string request;
  appendFrame(request, kProbe, std::string_view{});
  if (SSL_write(closer.ssl, request.data(), static_cast<int>(request.size())) !=
      static_cast<int>(request.size())) {
    return std::nullopt;
  }
  std::string in;
  char buffer[4096];
  const double deadline = now() + timeoutSec;
  while (now() < deadline) {
    const int n = SSL_read(closer.ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    in.append(buffer, static_cast<std::size_t>(n));
    // The reply must fit in 5 + 8192 = 8197 bytes, so a peer that keeps sending cannot grow the
    // buffer without end.
    if (in.size() > kFrameHeaderBytes + kMaxControlBytes) return std::nullopt;
    if (in.size() < kFrameHeaderBytes) continue;
    const auto* head = reinterpret_cast<const unsigned char*>(in.data());
    const std::uint64_t length = std::uint64_t{head[1]} | std::uint64_t{head[2]} << 8 |
                                 std::uint64_t{head[3]} << 16 | std::uint64_t{head[4]} << 24;
    if (head[0] != kProbeReply || length > kMaxControlBytes) return std::nullopt;
    // TLS may deliver the reply in pieces, so reading goes on until the announced length is there.
    // Parsing sooner would reject a valid reply as broken JSON.
    if (in.size() < kFrameHeaderBytes + length) continue;
    const auto json =
        parseControl(std::string_view(in).substr(kFrameHeaderBytes, static_cast<std::size_t>(length)));
    const auto peer = json ? peerFromJson(*json) : std::nullopt;
    if (!peer) return std::nullopt;
    ProbeReply reply{*peer, {}};
    const auto info = json->find("info");
    if (info == json->end() || !info->is_object()) return std::nullopt;
    for (const auto& [key, value] : info->items()) {
      // One value that is not a string rejects the whole reply, so callers do not get partial
      // information.
      if (!value.is_string()) return std::nullopt;
      reply.info[key] = value.get<std::string>();
    }
    return reply;
  }
  return std::nullopt;
}

}  // namespace platform::net
