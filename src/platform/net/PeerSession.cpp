// The peer session: its API, the command queue from the main thread and the network thread that
// polls every link, accepts connections and speaks the frame protocol over PeerLink.

#include "platform/net/PeerSession.h"

#include <openssl/rand.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/net/GroupSessionFrames.h"
#include "platform/net/PeerLink.h"
#include "platform/net/PeerSessionFrames.h"
#include "platform/net/SocketHelpers.h"
#include "platform/net/TlsContexts.h"

namespace platform::net {

namespace {

namespace pf = peer_frames;
using Phase = PeerLink::Phase;

constexpr double kClosingGraceSec = 1.0;

enum NetErrorCode { kBadAddress = 1, kSocketFailed = 2, kTlsFailed = 3 };

// Monotonic, so a change of the wall clock neither expires nor extends a deadline.
double now() { return systemClock().monotonicSeconds(); }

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

bool isDataKind(std::uint8_t kind) { return kind == pf::kData || kind == pf::kUnreliableData; }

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

struct PeerSession::Impl {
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
    for (int fd : {listenFd, wakeFd, datagramFd}) {
      if (fd >= 0) ::close(fd);
    }
  }

  PeerID self;
  MainQueue& queue;
  PeerSessionSettings settings;
  std::unique_ptr<TlsContexts> tls;
  std::weak_ptr<PeerSession> owner;
  int listenFd = -1;
  int wakeFd = -1;
  int datagramFd = -1;
  std::uint16_t datagramPort = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};
  // Cleared when disconnect() begins; every posted task checks it before calling a handler.
  std::shared_ptr<std::atomic<bool>> alive;

  // Main thread only.
  StateHandler onState;
  DataHandler onData;
  InvitationHandler onInvitation;

  mutable std::mutex mutex;  // guards everything below
  std::vector<std::unique_ptr<PeerLink>> links;
  std::vector<Command> commands;
  std::vector<PeerID> connected;  // in the order they connected
  DiscoveryInfo info;
  std::uint64_t nextLinkID = 1;
  PeerSessionStats counters;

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

  bool atPeerLimit() const {
    return settings.maxConnectedPeers != 0 && connected.size() >= settings.maxConnectedPeers;
  }

  PeerLink* connectedLinkFor(const PeerID& peer) {
    for (auto& link : links) {
      if (!link->dead && link->phase == Phase::connected && link->peer == peer) return link.get();
    }
    return nullptr;
  }

  bool hasRoom(const PeerLink& link, std::size_t bytes) const {
    const std::size_t messages = link.backlog->messages.load();
    // One message always fits an empty share, however large.
    return messages == 0 || (messages < settings.maxQueuedMessagesPerLink &&
                             link.backlog->bytes.load() + bytes <= settings.maxQueuedBytesPerLink);
  }

  // Hands one message to the data handler; the link's share of the main queue is returned when the
  // handler has run.
  void deliver(PeerLink& link, std::vector<std::uint8_t> data) {
    const std::size_t size = data.size();
    link.backlog->messages += 1;
    link.backlog->bytes += size;
    queue.post([weak = owner, alive = alive, backlog = link.backlog, data = std::move(data), peer = link.peer,
                size, resumeMessages = settings.maxQueuedMessagesPerLink / 2,
                resumeBytes = settings.maxQueuedBytesPerLink / 2]() {
      const auto session = alive->load() ? weak.lock() : nullptr;
      if (session && session->impl_->onData) session->impl_->onData(data, peer);
      backlog->messages -= 1;
      backlog->bytes -= size;
      // A paused link reads again once half its share is free.
      if (session && backlog->paused.load() && backlog->messages.load() <= resumeMessages &&
          backlog->bytes.load() <= resumeBytes)
        session->impl_->wake();
    });
  }

  void becomeConnected(PeerLink& link) {
    link.phase = Phase::connected;
    link.deadline = 0.0;
    if (settings.datagrams && datagramFd >= 0 && link.peerDatagramPort != 0 && link.exportDatagramKeys()) {
      if (auto to = sockets::peerAddressOf(link.fd)) {
        to->sin_port = htons(link.peerDatagramPort);
        link.datagramTo = *to;
      }
    }
    if (!isPeerConnected(link.peer)) {
      connected.push_back(link.peer);
      reportState(link.peer, PeerConnectionState::connected);
    }
  }

