#include "platform/net/GroupSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/Json.h"

namespace platform::net {
namespace {

enum Frame : std::uint8_t { kHello = 1, kSession = 2, kRefused = 3, kJoin = 4, kMessage = 5, kLeave = 6 };
constexpr std::size_t kHeaderBytes = 5;
// Handshake frames are small; anything larger before a peer is let in ends the connection.
constexpr std::uint64_t kMaxHandshakeBytes = 4096;

Error netError(int code, std::string message) { return makeError("net", code, std::move(message)); }

bool setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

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
  bool dead = false;
  std::shared_ptr<GroupSession> session;  // the session a joining peer adopted through this link

  void queue(std::uint8_t kind, std::string_view payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    writeBuffer.push_back(static_cast<char>(kind));
    for (int shift = 24; shift >= 0; shift -= 8)
      writeBuffer.push_back(static_cast<char>((n >> shift) & 0xFF));
    writeBuffer.append(payload);
  }
};

void GroupSession::setState(GroupSessionState state) {
  if (state_ == state || state_ == GroupSessionState::invalidated) return;
  state_ = state;
  if (onState_) {
    const auto handler = onState_;
    handler(state);
  }
}

void GroupSession::join() {
  if (state_ != GroupSessionState::waiting) return;
  if (service_) service_->sessionJoined(*this);
  setState(GroupSessionState::joined);
}

void GroupSession::leave() {
  if (state_ == GroupSessionState::invalidated) return;
  if (service_) service_->sessionLeft(*this);
  setState(GroupSessionState::invalidated);
}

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
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return R::failure(netError(errno, "cannot open a socket"));
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(settings_.port);
    address.sin_addr.s_addr = htonl(settings_.allowLan ? INADDR_ANY : INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        !setNonBlocking(fd)) {
      const int error = errno;
      ::close(fd);
      return R::failure(netError(error, std::string("cannot listen: ") + std::strerror(error)));
    }
    listenFd_ = fd;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
  hosted_.reset(new GroupSession(this, activity, true));
  toDeliver_.push_back(hosted_);
  return R::success(ntohs(bound.sin_port));
}

Result<void> GroupSessionService::connect(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    return Result<void>::failure(netError(EHOSTUNREACH, "cannot resolve " + host));
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || !setNonBlocking(fd)) {
    ::freeaddrinfo(found);
    if (fd >= 0) ::close(fd);
    return Result<void>::failure(netError(errno, "cannot open a socket"));
  }
  const int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  if (rc != 0 && errno != EINPROGRESS) {
    const int error = errno;
    ::close(fd);
    return Result<void>::failure(netError(error, std::string("cannot connect: ") + std::strerror(error)));
  }
  auto c = std::make_unique<Connection>();
  c->fd = fd;
  c->role = Connection::Role::toHost;
  c->stage = Connection::Stage::connecting;
  nlohmann::ordered_json hello;
  hello["activityIdentifier"] = settings_.activityIdentifier;
  hello["joinCode"] = settings_.joinCode;
  c->queue(kHello, hello.dump());
  connections_.push_back(std::move(c));
  return Result<void>::success();
}

bool GroupSessionService::isConnecting() const {
  return std::any_of(connections_.begin(), connections_.end(), [](const auto& c) {
    return !c->dead && c->role == Connection::Role::toHost && !c->session;
  });
}

void GroupSessionService::sendFrom(GroupSession& session, std::string_view message, bool& sentAny) {
  for (auto& c : connections_) {
    if (c->dead) continue;
    const bool toPeer = session.isHost_ && session.service_ == this && hosted_.get() == &session &&
                        c->role == Connection::Role::fromPeer && c->stage == Connection::Stage::participant;
    const bool toHost =
        !session.isHost_ && c->session.get() == &session && c->stage == Connection::Stage::participant;
    if (toPeer || toHost) {
      c->queue(kMessage, message);
      sentAny = true;
    }
  }
}

void GroupSessionService::sessionJoined(GroupSession& session) {
  for (auto& c : connections_) {
    if (!c->dead && c->session.get() == &session) {
      c->queue(kJoin, "");
      c->stage = Connection::Stage::participant;
    }
  }
}

