#include "platform/net/PeerLink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/net/SocketHelpers.h"
#include "platform/net/TlsContexts.h"

namespace platform::net {

PeerLink::PeerLink(std::uint64_t linkID, int socket, bool isOutgoing, double now)
    : id(linkID),
      fd(socket),
      outgoing(isOutgoing),
      phase(isOutgoing ? Phase::tcpConnecting : Phase::tlsHandshake),
      lastActivity(now) {}

PeerLink::~PeerLink() {
  if (ssl != nullptr) SSL_free(ssl);
  if (fd >= 0) ::close(fd);
}

bool PeerLink::startServerTls(SSL_CTX* ctx) {
  ssl = SSL_new(ctx);
  if (ssl == nullptr || !attachSocket(ssl, fd)) return false;
  SSL_set_accept_state(ssl);
  phase = Phase::tlsHandshake;
  return true;
}

PeerLink::Step PeerLink::finishConnect(short revents, SSL_CTX* ctx) {
  if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return Step::waiting;
  if (!sockets::connectSucceeded(fd)) return Step::failed;
  ssl = SSL_new(ctx);
  if (ssl == nullptr || !attachSocket(ssl, fd)) return Step::failed;
  SSL_set_connect_state(ssl);
  phase = Phase::tlsHandshake;
  return Step::done;
}

PeerLink::Step PeerLink::handshake() {
  int result = 0;
  const int verdict = tlsCall(ssl, result, [&] { return SSL_do_handshake(ssl); });
  if (verdict == SSL_ERROR_NONE) {
    wantWrite = false;
    return Step::done;
  }
  if (verdict == SSL_ERROR_WANT_READ || verdict == SSL_ERROR_WANT_WRITE) {
    wantWrite = verdict == SSL_ERROR_WANT_WRITE;
    return Step::waiting;
  }
  return Step::failed;
}

bool PeerLink::readAvailable() {
  char buffer[16 * 1024];
  for (;;) {
    int n = 0;
    const int verdict = tlsCall(ssl, n, [&] { return SSL_read(ssl, buffer, sizeof buffer); });
    if (verdict == SSL_ERROR_NONE) {
      in.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (verdict == SSL_ERROR_WANT_READ) return true;
    if (verdict == SSL_ERROR_WANT_WRITE) {
      wantWrite = true;
      return true;
    }
    return false;
  }
}

bool PeerLink::flush() {
  wantWrite = false;
  while (!out.empty()) {
    int n = 0;
    const int verdict = tlsCall(ssl, n, [&] {
      return SSL_write(ssl, out.data(), static_cast<int>(std::min<std::size_t>(out.size(), 1 << 20)));
    });
    if (verdict == SSL_ERROR_NONE) {
      out.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (verdict == SSL_ERROR_WANT_WRITE || verdict == SSL_ERROR_WANT_READ) {
      wantWrite = true;
      return true;
    }
    return false;
  }
  return true;
}

bool PeerLink::exportDatagramKeys() {
  std::array<std::uint8_t, peer_frames::kExportedKeyBytes> material{};
  ERR_clear_error();
  const int ok =
      SSL_export_keying_material(ssl, material.data(), material.size(), peer_frames::kExporterLabel.data(),
                                 peer_frames::kExporterLabel.size(), nullptr, 0, 0);
  ERR_clear_error();
  if (ok != 1) return false;
  const auto keys = peer_frames::splitExportedKeys(material);
  sendKey = outgoing ? keys.clientToServer : keys.serverToClient;
  receiveKey = outgoing ? keys.serverToClient : keys.clientToServer;
  sendToken = outgoing ? keys.serverToken : keys.clientToken;
  receiveToken = outgoing ? keys.clientToken : keys.serverToken;
  return true;
}

void PeerLink::shutdownTls() {
  if (ssl == nullptr || phase == Phase::tcpConnecting) return;
  int result = 0;
  (void)tlsCall(ssl, result, [&] { return SSL_shutdown(ssl); });
}

}  // namespace platform::net
