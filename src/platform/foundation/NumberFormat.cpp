/*
 * Converts numbers to and from text with std::to_chars and std::from_chars, which ignore the C
 * locale. The formatters write into a local buffer and copy out just the range that was filled.
 * The parsers accept a text only when the conversion succeeds and consumes it to the end.
 */
#include "platform/foundation/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace platform {

std::string formatFixed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  // The sign comes from signbit because a NaN compares false with everything, so `value < 0` could
  // not see it.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest double has 309 integer digits; add sign, point and the requested decimals.
  std::vector<char> buffer(static_cast<std::size_t>(decimals) + 320);
  // Rounding works on the stored binary value: 2.675 with 2 decimals gives "2.67", as the nearest
  // double lies just below 2.675.
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return {};
  return std::string(buffer.data(), end);
}

std::string formatDecimalInt(std::int64_t value) {
  // The longest result, "-9223372036854775808", has 20 characters, so the conversion cannot run
  // out of room and ec needs no check.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return std::string(buffer, end);
}

std::string formatDecimalUInt(std::uint64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return std::string(buffer, end);
}

std::string formatShortest(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return std::string(buffer, end);
}

std::optional<double> parseDouble(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12x" stops at the x and fails the end test; "1e999" is consumed whole but reports out of
  // range through ec.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace platform
