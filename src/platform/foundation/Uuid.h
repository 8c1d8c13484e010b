#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A 128-bit universally unique identifier.
class Uuid {
 public:
  // The nil UUID (all zero).
  Uuid() = default;
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A fresh random (version 4, RFC 4122 variant) UUID from the kernel's random source.
  static Uuid random();
  // Reads the 36-character form "8-4-4-4-12" in either case; nullopt for anything else.
  static std::optional<Uuid> parse(std::string_view text);

  // The 36-character form with upper-case hexadecimal digits,
  // e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
  std::string uuidString() const;

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  int version() const { return bytes_[6] >> 4; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace platform

template <>
struct std::hash<platform::Uuid> {
  std::size_t operator()(const platform::Uuid& uuid) const noexcept {
    std::size_t h = 0;
    for (std::uint8_t byte : uuid.bytes()) h = h * 131 + byte;
    return h;
  }
};