  void closeLink(PeerLink& link) {
    if (link.dead) return;
    const bool wasConnected = link.phase == Phase::connected;
    const bool wasInviting = link.outgoing && link.phase != Phase::connected && link.phase != Phase::closing;
    link.dead = true;
    link.shutdownTls();
    if (wasConnected && connectedLinkFor(link.peer) == nullptr) {
      std::erase(connected, link.peer);
      reportState(link.peer, PeerConnectionState::notConnected);
    } else if (wasInviting && !isPeerConnected(link.peer)) {
      reportState(link.peer, PeerConnectionState::notConnected);
    }
  }

  void closeAfterFlush(PeerLink& link) {
    link.phase = Phase::closing;
    link.deadline = now() + kClosingGraceSec;
  }

  void startInvite(const Command& command) {
    if (isPeerConnected(command.peer)) return;
    reportState(command.peer, PeerConnectionState::connecting);
    const auto address = sockets::parseIPv4(command.address.host, command.address.port);
    const int fd = address && !atPeerLimit() ? sockets::startConnect(*address) : -1;
    if (fd < 0) {
      reportState(command.peer, PeerConnectionState::notConnected);
      return;
    }
    auto link = std::make_unique<PeerLink>(nextLinkID++, fd, true, now());
    link->peer = command.peer;
    link->deadline = now() + std::max(0.0, command.timeoutSec);
    links.push_back(std::move(link));
  }

  void decline(PeerLink& link) {
    frames::append(link.out, pf::kDecline, {});
    closeAfterFlush(link);
  }

  void applyReply(const Command& command) {
    for (auto& link : links) {
      if (link->id != command.linkID || link->dead || link->phase != Phase::awaitDecision) continue;
      if (command.accept && atPeerLimit()) {
        ++counters.refusedPeers;
        decline(*link);
      } else if (command.accept) {
        frames::append(link->out, pf::kAccept, pf::encodeAcceptance(datagramPort));
        becomeConnected(*link);
      } else {
        decline(*link);
      }
    }
  }

  std::size_t pendingIncoming() const {
    std::size_t pending = 0;
    for (const auto& link : links)
      pending += !link->dead && !link->outgoing && link->phase != Phase::connected ? 1 : 0;
    return pending;
  }

  // With every handshake slot taken: first read what has arrived on them, then close the one that
  // has waited longest with nothing arriving. Links waiting on this side (an invitation the main
  // thread has not answered) are not the peer's fault and stay. False when none can go.
  bool makeRoomForHandshake() {
    for (auto& link : links) {
      if (!link->dead && !link->outgoing && link->phase != Phase::connected &&
          sockets::bytesWaiting(link->fd) > 0)
        service(*link, POLLIN);
    }
    if (pendingIncoming() < settings.maxPendingLinks) return true;
    PeerLink* stalest = nullptr;
    for (auto& link : links) {
      if (link->dead || link->outgoing || link->phase == Phase::connected ||
          link->phase == Phase::awaitDecision)
        continue;
      if (sockets::bytesWaiting(link->fd) > 0) continue;
      if (stalest == nullptr || link->lastActivity < stalest->lastActivity) stalest = link.get();
    }
    if (stalest == nullptr) return false;
    ++counters.evictedHandshakes;
    closeLink(*stalest);
    return true;
  }

