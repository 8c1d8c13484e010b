#pragma once

// TLS 1.3 contexts with an ephemeral self-signed certificate (P-256), for peer links. Private to
// PlatformNet.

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

}  // namespace platform::net
