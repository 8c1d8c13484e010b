// The probe client: asks a listening peer session who it is, over TLS, with one deadline for the
// whole exchange and a cancel switch, so a peer that trickles bytes holds nobody up.

#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "platform/foundation/Clock.h"
#include "platform/net/GroupSessionFrames.h"
#include "platform/net/PeerSession.h"
#include "platform/net/PeerSessionFrames.h"
#include "platform/net/SocketHelpers.h"
#include "platform/net/TlsContexts.h"

namespace platform::net {

namespace {

namespace pf = peer_frames;

// Waits until fd is ready for `events`, the deadline passes or the cancel fd fires. False for the
// last two.
bool waitFor(int fd, short events, double deadline, int cancelFd) {
  const double left = deadline - systemClock().monotonicSeconds();
  if (left <= 0.0) return false;
  pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
  const int n = ::poll(fds, cancelFd >= 0 ? 2 : 1, static_cast<int>(left * 1000.0) + 1);
  if (n <= 0) return false;
  if (cancelFd >= 0 && (fds[1].revents & POLLIN) != 0) return false;
  return true;
}

}  // namespace

std::optional<ProbeReply> probePeer(const PeerAddress& target, double timeoutSec, int cancelFd) {
  const auto address = sockets::parseIPv4(target.host, target.port);
  if (!address) return std::nullopt;
  static const std::unique_ptr<TlsContexts> tls = TlsContexts::makeEphemeral();
  if (!tls) return std::nullopt;
  const double deadline = systemClock().monotonicSeconds() + timeoutSec;
  const int fd = sockets::startConnect(*address);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    SSL* ssl = nullptr;
    ~Closer() {
      if (ssl != nullptr) SSL_free(ssl);
      ::close(fd);
    }
  } closer{fd};
  if (!waitFor(fd, POLLOUT, deadline, cancelFd)) return std::nullopt;
  if (!sockets::connectSucceeded(fd)) return std::nullopt;
  closer.ssl = SSL_new(tls->client);
  if (closer.ssl == nullptr || !attachSocket(closer.ssl, fd)) return std::nullopt;
  SSL* ssl = closer.ssl;
  SSL_set_connect_state(ssl);
  // Runs one SSL step to completion, waiting on the socket as TLS asks, within the deadline.
  auto complete = [&](auto call) {
    for (;;) {
      int result = 0;
      const int verdict = tlsCall(ssl, result, call);
      if (verdict == SSL_ERROR_NONE) return result;
      if (verdict != SSL_ERROR_WANT_READ && verdict != SSL_ERROR_WANT_WRITE) return 0;
      if (!waitFor(fd, verdict == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, cancelFd)) return 0;
    }
  };
  if (complete([&] { return SSL_do_handshake(ssl); }) <= 0) return std::nullopt;
  std::string request;
  frames::append(request, pf::kProbe, {});
  if (complete([&] { return SSL_write(ssl, request.data(), static_cast<int>(request.size())); }) !=
      static_cast<int>(request.size()))
    return std::nullopt;
  std::string in;
  char buffer[4096];
  for (;;) {
    const int n = complete([&] { return SSL_read(ssl, buffer, sizeof buffer); });
    if (n <= 0) return std::nullopt;
    in.append(buffer, static_cast<std::size_t>(n));
    frames::Frame frame;
    std::size_t consumed = 0;
    const auto result = frames::read(in, pf::kMaxControlBytes, frame, consumed);
    if (result == frames::ReadResult::tooLong) return std::nullopt;
    if (result == frames::ReadResult::needMore) continue;
    if (frame.kind != pf::kProbeReply) return std::nullopt;
    return pf::parseProbeReply(frame.payload);
  }
}

}  // namespace platform::net
