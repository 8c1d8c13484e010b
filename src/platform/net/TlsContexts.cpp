#include "platform/net/TlsContexts.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace platform::net {

TlsContexts::~TlsContexts() {
  SSL_CTX_free(server);
  SSL_CTX_free(client);
}

std::unique_ptr<TlsContexts> TlsContexts::makeEphemeral() {
  auto contexts = std::make_unique<TlsContexts>();
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key != nullptr && cert != nullptr;
  if (ok) {
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
    BN_free(bn);
  }
  if (ok) {
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(cert, 2);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("gloamhold-peer"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    ok = X509_set_pubkey(cert, key) == 1 && X509_sign(cert, key, EVP_sha256()) > 0;
  }
  if (ok) {
    contexts->server = SSL_CTX_new(TLS_server_method());
    contexts->client = SSL_CTX_new(TLS_client_method());
    ok = contexts->server != nullptr && contexts->client != nullptr;
  }
  if (ok) {
    for (SSL_CTX* ctx : {contexts->server, contexts->client}) {
      // TLS 1.3 only: every link is encrypted with a modern suite, and nothing older is offered.
      SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
      // Partial writes let SSL_write return after some of the data; the moving-buffer mode allows
      // a retry from a buffer that was reallocated meanwhile.
      SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
    ok = SSL_CTX_use_certificate(contexts->server, cert) == 1 &&
         SSL_CTX_use_PrivateKey(contexts->server, key) == 1;
    // The peer's certificate is ephemeral too and says nothing about who it is.
    SSL_CTX_set_verify(contexts->client, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_session_cache_mode(contexts->client, SSL_SESS_CACHE_OFF);
  }
  // The server context took its own references, so these are released on both paths; the free
  // functions accept null.
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) return nullptr;
  return contexts;
}

namespace {

int socketFd(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

bool retriable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int bioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(socketFd(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (n < 0 && retriable(errno)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int bioRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(socketFd(bio), data, static_cast<std::size_t>(size), 0);
  if (n < 0 && retriable(errno)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

long bioCtrl(BIO* bio, int command, long, void* out) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_C_GET_FD:
      if (out != nullptr) *static_cast<int*>(out) = socketFd(bio);
      return socketFd(bio);
    default:
      return 0;
  }
}

int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* noSignalSocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "gloamhold socket");
    if (m != nullptr) {
      BIO_meth_set_write(m, bioWrite);
      BIO_meth_set_read(m, bioRead);
      BIO_meth_set_ctrl(m, bioCtrl);
      BIO_meth_set_create(m, bioCreate);
    }
    return m;
  }();
  return method;
}

}  // namespace

bool attachSocket(SSL* ssl, int fd) {
  BIO_METHOD* method = noSignalSocketMethod();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (bio == nullptr) return false;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
  // One BIO for both directions: SSL_set_bio takes the single reference.
  SSL_set_bio(ssl, bio, bio);
  return true;
}

}  // namespace platform::net