void GroupSessionService::sessionLeft(GroupSession& session) {
  if (hosted_.get() == &session) {
    for (auto& c : connections_) {
      if (c->dead || c->role != Connection::Role::fromPeer) continue;
      c->queue(kLeave, "");
      c->closeAfterFlush = true;
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    hosted_.reset();
    return;
  }
  for (auto& c : connections_) {
    if (c->dead || c->session.get() != &session) continue;
    c->queue(kLeave, "");
    c->closeAfterFlush = true;
    c->session.reset();
  }
}

void GroupSessionService::acceptPending() {
  while (listenFd_ >= 0) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const auto live = std::count_if(connections_.begin(), connections_.end(), [](const auto& c) {
      return !c->dead && c->role == Connection::Role::fromPeer;
    });
    if (live >= settings_.maxPeers + 4) {
      ::close(fd);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->role = Connection::Role::fromPeer;
    c->stage = Connection::Stage::handshake;
    connections_.push_back(std::move(c));
  }
}

void GroupSessionService::closeConnection(Connection& c) {
  if (c.dead) return;
  c.dead = true;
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
        const auto hello = json::parse(payload);
        bool admitted = false;
        if (hello && hello.value().is_object() && hosted_) {
          const auto id = json::requireString(hello.value(), "activityIdentifier");
          const auto code = json::requireString(hello.value(), "joinCode");
          const auto peers = std::count_if(connections_.begin(), connections_.end(), [](const auto& other) {
            return !other->dead && other->role == Connection::Role::fromPeer &&
                   other->stage != Connection::Stage::handshake;
          });
          admitted = id && code && id.value() == settings_.activityIdentifier &&
                     equalConstantTime(code.value(), settings_.joinCode) && peers < settings_.maxPeers;
        }
        if (!admitted) {
          c.queue(kRefused, "");
          c.closeAfterFlush = true;
          return;
        }
        nlohmann::json session;
        session["activity"] = hosted_->activity();
        c.queue(kSession, session.dump());
        c.stage = Connection::Stage::invited;
        return;
      }
      case kJoin:
        if (c.stage == Connection::Stage::invited) c.stage = Connection::Stage::participant;
        return;
      case kMessage:
        // Messages come only from peers that were let in and joined.
        if (c.stage != Connection::Stage::participant) return closeConnection(c);
        if (!hosted_) return;
        // Relay to the other peers, then hand it to the host's own participant.
        for (auto& other : connections_) {
          if (other.get() != &c && !other->dead && other->role == Connection::Role::fromPeer &&
              other->stage == Connection::Stage::participant) {
            other->queue(kMessage, payload);
          }
        }
        if (hosted_->state() == GroupSessionState::joined && hosted_->onMessage_) {
          const auto handler = hosted_->onMessage_;
          handler(payload);
        }
        return;
      case kLeave:
        c.closeAfterFlush = true;
        c.stage = Connection::Stage::handshake;
        return;
      default:
        return closeConnection(c);
    }
  }
  switch (kind) {
    case kSession: {
      if (c.session || c.stage == Connection::Stage::participant) return closeConnection(c);
      const auto message = json::parse(payload);
      if (!message || !message.value().is_object()) return closeConnection(c);
      const auto activity = json::requireObject(message.value(), "activity");
      if (!activity) return closeConnection(c);
      c.session.reset(new GroupSession(this, activity.value(), false));
      c.stage = Connection::Stage::invited;
      toDeliver_.push_back(c.session);
      return;
    }
    case kRefused:
      return closeConnection(c);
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
  if (!fds.empty()) ::poll(fds.data(), fds.size(), pending ? 0 : timeoutMs);

  const std::size_t count = connections_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Connection& c = *connections_[i];
    if (c.dead) continue;
    const short revents = fds[first + i].revents;
    if (c.stage == Connection::Stage::connecting) {
      if (!(revents & (POLLOUT | POLLERR | POLLHUP))) continue;
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) {
        closeConnection(c);
        continue;
      }
      c.stage = Connection::Stage::handshake;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[16384];
      bool closed = false;
      while (true) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
          c.readBuffer.append(buffer, static_cast<std::size_t>(n));
          if (static_cast<std::uint64_t>(c.readBuffer.size()) >
              4ull * (settings_.maxMessageBytes + kHeaderBytes))
            break;
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed = true;
        break;
      }
      // Whole frames first, so a peer's last words before closing are not lost.
      std::size_t offset = 0;
      while (!c.dead && c.readBuffer.size() - offset >= kHeaderBytes) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.readBuffer.data() + offset);
        const std::uint64_t length = (std::uint64_t{bytes[1]} << 24) | (std::uint64_t{bytes[2]} << 16) |
                                     (std::uint64_t{bytes[3]} << 8) | std::uint64_t{bytes[4]};
        const std::uint64_t limit =
            c.stage == Connection::Stage::participant || c.role == Connection::Role::toHost
                ? settings_.maxMessageBytes
                : kMaxHandshakeBytes;
        if (length > limit) {
          closeConnection(c);
          break;
        }
        if (c.readBuffer.size() - offset < kHeaderBytes + length) break;
        const std::string payload =
            c.readBuffer.substr(offset + kHeaderBytes, static_cast<std::size_t>(length));
        offset += kHeaderBytes + static_cast<std::size_t>(length);
        handleFrame(c, bytes[0], payload);
      }
      if (!c.dead) c.readBuffer.erase(0, offset);
      if (closed) closeConnection(c);
    }
    if (!c.dead && !c.writeBuffer.empty()) {
      const ssize_t n = ::send(c.fd, c.writeBuffer.data(), c.writeBuffer.size(), MSG_NOSIGNAL);
      if (n > 0) {
        c.writeBuffer.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        closeConnection(c);
      }
    }
    if (!c.dead && c.closeAfterFlush && c.writeBuffer.empty()) closeConnection(c);
  }
  if (listenFd_ >= 0 && !fds.empty() && (fds[0].revents & POLLIN)) acceptPending();
  // Connections queued by callbacks during this pass are polled next time.
  std::erase_if(connections_, [](const auto& c) { return c->dead; });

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