  void acceptIncoming() {
    for (;;) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      if (pendingIncoming() >= settings.maxPendingLinks && !makeRoomForHandshake()) {
        ++counters.refusedConnections;
        ::close(fd);
        continue;
      }
      sockets::setNoDelay(fd);
      auto link = std::make_unique<PeerLink>(nextLinkID++, fd, false, now());
      if (!link->startServerTls(tls->server)) continue;
      link->deadline = now() + settings.handshakeTimeoutSec;
      links.push_back(std::move(link));
    }
  }

  void askMainAboutInvitation(PeerLink& link) {
    postToMain([peer = link.peer, linkID = link.id](Impl& impl) {
      Impl* raw = &impl;
      auto alive = impl.alive;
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
        reply(false);
      }
    });
  }

  // Handles one frame; false when it could not be taken now (the link's share of the main queue is
  // full) and must wait for the queue to drain.
  bool handleFrame(PeerLink& link, std::uint8_t kind, std::string_view payload) {
    switch (link.phase) {
      case Phase::awaitHello:
        if (kind == pf::kProbe) {
          frames::append(link.out, pf::kProbeReply, pf::encodeProbeReply(ProbeReply{self, info}));
          closeAfterFlush(link);
          return true;
        }
        if (kind == pf::kInvite) {
          auto invitation = pf::parseInvitation(payload);
          if (!invitation || invitation->peer == self) break;
          link.peer = invitation->peer;
          link.peerDatagramPort = invitation->datagramPort;
          if (atPeerLimit()) {
            ++counters.refusedPeers;
            decline(link);
            return true;
          }
          link.phase = Phase::awaitDecision;
          link.deadline = now() + settings.invitationAnswerTimeoutSec;
          askMainAboutInvitation(link);
          return true;
        }
        break;
      case Phase::awaitReply:
        if (kind == pf::kAccept) {
          const auto port = pf::parseAcceptance(payload);
          if (!port) break;
          if (atPeerLimit()) {
            ++counters.refusedPeers;
            break;
          }
          link.peerDatagramPort = *port;
          becomeConnected(link);
          return true;
        }
        break;
      case Phase::connected:
        if (isDataKind(kind)) {
          if (!hasRoom(link, payload.size())) {
            if (kind != pf::kData) {
              ++counters.droppedIncomingUnreliable;
              return true;
            }
            // Reliable: stop reading this link until the main thread catches up. The flag goes up
            // before the second look, so a queue that drained in between is not missed.
            link.backlog->paused.store(true);
            if (!hasRoom(link, payload.size())) {
              if (!link.readPaused) ++counters.readPauses;
              link.readPaused = true;
              return false;
            }
            link.backlog->paused.store(false);
          }
          deliver(link, std::vector<std::uint8_t>(payload.begin(), payload.end()));
          return true;
        }
        break;
      case Phase::closing:
        return true;
      default:
        break;
    }
    // A decline, or anything the protocol does not expect here, ends the link.
    closeLink(link);
    return true;
  }

  // Handles the whole frames in the link's input, as far as the main queue lets it.
  void handleFrames(PeerLink& link) {
    std::size_t offset = 0;
    while (!link.dead) {
      const std::string_view rest = std::string_view(link.in).substr(offset);
      if (rest.empty()) break;
      const std::uint64_t limit =
          isDataKind(static_cast<std::uint8_t>(rest[0])) && link.phase == Phase::connected
              ? settings.maxMessageBytes
              : pf::kMaxControlBytes;
      frames::Frame frame;
      std::size_t consumed = 0;
      const auto result = frames::read(rest, limit, frame, consumed);
      if (result == frames::ReadResult::tooLong) {
        closeLink(link);
        return;
      }
      if (result == frames::ReadResult::needMore) break;
      if (!handleFrame(link, frame.kind, frame.payload)) break;
      offset += consumed;
    }
    if (!link.dead) link.in.erase(0, offset);
  }

  // Reads what TLS has (unless paused), handles complete frames, then writes what is queued.
  void pump(PeerLink& link) {
    if (!link.readPaused) {
      const std::size_t before = link.in.size();
      const bool open = link.readAvailable();
      if (link.in.size() != before) link.lastActivity = now();
      handleFrames(link);
      if (!open) {
        closeLink(link);
        return;
      }
    }
    if (link.dead) return;
    if (!link.flush()) {
      closeLink(link);
      return;
    }
    if (link.phase == Phase::closing && link.out.empty()) closeLink(link);
  }

  void service(PeerLink& link, short revents) {
    if (link.phase == Phase::tcpConnecting) {
      const auto step = link.finishConnect(revents, tls->client);
      if (step == PeerLink::Step::waiting) return;
      if (step == PeerLink::Step::failed) {
        closeLink(link);
        return;
      }
    }
    if (link.phase == Phase::tlsHandshake) {
      if (!link.outgoing && sockets::bytesWaiting(link.fd) > 0) link.lastActivity = now();
      const auto step = link.handshake();
      if (step == PeerLink::Step::waiting) return;
      if (step == PeerLink::Step::failed) {
        closeLink(link);
        return;
      }
      if (link.outgoing) {
        frames::append(link.out, pf::kInvite, pf::encodeInvitation(pf::Invitation{self, datagramPort}));
        link.phase = Phase::awaitReply;
      } else {
        link.phase = Phase::awaitHello;
      }
    }
    pump(link);
  }

  // Unpauses links whose share of the main queue has drained and handles what they hold.
  void resumeDrainedLinks() {
    for (auto& link : links) {
      if (link->dead || !link->readPaused) continue;
      if (link->backlog->messages.load() > settings.maxQueuedMessagesPerLink / 2 ||
          link->backlog->bytes.load() > settings.maxQueuedBytesPerLink / 2)
        continue;
      link->readPaused = false;
      link->backlog->paused.store(false);
      handleFrames(*link);
      if (!link->readPaused) pump(*link);
    }
  }

  void sendDatagram(PeerLink& link, std::span<const std::uint8_t> data) {
    const auto sealed = pf::sealDatagram(link.sendKey, link.sendToken, link.nextSeq++, data);
    if (sealed.empty()) return;
    if (settings.dropOutgoingDatagram && settings.dropOutgoingDatagram(sealed)) {
      ++counters.datagramsLost;
      return;
    }
    const ssize_t n = ::sendto(datagramFd, sealed.data(), sealed.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&*link.datagramTo), sizeof *link.datagramTo);
    if (n == static_cast<ssize_t>(sealed.size())) {
      ++counters.datagramsSent;
    } else {
      ++counters.droppedUnreliableSends;
    }
  }

  void receiveDatagrams() {
    std::uint8_t buffer[2048];
    for (;;) {
      const ssize_t n = ::recv(datagramFd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) return;
      const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
      const auto header = pf::parseDatagramHeader(bytes);
      PeerLink* target = nullptr;
      if (header) {
        for (auto& link : links) {
          if (!link->dead && link->datagramTo && link->receiveToken == header->token) target = link.get();
        }
      }
      auto payload = target != nullptr ? pf::openDatagram(target->receiveKey, bytes) : std::nullopt;
      if (!payload || !target->window.accept(header->seq)) {
        ++counters.datagramsRejected;
        continue;
      }
      if (!hasRoom(*target, payload->size())) {
        ++counters.droppedIncomingUnreliable;
        continue;
      }
      ++counters.datagramsDelivered;
      deliver(*target, std::move(*payload));
    }
  }

  void run() {
    std::vector<pollfd> fds;
    std::vector<PeerLink*> polled;
    while (!stopping.load()) {
      fds.clear();
      polled.clear();
      fds.push_back(pollfd{wakeFd, POLLIN, 0});
      fds.push_back(pollfd{listenFd, POLLIN, 0});
      fds.push_back(pollfd{datagramFd, static_cast<short>(datagramFd >= 0 ? POLLIN : 0), 0});
      double nearest = now() + 0.25;
      {
        std::lock_guard lock(mutex);
        for (auto& link : links) {
          short events = link->readPaused ? 0 : POLLIN;
          if (link->wantsWrite()) events |= POLLOUT;
          fds.push_back(pollfd{link->fd, events, 0});
          polled.push_back(link.get());
          if (link->deadline > 0.0) nearest = std::min(nearest, link->deadline);
        }
      }
      const int timeoutMs = std::max(0, static_cast<int>((nearest - now()) * 1000.0) + 1);
      ::poll(fds.data(), fds.size(), timeoutMs);
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
      }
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
      resumeDrainedLinks();
      if (fds[2].revents & POLLIN) receiveDatagrams();
      for (std::size_t i = 0; i < polled.size(); ++i) {
        PeerLink& link = *polled[i];
        if (link.dead) continue;
        const short revents = fds[i + 3].revents;
        if (revents != 0 || link.wantsWrite() || link.phase == Phase::tlsHandshake) service(link, revents);
      }
      // Accepting after the links were read, so eviction sees what has just arrived.
      if (fds[1].revents & POLLIN) acceptIncoming();
      // Links added by this turn's commands are serviced from the next poll on.
      const double t = now();
      for (auto& link : links) {
        if (link->dead || link->deadline <= 0.0 || t < link->deadline) continue;
        if (link->phase == Phase::awaitDecision) frames::append(link->out, pf::kDecline, {});
        if (link->phase == Phase::awaitDecision) (void)link->flush();
        closeLink(*link);
      }
      std::erase_if(links, [](const std::unique_ptr<PeerLink>& link) { return link->dead; });
    }
  }
};

