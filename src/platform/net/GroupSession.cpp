#include "platform/net/GroupSession.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/net/GroupSessionFrames.h"
#include "platform/net/SocketHelpers.h"

namespace platform::net {
namespace {

using namespace frames;
using SteadyClock = std::chrono::steady_clock;

Error netError(int code, std::string message) { return makeError("net", code, std::move(message)); }

// Walks the longer length and collects differences instead of stopping at the first, so the time
// taken does not show how many leading characters matched. Missing bytes count as 0, hence the
// separate length check: "AB1" against "AB1" plus a zero byte starts with diff 1 and stays
// unequal.
bool equalConstantTime(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

}  // namespace

struct GroupSessionService::Connection {
  enum class Role { toHost, fromPeer };
  enum class Stage { connecting, handshake, invited, participant };
  int fd = -1;
  Role role = Role::fromPeer;
  Stage stage = Stage::handshake;
  std::string readBuffer;
  std::string writeBuffer;
  bool closeAfterFlush = false;
  // Its send queue overflowed: closed at the next poll.
  bool closeNow = false;
  bool dead = false;
  SteadyClock::time_point openedAt;
  // When bytes last arrived and when a frame was last sent; joined links keep both moving.
  SteadyClock::time_point lastHeard;
  SteadyClock::time_point lastSent;
  bool heardAnything = false;
  // The caller's address, for the join-code back-off.
  std::string address;
  // Whole frames may wait in readBuffer past a poll's message limit.
  bool backlog = false;
  std::shared_ptr<GroupSession> session;  // the session a joining peer adopted through this link
};

namespace {

// A handshake that received bytes this recently is progressing and is not evicted for a newcomer.
constexpr auto kProgressingWindow = std::chrono::milliseconds(500);
constexpr int kListenBacklog = SOMAXCONN;
// Addresses whose wrong codes are remembered at most; the oldest is forgotten beyond this.
constexpr std::size_t kMaxBackoffAddresses = 4096;

}  // namespace

SteadyClock::time_point GroupSessionService::now() const {
  return settings_.clock ? settings_.clock() : SteadyClock::now();
}

bool GroupSessionService::queueFrame(Connection& c, std::uint8_t kind, std::string_view payload) {
  if (c.dead || c.closeNow) return false;
  const std::uint64_t after =
      static_cast<std::uint64_t>(c.writeBuffer.size()) + kHeaderBytes + payload.size();
  if (after > settings_.maxQueuedBytes) {
    c.closeNow = true;
    c.writeBuffer.clear();
    return false;
  }
  append(c.writeBuffer, kind, payload);
  c.lastSent = now();
  return true;
}

void GroupSession::setState(GroupSessionState state) {
  // invalidated is final: no later call can bring the session back.
  if (state_ == state || state_ == GroupSessionState::invalidated) return;
  state_ = state;
  if (onState_) {
    // Runs a copy, since the handler may replace onState_ while it is executing.
    const auto handler = onState_;
    handler(state);
  }
}

void GroupSession::join() {
  if (state_ != GroupSessionState::waiting) return;
  // The join frame is queued and the link made a participant before the handler runs, so a message
  // sent from that handler is accepted and follows the join on the wire.
  if (service_) service_->sessionJoined(*this);
  setState(GroupSessionState::joined);
}

void GroupSession::leave() {
  if (state_ == GroupSessionState::invalidated) return;
  if (service_) service_->sessionLeft(*this);
  setState(GroupSessionState::invalidated);
}

// True means queued on at least one link, not delivered; a host without participants gets false.
// Overlong messages are refused here because a receiver closes the link on a frame above its
// limit.
bool GroupSession::send(std::string_view message) {
  if (state_ != GroupSessionState::joined || !service_) return false;
  if (message.size() > service_->settings().maxMessageBytes) return false;
  bool sent = false;
  service_->sendFrom(*this, message, sent);
  return sent;
}

GroupSessionService::GroupSessionService(GroupSessionSettings settings) : settings_(std::move(settings)) {}

GroupSessionService::~GroupSessionService() {
  // Sessions may outlive the service through their holders; they must not call back into it.
  if (hosted_) hosted_->service_ = nullptr;
  for (auto& c : connections_) {
    if (c->session) c->session->service_ = nullptr;
    if (c->fd >= 0) ::close(c->fd);
  }
  for (auto& s : toDeliver_) s->service_ = nullptr;
  if (listenFd_ >= 0) ::close(listenFd_);
}

Result<std::uint16_t> GroupSessionService::activate(const nlohmann::json& activity) {
  using R = Result<std::uint16_t>;
  if (hosted_) hosted_->leave();
  if (listenFd_ < 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return R::failure(netError(errno, "cannot open a socket"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(settings_.port);
    address.sin_addr.s_addr = htonl(settings_.allowLan ? INADDR_ANY : INADDR_LOOPBACK);
    // Callers are accepted once a frame; a short backlog would drop the handshakes of a burst, and a
    // real joiner caught in one would sit silent long enough to look like an idle socket.
    if (!sockets::bindAndListen(fd, address, kListenBacklog)) {
      const int error = errno;
      ::close(fd);
      return R::failure(netError(error, std::string("cannot listen: ") + std::strerror(error)));
    }
    listenFd_ = fd;
  }
  hosted_.reset(new GroupSession(this, activity, true));
  toDeliver_.push_back(hosted_);
  return R::success(sockets::boundPort(listenFd_));
}

Result<void> GroupSessionService::connect(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    return Result<void>::failure(netError(EHOSTUNREACH, "cannot resolve " + host));
  }
  // Names are resolved here (the helpers take numeric addresses only); AF_INET gives a sockaddr_in.
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, std::min<std::size_t>(found->ai_addrlen, sizeof address));
  ::freeaddrinfo(found);
  const int fd = sockets::openStream();
  if (fd < 0) return Result<void>::failure(netError(errno, "cannot open a socket"));
  if (!sockets::beginConnect(fd, address)) {
    const int error = errno;
    ::close(fd);
    return Result<void>::failure(netError(error, std::string("cannot connect: ") + std::strerror(error)));
  }
  auto c = std::make_unique<Connection>();
  c->fd = fd;
  c->role = Connection::Role::toHost;
  c->stage = Connection::Stage::connecting;
  c->openedAt = c->lastHeard = now();
  queueFrame(*c, kHello, encodeHello({settings_.activityIdentifier, settings_.joinCode}));
  connections_.push_back(std::move(c));
  return Result<void>::success();
}

// A link stops counting once the host's session frame has given it a session, or once it is
// closed.
bool GroupSessionService::isConnecting() const {
  return std::any_of(connections_.begin(), connections_.end(), [](const auto& c) {
    return !c->dead && c->role == Connection::Role::toHost && !c->session;
  });
}

void GroupSessionService::sendFrom(GroupSession& session, std::string_view message, bool& sentAny) {
  for (auto& c : connections_) {
    if (c->dead) continue;
    // A host session fans out to its joined peers; a joining session matches just the link that
    // holds it.
    const bool toPeer = session.isHost_ && session.service_ == this && hosted_.get() == &session &&
                        c->role == Connection::Role::fromPeer && c->stage == Connection::Stage::participant;
    const bool toHost =
        !session.isHost_ && c->session.get() == &session && c->stage == Connection::Stage::participant;
    if ((toPeer || toHost) && queueFrame(*c, kMessage, message)) sentAny = true;
  }
}

// Only links to a host hold a session, so for the hosted session this finds nothing and joining is
// purely a local change of state.
void GroupSessionService::sessionJoined(GroupSession& session) {
  for (auto& c : connections_) {
    if (!c->dead && c->session.get() == &session) {
      queueFrame(*c, kJoin, "");
      c->stage = Connection::Stage::participant;
    }
  }
}

void GroupSessionService::sessionLeft(GroupSession& session) {
  if (hosted_.get() == &session) {
    for (auto& c : connections_) {
      if (c->dead || c->role != Connection::Role::fromPeer) continue;
      queueFrame(*c, kLeave, "");
      c->closeAfterFlush = true;
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    hosted_.reset();
    return;
  }
  for (auto& c : connections_) {
    if (c->dead || c->session.get() != &session) continue;
    queueFrame(*c, kLeave, "");
    c->closeAfterFlush = true;
    // Released now so that the later close does not touch the session; leave sets the invalidated
    // state itself.
    c->session.reset();
  }
}

GroupSessionService::Connection* GroupSessionService::evictableHandshake() {
  const auto at = now();
  Connection* chosen = nullptr;
  for (auto& c : connections_) {
    if (c->dead || c->role != Connection::Role::fromPeer || c->stage != Connection::Stage::handshake ||
        c->closeAfterFlush)
      continue;
    if (c->heardAnything && at - c->lastHeard < kProgressingWindow) continue;
    // Callers that never said a word go first, then the longest silent.
    const auto key = [](const Connection& x) { return std::make_pair(x.heardAnything, x.lastHeard); };
    if (!chosen || key(*c) < key(*chosen)) chosen = c.get();
  }
  return chosen;
}

void GroupSessionService::acceptPending() {
  while (listenFd_ >= 0) {
    // The listener is IPv4, so every caller's address is one too.
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const int fd =
        ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    sockets::setNoDelay(fd);
    const auto live = [&] {
      return std::count_if(connections_.begin(), connections_.end(), [](const auto& c) {
        return !c->dead && c->role == Connection::Role::fromPeer && !c->closeAfterFlush;
      });
    };
    if (live() >= settings_.maxPeers + 4) {
      // The slots are full. Hellos that have arrived are read first, so a joiner accepted early
      // in a burst is answered rather than evicted; then a silent caller makes room, so callers
      // that connect and stay silent cannot keep a real joiner out.
      for (auto& c : connections_) {
        if (!c->dead && c->role == Connection::Role::fromPeer && c->stage == Connection::Stage::handshake)
          readFrom(*c, true);
      }
      if (live() >= settings_.maxPeers + 4) {
        Connection* evicted = evictableHandshake();
        if (!evicted) {
          ::close(fd);
          continue;
        }
        closeConnection(*evicted);
      }
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->role = Connection::Role::fromPeer;
    c->stage = Connection::Stage::handshake;
    c->openedAt = c->lastHeard = c->lastSent = now();
    c->address = sockets::hostOf(from);
    connections_.push_back(std::move(c));
  }
}

bool GroupSessionService::codeCheckAllowed(const std::string& address) {
  const auto at = now();
  if (at < overallBackoff_.lockedUntil) return false;
  const auto found = backoffByAddress_.find(address);
  if (found != backoffByAddress_.end() && at < found->second.lockedUntil) return false;
  ++codesCompared_;
  return true;
}

void GroupSessionService::recordWrongCode(const std::string& address) {
  const auto at = now();
  const auto forgetAfter = std::chrono::milliseconds(2LL * settings_.maxCodeBackoffMs);
  const auto bump = [&](Backoff& b, int freeTries) {
    // A long quiet spell forgives earlier mistakes.
    if (b.wrongCodes > 0 && at - b.lastWrong > forgetAfter) b.wrongCodes = 0;
    ++b.wrongCodes;
    b.lastWrong = at;
    const int over = b.wrongCodes - freeTries;
    if (over <= 0) return;
    long long wait = settings_.codeBackoffMs;
    for (int i = 1; i < over && wait < settings_.maxCodeBackoffMs; ++i) wait *= 2;
    b.lockedUntil = at + std::chrono::milliseconds(std::min<long long>(wait, settings_.maxCodeBackoffMs));
  };
  if (backoffByAddress_.size() >= kMaxBackoffAddresses && !backoffByAddress_.contains(address)) {
    auto oldest = backoffByAddress_.begin();
    for (auto it = backoffByAddress_.begin(); it != backoffByAddress_.end(); ++it) {
      if (it->second.lastWrong < oldest->second.lastWrong) oldest = it;
    }
    backoffByAddress_.erase(oldest);
  }
  bump(backoffByAddress_[address], settings_.freeCodeTries);
  bump(overallBackoff_, settings_.overallFreeCodeTries);
}

void GroupSessionService::closeConnection(Connection& c) {
  if (c.dead) return;
  c.dead = true;
  if (c.role == Connection::Role::fromPeer && c.stage == Connection::Stage::participant && hosted_)
    ++participantsLeft_;
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  // A joining peer whose link to the host is gone has lost the session.
  if (c.session) {
    auto session = std::move(c.session);
    session->setState(GroupSessionState::invalidated);
  }
}

void GroupSessionService::handleFrame(Connection& c, std::uint8_t kind, std::string_view payload) {
  if (c.role == Connection::Role::fromPeer) {
    switch (kind) {
      case kHello: {
        if (c.stage != Connection::Stage::handshake) return closeConnection(c);
        const auto hello = parseHello(payload);
        const auto refuse = [&](Refusal reason) {
          queueFrame(c, kRefused, encodeRefusal(reason));
          c.closeAfterFlush = true;
        };
        if (!hello || !hosted_ || hello->activityIdentifier != settings_.activityIdentifier)
          return refuse(Refusal::wrongCode);
        // During a back-off the code is not even compared: trying cannot tell a right one.
        if (!codeCheckAllowed(c.address)) return refuse(Refusal::later);
        if (!equalConstantTime(hello->joinCode, settings_.joinCode)) {
          recordWrongCode(c.address);
          return refuse(Refusal::wrongCode);
        }
        backoffByAddress_.erase(c.address);
        const auto at = now();
        std::int64_t seated = 0;
        bool seatFreeingSoon = false;
        for (const auto& other : connections_) {
          if (other->dead || other->role != Connection::Role::fromPeer ||
              other->stage == Connection::Stage::handshake)
            continue;
          ++seated;
          // A participant already silent past two keep-alives is about to be dropped.
          if (other->stage == Connection::Stage::participant &&
              at - other->lastHeard > std::chrono::milliseconds(2LL * settings_.keepAliveMs))
            seatFreeingSoon = true;
        }
        if (seated >= settings_.maxPeers) return refuse(seatFreeingSoon ? Refusal::later : Refusal::full);
        queueFrame(c, kSession, encodeSession(hosted_->activity()));
        c.stage = Connection::Stage::invited;
        return;
      }
      case kJoin:
        if (c.stage != Connection::Stage::invited) return;
        c.stage = Connection::Stage::participant;
        if (hosted_ && hosted_->onParticipantJoined_) {
          const auto session = hosted_;
          const auto handler = session->onParticipantJoined_;
          handler();
        }
        return;
      case kMessage:
        // Messages come only from peers that were let in and joined.
        if (c.stage != Connection::Stage::participant) return closeConnection(c);
        if (!hosted_) return;
        // Relay to the other peers, then hand it to the host's own participant.
        for (auto& other : connections_) {
          if (other.get() != &c && !other->dead && other->role == Connection::Role::fromPeer &&
              other->stage == Connection::Stage::participant) {
            queueFrame(*other, kMessage, payload);
          }
        }
        if (hosted_->state() == GroupSessionState::joined && hosted_->onMessage_) {
          const auto handler = hosted_->onMessage_;
          handler(payload);
        }
        return;
      case kLeave:
        if (c.stage == Connection::Stage::participant && hosted_) ++participantsLeft_;
        c.closeAfterFlush = true;
        c.stage = Connection::Stage::handshake;
        return;
      case kKeepAlive:
        if (c.stage != Connection::Stage::participant) return closeConnection(c);
        return;
      default:
        return closeConnection(c);
    }
  }
  switch (kind) {
    case kSession: {
      if (c.session || c.stage == Connection::Stage::participant) return closeConnection(c);
      auto activity = parseSession(payload);
      if (!activity) return closeConnection(c);
      c.session.reset(new GroupSession(this, std::move(*activity), false));
      c.stage = Connection::Stage::invited;
      toDeliver_.push_back(c.session);
      return;
    }
    case kRefused:
      refusals_.push_back(parseRefusal(payload));
      return closeConnection(c);
    case kKeepAlive:
      return;
    case kMessage:
      if (c.session && c.session->state() == GroupSessionState::joined && c.session->onMessage_) {
        const auto session = c.session;
        const auto handler = session->onMessage_;
        handler(payload);
      }
      return;
    case kLeave:
      return closeConnection(c);
    default:
      return closeConnection(c);
  }
}

void GroupSessionService::closeStalledHandshakes() {
  const auto at = now();
  const auto limit = std::chrono::milliseconds(settings_.handshakeTimeoutMs);
  for (auto& c : connections_) {
    if (!c->dead && c->stage != Connection::Stage::participant && at - c->openedAt >= limit)
      closeConnection(*c);
  }
}

void GroupSessionService::keepLinksAlive() {
  const auto at = now();
  const auto quiet = std::chrono::milliseconds(settings_.keepAliveMs);
  const auto silent = std::chrono::milliseconds(settings_.silenceTimeoutMs);
  for (auto& c : connections_) {
    if (c->dead || c->stage != Connection::Stage::participant) continue;
    if (at - c->lastHeard >= silent) {
      // Gone without a word (its machine left the network): its seat comes free.
      closeConnection(*c);
      continue;
    }
    if (c->writeBuffer.empty() && at - c->lastSent >= quiet) queueFrame(*c, kKeepAlive, "");
  }
}

int GroupSessionService::waitLimitMs(int timeoutMs) const {
  // Wake in time to close a handshake that runs out while nothing arrives, to send a keep-alive
  // and to notice a silent participant; at once while messages wait past the last poll's limit.
  const auto at = now();
  int wait = timeoutMs;
  const auto limitTo = [&](SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - at).count();
    const int leftMs = static_cast<int>(std::clamp<long long>(left + 1, 0, 1 << 30));
    if (wait < 0 || leftMs < wait) wait = leftMs;
  };
  for (const auto& c : connections_) {
    if (c->dead) continue;
    if (c->backlog) return 0;
    if (c->stage == Connection::Stage::participant) {
      // A link with bytes still waiting to go sends no keep-alive: nothing to wake for.
      if (c->writeBuffer.empty()) limitTo(c->lastSent + std::chrono::milliseconds(settings_.keepAliveMs));
      limitTo(c->lastHeard + std::chrono::milliseconds(settings_.silenceTimeoutMs));
    } else {
      limitTo(c->openedAt + std::chrono::milliseconds(settings_.handshakeTimeoutMs));
    }
  }
  return wait;
}

void GroupSessionService::readFrom(Connection& c, bool readable) {
  const std::uint64_t cap = 4ull * (settings_.maxMessageBytes + kHeaderBytes);
  bool closed = false;
  if (readable) {
    char buffer[16384];
    // Past the cap nothing more is taken from the socket: a peer that sends faster than its
    // messages are handed on is held back by its own connection.
    while (static_cast<std::uint64_t>(c.readBuffer.size()) < cap) {
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        c.readBuffer.append(buffer, static_cast<std::size_t>(n));
        c.lastHeard = now();
        c.heardAnything = true;
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed = true;
      break;
    }
  }
  // Whole frames first, so a peer's last words before closing are not lost.
  std::size_t offset = 0;
  int messages = 0;
  c.backlog = false;
  while (!c.dead) {
    if (messages >= settings_.maxMessagesPerPoll) {
      c.backlog = true;
      break;
    }
    const std::uint64_t limit =
        c.stage == Connection::Stage::participant || c.role == Connection::Role::toHost
            ? settings_.maxMessageBytes
            : kMaxHandshakeBytes;
    Frame frame;
    std::size_t consumed = 0;
    const auto result = read(std::string_view(c.readBuffer).substr(offset), limit, frame, consumed);
    if (result == ReadResult::tooLong) {
      closeConnection(c);
      break;
    }
    if (result == ReadResult::needMore) break;
    // The handler may queue frames for this connection but never touches its read buffer.
    const std::string payload(frame.payload);
    offset += consumed;
    if (frame.kind == kMessage) ++messages;
    handleFrame(c, frame.kind, payload);
  }
  if (!c.dead) c.readBuffer.erase(0, offset);
  // A peer that closed after its last frames is closed once they have all been handed on (the
  // socket stays readable, so the next poll comes back for the rest).
  if (closed && !c.backlog) closeConnection(c);
}

void GroupSessionService::poll(int timeoutMs) {
  std::vector<pollfd> fds;
  if (listenFd_ >= 0) fds.push_back({listenFd_, POLLIN, 0});
  const std::size_t first = fds.size();
  for (auto& c : connections_) {
    short events = POLLIN;
    if (!c->writeBuffer.empty() || c->stage == Connection::Stage::connecting) events |= POLLOUT;
    fds.push_back({c->dead ? -1 : c->fd, events, 0});
  }
  const bool pending = !toDeliver_.empty();
  if (!fds.empty()) ::poll(fds.data(), fds.size(), pending ? 0 : waitLimitMs(timeoutMs));

  const std::size_t count = connections_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Connection& c = *connections_[i];
    if (c.dead) continue;
    if (c.closeNow) {
      closeConnection(c);
      continue;
    }
    const short revents = fds[first + i].revents;
    if (c.stage == Connection::Stage::connecting) {
      if (!(revents & (POLLOUT | POLLERR | POLLHUP))) continue;
      if (!sockets::connectSucceeded(c.fd)) {
        closeConnection(c);
        continue;
      }
      c.stage = Connection::Stage::handshake;
    }
    const bool readable = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (readable || c.backlog) readFrom(c, readable);
    if (!c.dead && !c.writeBuffer.empty()) {
      const ssize_t n = sockets::sendNoSignal(c.fd, c.writeBuffer.data(), c.writeBuffer.size());
      if (n > 0) {
        c.writeBuffer.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        closeConnection(c);
      }
    }
    if (!c.dead && (c.closeNow || (c.closeAfterFlush && c.writeBuffer.empty()))) closeConnection(c);
  }
  closeStalledHandshakes();
  keepLinksAlive();
  if (listenFd_ >= 0 && !fds.empty() && (fds[0].revents & POLLIN)) acceptPending();
  // Connections queued by callbacks during this pass are polled next time.
  std::erase_if(connections_, [](const auto& c) { return c->dead; });

  // Callbacks last, once the connections are in order.
  for (; participantsLeft_ > 0; --participantsLeft_) {
    if (hosted_ && hosted_->onParticipantLeft_) {
      const auto session = hosted_;
      const auto handler = session->onParticipantLeft_;
      handler();
    }
  }
  participantsLeft_ = 0;
  auto refusals = std::move(refusals_);
  refusals_.clear();
  for (const Refusal reason : refusals) {
    if (onRefused_) {
      const auto handler = onRefused_;
      handler(reason);
    }
  }
  auto deliver = std::move(toDeliver_);
  toDeliver_.clear();
  for (auto& session : deliver) {
    if (onSession_ && session->state() != GroupSessionState::invalidated) {
      const auto handler = onSession_;
      handler(session);
    }
  }
}

}  // namespace platform::net
