/*
 * Computes SHA-256 through libcrypto's EVP interface, either in one call or piece by piece, and
 * renders bytes as hexadecimal. The hasher's constructor prepares a context, update feeds it, and
 * finish extracts the digest and prepares the same context again. A libcrypto failure is caught by
 * GLOAM_VERIFY and is not reported to the caller.
 */
#include "platform/foundation/Sha256.h"

#include <openssl/evp.h>

#include "platform/foundation/Verify.h"

namespace platform {
namespace {

// libcrypto refuses SHA-256 only when it is out of memory or broken; nothing sensible can go on.
constexpr const char* kDigestFailed = "SHA-256 digest failed in libcrypto";

}  // namespace

// Defined here so that the header needs no OpenSSL types. The hasher's destructor must stay in
// this file too, since unique_ptr can delete only a complete State.
struct Sha256Hasher::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  GLOAM_VERIFY(state_->context != nullptr && EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1,
               kDigestFailed);
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(state_->context); }

void Sha256Hasher::update(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  GLOAM_VERIFY(EVP_DigestUpdate(state_->context, data.data(), data.size()) == 1, kDigestFailed);
}

Sha256Digest Sha256Hasher::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  GLOAM_VERIFY(EVP_DigestFinal_ex(state_->context, digest.data(), &length) == 1 && length == digest.size(),
               kDigestFailed);
  // A finalised context accepts no more data until it is initialised again; without this step the
  // next update would fail.
  GLOAM_VERIFY(EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1, kDigestFailed);
  return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  static const std::uint8_t kNothing = 0;
  // An empty span may have a null data pointer, so a valid address is passed along with the zero
  // length.
  const void* bytes = data.empty() ? &kNothing : data.data();
  GLOAM_VERIFY(EVP_Digest(bytes, data.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1 &&
                   length == digest.size(),
               kDigestFailed);
  return digest;
}

std::string toHexLower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    // The high half goes first: 0xaf gives index 10, 'a', then index 15, 'f'.
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
  return out;
}

std::string sha256Hex(std::span<const std::uint8_t> data) { return toHexLower(sha256(data)); }

std::string sha256Hex(std::string_view text) {
  return sha256Hex(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace platform