PeerSession::PeerSession(PeerID self, MainQueue& queue, PeerSessionSettings settings)
    : self_(self), impl_(std::make_unique<Impl>(std::move(self), queue, std::move(settings))) {}

Result<std::shared_ptr<PeerSession>> PeerSession::start(PeerID self, MainQueue& queue,
                                                        PeerSessionSettings settings) {
  using R = Result<std::shared_ptr<PeerSession>>;
  const auto address = sockets::parseIPv4(settings.listenAddress, settings.port);
  if (!address)
    return R::failure(makeError("net", kBadAddress, "not a numeric IPv4 address: " + settings.listenAddress));
  std::shared_ptr<PeerSession> session(new PeerSession(std::move(self), queue, std::move(settings)));
  Impl& impl = *session->impl_;
  impl.owner = session;
  impl.tls = TlsContexts::makeEphemeral();
  if (!impl.tls) return R::failure(makeError("net", kTlsFailed, "TLS could not be set up"));
  SSL_CTX_set_num_tickets(impl.tls->server, 0);
  impl.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (impl.listenFd < 0 || !sockets::bindAndListen(impl.listenFd, *address, 64)) {
    return R::failure(makeError("net", kSocketFailed, std::string("cannot listen: ") + std::strerror(errno)));
  }
  session->port_ = sockets::boundPort(impl.listenFd);
  if (impl.settings.datagrams) {
    // Datagrams leave from and arrive at the listening address; without a UDP socket the link
    // carries unreliable messages too. The UDP port is the TCP port's number when that is free, so
    // one opening in a firewall serves both.
    impl.datagramFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool bound = false;
    for (const std::uint16_t port : {session->port_, std::uint16_t{0}}) {
      sockaddr_in udp = *address;
      udp.sin_port = htons(port);
      if (!bound && impl.datagramFd >= 0)
        bound = ::bind(impl.datagramFd, reinterpret_cast<const sockaddr*>(&udp), sizeof udp) == 0;
    }
    if (impl.datagramFd >= 0 && !bound) {
      ::close(impl.datagramFd);
      impl.datagramFd = -1;
    }
    if (impl.datagramFd >= 0) impl.datagramPort = sockets::boundPort(impl.datagramFd);
  }
  impl.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl.wakeFd < 0) return R::failure(makeError("net", kSocketFailed, "eventfd failed"));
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

