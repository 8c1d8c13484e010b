#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/compression/LzfseFormat.h"

namespace platform::lzfse::detail {

struct MatchFinderParams {
  std::uint32_t minMatch;     // at least 4: candidates are found through a hash of 4 bytes
  std::uint32_t maxDistance;  // the coder's largest distance
  unsigned chainDepth;        // candidates tried per position
  std::uint32_t niceLength;   // a match this long is taken without looking further
};

// Greedy-with-lookahead LZ parse over hash chains. Every input position is entered in its
// chain; at each position the previous match distance and the chain's newest candidates are
// tried, and a match is deferred by a byte or two when the next position offers a better one.
//
// The parse reports to a sink with two calls:
//   sink.match(const uint8_t* literals, uint32_t literalCount, uint32_t matchLength, uint32_t distance)
//   sink.literals(const uint8_t* literals, uint32_t literalCount)   (the bytes after the last match)
// Positions are 32-bit, so one parse covers at most kMaxParseBytes of input.
class MatchFinder {
 public:
  static constexpr std::size_t kMaxParseBytes = std::size_t{1} << 30;

  MatchFinder(std::size_t inputSize, const MatchFinderParams& params) : params_(params) {
    const std::size_t window = std::bit_ceil(
        std::max<std::size_t>(64, std::min<std::size_t>(inputSize, std::size_t{params.maxDistance} + 1)));
    windowMask_ = static_cast<std::uint32_t>(window - 1);
    hashBits_ = std::clamp<unsigned>(static_cast<unsigned>(std::bit_width(inputSize)), 10, 17);
    head_.assign(std::size_t{1} << hashBits_, 0);
    chain_.assign(window, 0);
  }

  template <class Sink>
  void parse(std::span<const std::uint8_t> input, Sink& sink) {
    const std::uint8_t* const base = input.data();
    const std::size_t size = input.size();
    std::fill(head_.begin(), head_.end(), 0);
    // Matches are searched only where four bytes can be hashed.
    const std::size_t searchEnd = size >= 4 ? size - 3 : 0;
    std::size_t literalStart = 0;
    std::size_t pos = 0;
    std::size_t inserted = 0;  // every position below this is in the chains
    std::uint32_t repeat = 0;
    const auto insertUpTo = [&](std::size_t limit) {
      limit = std::min(limit, searchEnd);
      for (; inserted < limit; ++inserted) insert(base, inserted);
    };

    while (pos < searchEnd) {
      insertUpTo(pos);
      Match best = find(base, size, pos, repeat);
      if (best.length < params_.minMatch) {
        ++pos;
        continue;
      }
      // Look one and two bytes ahead while the match there scores better.
      while (best.length < params_.niceLength && pos + 1 < searchEnd) {
        insertUpTo(pos + 1);
        const Match next = find(base, size, pos + 1, repeat);
        if (next.length < params_.minMatch || score(next, repeat) <= score(best, repeat) + kLazyMargin) break;
        best = next;
        ++pos;
      }
      // Grow the match backwards over literals it also covers.
      std::size_t start = pos;
      while (start > literalStart && start > best.distance &&
             base[start - 1] == base[start - 1 - best.distance]) {
        --start;
        ++best.length;
      }
      sink.match(base + literalStart, static_cast<std::uint32_t>(start - literalStart), best.length,
                 best.distance);
      repeat = best.distance;
      pos = start + best.length;
      literalStart = pos;
    }
    if (literalStart < size)
      sink.literals(base + literalStart, static_cast<std::uint32_t>(size - literalStart));
  }

 private:
  struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
  };

  // A match is worth about four bits per byte it covers, less what its distance costs to code;
  // repeating the previous distance costs next to nothing.
  static constexpr int kLazyMargin = 1;
  static int score(const Match& m, std::uint32_t repeat) {
    const int distanceBits = m.distance == repeat ? 0 : std::bit_width(m.distance);
    return 4 * static_cast<int>(m.length) - distanceBits;
  }

  static std::uint32_t hash(const std::uint8_t* p, unsigned bits) {
    return (loadU32(p) * 2654435761u) >> (32 - bits);
  }

  void insert(const std::uint8_t* base, std::size_t pos) {
    std::uint32_t& head = head_[hash(base + pos, hashBits_)];
    chain_[pos & windowMask_] = head;
    head = static_cast<std::uint32_t>(pos + 1);
  }

  static std::uint32_t matchLength(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* end) {
    const std::uint8_t* const start = a;
    while (a + 8 <= end) {
      const std::uint64_t diff = loadU64(a) ^ loadU64(b);
      if (diff != 0) return static_cast<std::uint32_t>(a - start) + (std::countr_zero(diff) >> 3);
      a += 8;
      b += 8;
    }
    while (a < end && *a == *b) {
      ++a;
      ++b;
    }
    return static_cast<std::uint32_t>(a - start);
  }

  Match find(const std::uint8_t* base, std::size_t size, std::size_t pos, std::uint32_t repeat) const {
    const std::uint8_t* const p = base + pos;
    const std::uint8_t* const end = base + size;
    const std::size_t longest = size - pos;
    Match best;
    int bestScore = 0;
    if (repeat != 0 && repeat <= pos && loadU32(p) == loadU32(p - repeat)) {
      best = {matchLength(p, p - repeat, end), repeat};
      bestScore = score(best, repeat);
      if (best.length >= params_.niceLength || best.length == longest) return best;
    }
    const std::uint32_t word = loadU32(p);
    std::uint32_t candidate = head_[hash(p, hashBits_)];
    for (unsigned depth = params_.chainDepth; candidate != 0 && depth > 0; --depth) {
      const std::size_t c = candidate - 1;
      const std::size_t distance = pos - c;
      if (distance > params_.maxDistance) break;
      const std::uint8_t* const q = base + c;
      candidate = chain_[c & windowMask_];
      // Candidates only get farther, so only a longer one can beat the best so far.
      if (loadU32(q) != word || (best.length >= 4 && q[best.length] != p[best.length])) continue;
      const Match m{matchLength(p, q, end), static_cast<std::uint32_t>(distance)};
      const int s = score(m, repeat);
      if (s > bestScore) {
        best = m;
        bestScore = s;
        if (m.length >= params_.niceLength || m.length == longest) break;
      }
    }
    return best;
  }

  MatchFinderParams params_;
  std::uint32_t windowMask_;
  unsigned hashBits_;
  std::vector<std::uint32_t> head_;   // newest position + 1 per hash, 0 for none
  std::vector<std::uint32_t> chain_;  // the previous position + 1 with the same hash
};

}  // namespace platform::lzfse::detail
