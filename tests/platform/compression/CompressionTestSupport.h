/*
 * Supplies input for compression tests: stored vector files, random bytes that hardly compress,
 * and prose-like text with many repeats. Both generators start a fresh Random from the caller's
 * seed, so the same size and seed give the same bytes.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/compression/Lzfse.h"
#include "platform/foundation/Files.h"

namespace compression_test {

inline std::filesystem::path vectorDir() { return std::filesystem::path(GLOAM_TESTDATA_DIR) / "lzfse"; }

// The bytes of one vector file, or nothing when the vector folder is not present.
inline std::optional<std::vector<std::uint8_t>> readVector(const std::string& name) {
  // Reads at most 64 MiB; any failed read, not only a missing folder, comes back as nothing.
  auto bytes = platform::readFile(vectorDir() / name, 64u << 20);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

// Deterministic pseudo-random bytes (xorshift), so failures reproduce.
class Random {
 public:
  // Xorshift can never leave a state of zero, so the + 1 keeps seed 0 from starting there.
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // n must not be 0, as it is the divisor.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

 private:
  std::uint64_t state_;
};

inline std::vector<std::uint8_t> randomBytes(std::size_t size, std::uint64_t seed) {
  Random r(seed);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(r.next() >> 24);
  return out;
}

// Sentences drawn from a small vocabulary with a skewed word choice, like prose.
inline std::vector<std::uint8_t> proseBytes(std::size_t size, std::uint64_t seed) {
  static const char* const kWords[] = {
      "the",    "of",     "and",   "a",       "to",      "in",       "is",     "dungeon", "torch",   "stone",
      "dragon", "gold",   "party", "rolled",  "silence", "corridor", "beyond", "lantern", "whisper", "iron",
      "door",   "shadow", "keep",  "ancient", "map",     "dice",     "wizard", "crossed", "quietly", "north"};
  Random r(seed);
  std::string text;
  bool capital = true;
  while (text.size() < size) {
    // Two draws of at most 29 give at most 29 * 29 / 30 = 28, which stays inside the table; 10 and
    // 12 give 4.
    const std::uint32_t pick = r.below(30) * r.below(30) / 30;  // favours the first words
    std::string word = kWords[pick];
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    text += word;
    capital = false;
    const std::uint32_t mark = r.below(20);
    if (mark == 0) {
      text += ".\n";
      capital = true;
    } else if (mark == 1) {
      text += ", ";
    } else {
      text += ' ';
    }
  }
  // The loop can overshoot by part of a word or mark, so the text is cut to the exact size.
  text.resize(size);
  return {text.begin(), text.end()};
}

}  // namespace compression_test