bool PeerSession::send(std::span<const std::uint8_t> data, const std::vector<PeerID>& peers, SendMode mode) {
  if (isDisconnected() || data.size() > impl_->settings.maxMessageBytes) return false;
  std::lock_guard lock(impl_->mutex);
  bool queued = false;
  bool wakeThread = false;
  for (const PeerID& peer : peers) {
    PeerLink* link = impl_->connectedLinkFor(peer);
    if (link == nullptr) continue;
    if (mode == SendMode::unreliable && link->datagramTo && data.size() <= peer_frames::kMaxDatagramPayload) {
      impl_->sendDatagram(*link, data);
      queued = true;
      continue;
    }
    const std::uint64_t after = std::uint64_t{link->out.size()} + frames::kHeaderBytes + data.size();
    if (mode == SendMode::unreliable && after > impl_->settings.unreliableBacklogBytes) {
      ++impl_->counters.droppedUnreliableSends;
      continue;
    }
    if (mode == SendMode::reliable && after > impl_->settings.reliableBacklogBytes) continue;
    const std::string_view payload(reinterpret_cast<const char*>(data.data()), data.size());
    frames::append(link->out, mode == SendMode::reliable ? peer_frames::kData : peer_frames::kUnreliableData,
                   payload);
    queued = true;
    wakeThread = true;
  }
  if (wakeThread) impl_->wake();
  return queued;
}

std::vector<PeerID> PeerSession::connectedPeers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connected;
}

std::uint64_t PeerSession::droppedUnreliableCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->counters.droppedUnreliableSends;
}

PeerSessionStats PeerSession::stats() const {
  std::lock_guard lock(impl_->mutex);
  PeerSessionStats stats = impl_->counters;
  stats.pendingLinks = impl_->pendingIncoming();
  for (const auto& link : impl_->links) {
    stats.queuedIncomingMessages += link->backlog->messages.load();
    stats.queuedIncomingBytes += link->backlog->bytes.load();
  }
  return stats;
}

void PeerSession::disconnect() {
  if (!impl_->alive->exchange(false)) return;
  impl_->stopping.store(true);
  impl_->wake();
  if (impl_->thread.joinable()) impl_->thread.join();
  std::lock_guard lock(impl_->mutex);
  for (auto& link : impl_->links) link->shutdownTls();
  impl_->links.clear();
  impl_->connected.clear();
  // Nobody is let in any more: the port is free for a session that follows.
  for (int* fd : {&impl_->listenFd, &impl_->datagramFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

std::uint16_t PeerSession::datagramPort() const { return impl_->datagramPort; }

bool PeerSession::isDisconnected() const { return !impl_->alive->load(); }

}  // namespace platform::net
