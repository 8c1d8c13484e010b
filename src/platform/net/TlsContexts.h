#pragma once

// TLS 1.3 contexts with an ephemeral self-signed certificate (P-256), for peer links. Private to
// PlatformNet.

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>

namespace platform::net {

struct TlsContexts {
  SSL_CTX* server = nullptr;
  SSL_CTX* client = nullptr;
  ~TlsContexts();

  // nullptr when OpenSSL cannot make the key, the certificate or a context.
  static std::unique_ptr<TlsContexts> makeEphemeral();
};

// Gives `ssl` the socket `fd` through a BIO that writes with MSG_NOSIGNAL, so a peer that has gone
// away is an error on this link and never a SIGPIPE for the process. The BIO does not close fd.
bool attachSocket(SSL* ssl, int fd);

// OpenSSL reports errors through a per-thread queue that SSL_get_error also reads: an error left by
// one link would make another link's WANT_READ look fatal. Every SSL call goes through tlsCall, which
// starts from an empty queue and leaves it empty. `result` is the call's return value; the verdict
// is SSL_ERROR_NONE for a positive result, else SSL_get_error's.
template <class Call>
int tlsCall(SSL* ssl, int& result, Call call) {
  ERR_clear_error();
  result = call();
  const int verdict = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
  ERR_clear_error();
  return verdict;
}

}  // namespace platform::net
