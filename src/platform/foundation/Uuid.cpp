/*
 * Creates random UUIDs, parses their 36-character text and writes it back. All three work on the
 * same 16 bytes in text order, so a parsed value prints with the same digits, though in upper
 * case.
 */
#include "platform/foundation/Uuid.h"

#include <cerrno>

#include <sys/random.h>

#include "platform/foundation/Verify.h"

namespace platform {
namespace {

void fillRandom(std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::getrandom(out, size, 0);
    // A signal may interrupt the call before any bytes arrive; it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    // Without the kernel's random source no identifier can be trusted to be unique.
    GLOAM_VERIFY(got >= 0, "getrandom failed; cannot make a random UUID");
    // getrandom may deliver fewer bytes than asked, so the loop continues with the rest.
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

Uuid Uuid::random() {
  std::array<std::uint8_t, 16> bytes{};
  fillRandom(bytes.data(), bytes.size());
  // Sets the version nibble to 4, and the next line sets the top two bits of byte 8 to binary 10,
  // the standard variant. The other 122 bits stay random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int v = hexValue(text[i]);
    if (v < 0) return std::nullopt;
    // Even nibbles fill the high half and odd ones the low half: "3f" gives 0x30, then 0x3f.
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
    ++nibble;
  }
  return Uuid(bytes);
}

std::string Uuid::uuidString() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, matching
    // isDashPosition.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes_[i] >> 4]);
    out.push_back(kDigits[bytes_[i] & 0x0f]);
  }
  return out;
}

}  // namespace platform
