#include "platform/net/PeerSessionFrames.h"

#include <openssl/evp.h>

#include <cstring>

#include "platform/foundation/Json.h"

namespace platform::net::peer_frames {

namespace {

std::optional<PeerID> peerFrom(const nlohmann::json& object) {
  const auto id = json::requireString(object, "id");
  const auto name = json::requireString(object, "name");
  if (!id || !name) return std::nullopt;
  PeerID peer{name.value(), id.value()};
  if (peer.uniqueID.empty() || peer.uniqueID.size() > kMaxUniqueIDBytes) return std::nullopt;
  if (peer.displayName.size() > kMaxDisplayNameBytes) return std::nullopt;
  if (utf8PrefixOnCharacterBoundary(peer.displayName, kMaxDisplayNameBytes) != peer.displayName)
    return std::nullopt;
  return peer;
}

std::optional<nlohmann::json> objectOf(std::string_view payload) {
  if (payload.size() > kMaxControlBytes) return std::nullopt;
  auto parsed = json::parse(payload);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  return std::move(parsed.value());
}

// An optional "udp" port: absent is 0; present must be a number 1-65535.
std::optional<std::uint16_t> portFrom(const nlohmann::json& object) {
  const auto it = object.find("udp");
  if (it == object.end()) return std::uint16_t{0};
  if (!it->is_number_unsigned()) return std::nullopt;
  const auto port = it->get<std::uint64_t>();
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::string dump(const nlohmann::ordered_json& object) { return json::encodeCompact(object).value_or("{}"); }

void putU64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

std::uint64_t getU64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
  return v;
}

// The nonce is the 64-bit sequence number; each direction has its own key, so no nonce repeats.
void nonceFor(std::uint64_t seq, unsigned char nonce[12]) {
  std::memset(nonce, 0, 12);
  putU64(nonce + 4, seq);
}

}  // namespace

std::string encodeInvitation(const Invitation& invitation) {
  nlohmann::ordered_json object{{"id", invitation.peer.uniqueID}, {"name", invitation.peer.displayName}};
  if (invitation.datagramPort != 0) object["udp"] = invitation.datagramPort;
  return dump(object);
}

std::optional<Invitation> parseInvitation(std::string_view payload) {
  const auto object = objectOf(payload);
  if (!object) return std::nullopt;
  auto peer = peerFrom(*object);
  const auto port = portFrom(*object);
  if (!peer || !port) return std::nullopt;
  return Invitation{std::move(*peer), *port};
}

std::string encodeAcceptance(std::uint16_t datagramPort) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  if (datagramPort != 0) object["udp"] = datagramPort;
  return dump(object);
}

std::optional<std::uint16_t> parseAcceptance(std::string_view payload) {
  const auto object = objectOf(payload);
  if (!object) return std::nullopt;
  return portFrom(*object);
}

std::string encodeProbeReply(const ProbeReply& reply) {
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  for (const auto& [key, value] : reply.info) info[key] = value;
  return dump(
      nlohmann::ordered_json{{"id", reply.peer.uniqueID}, {"name", reply.peer.displayName}, {"info", info}});
}

std::optional<ProbeReply> parseProbeReply(std::string_view payload) {
  const auto object = objectOf(payload);
  if (!object) return std::nullopt;
  auto peer = peerFrom(*object);
  const auto info = json::requireObject(*object, "info");
  if (!peer || !info) return std::nullopt;
  ProbeReply reply{std::move(*peer), {}};
  for (const auto& [key, value] : info.value().items()) {
    if (!value.is_string()) return std::nullopt;
    reply.info[key] = value.get<std::string>();
  }
  return reply;
}

std::optional<DatagramHeader> parseDatagramHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kDatagramHeaderBytes + kDatagramTagBytes || bytes[0] != kDatagramMagic)
    return std::nullopt;
  return DatagramHeader{getU64(bytes.data() + 1), getU64(bytes.data() + 9)};
}

std::vector<std::uint8_t> sealDatagram(const DatagramKey& key, std::uint64_t token, std::uint64_t seq,
                                       std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out(kDatagramHeaderBytes + payload.size() + kDatagramTagBytes);
  out[0] = kDatagramMagic;
  putU64(out.data() + 1, token);
  putU64(out.data() + 9, seq);
  unsigned char nonce[12];
  nonceFor(seq, nonce);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  bool ok =
      ctx != nullptr && EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key.data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx, nullptr, &length, out.data(), static_cast<int>(kDatagramHeaderBytes)) == 1 &&
      EVP_EncryptUpdate(ctx, out.data() + kDatagramHeaderBytes, &length, payload.data(),
                        static_cast<int>(payload.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, out.data() + kDatagramHeaderBytes + length, &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kDatagramTagBytes),
                          out.data() + kDatagramHeaderBytes + payload.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) out.clear();
  return out;
}

std::optional<std::vector<std::uint8_t>> openDatagram(const DatagramKey& key,
                                                      std::span<const std::uint8_t> bytes) {
  const auto header = parseDatagramHeader(bytes);
  if (!header) return std::nullopt;
  const std::size_t size = bytes.size() - kDatagramHeaderBytes - kDatagramTagBytes;
  // One spare byte: a real pointer even for an empty payload.
  std::vector<std::uint8_t> payload(size + 1);
  unsigned char nonce[12];
  nonceFor(header->seq, nonce);
  unsigned char tag[kDatagramTagBytes];
  std::memcpy(tag, bytes.data() + kDatagramHeaderBytes + size, kDatagramTagBytes);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  bool ok =
      ctx != nullptr && EVP_DecryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx, nullptr, &length, bytes.data(), static_cast<int>(kDatagramHeaderBytes)) == 1 &&
      EVP_DecryptUpdate(ctx, payload.data(), &length, bytes.data() + kDatagramHeaderBytes,
                        static_cast<int>(size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kDatagramTagBytes), tag) == 1 &&
      EVP_DecryptFinal_ex(ctx, payload.data() + length, &length) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  payload.resize(size);
  return payload;
}

DatagramKeys splitExportedKeys(std::span<const std::uint8_t, kExportedKeyBytes> material) {
  DatagramKeys keys;
  std::memcpy(keys.clientToServer.data(), material.data(), 32);
  std::memcpy(keys.serverToClient.data(), material.data() + 32, 32);
  keys.serverToken = getU64(material.data() + 64);
  keys.clientToken = getU64(material.data() + 72);
  return keys;
}

bool ReplayWindow::accept(std::uint64_t seq) {
  if (seq == 0) return false;
  if (seq > highest_) {
    const std::uint64_t shift = seq - highest_;
    seen_ = shift >= 64 ? 0 : seen_ << shift;
    seen_ |= 1;
    highest_ = seq;
    return true;
  }
  const std::uint64_t back = highest_ - seq;
  if (back >= 64) return false;
  const std::uint64_t bit = std::uint64_t{1} << back;
  if ((seen_ & bit) != 0) return false;
  seen_ |= bit;
  return true;
}

}  // namespace platform::net::peer_frames
