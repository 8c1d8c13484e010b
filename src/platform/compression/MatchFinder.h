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
  std::uint32_t minMatch;     // 3 or 4
  std::uint32_t maxDistance;  // the coder's largest distance
  std::uint32_t niceLength;   // a match this long is taken without looking further
};

// Lazy LZ parse over a hash table of recent positions. Every input position is entered in the
// bucket of its first four bytes; at each position the previous match distance and the bucket's
// entries are tried, and a match is put off by a byte while the next position offers a better
// one. Buckets are chosen by the first minMatch bytes.
//
// The parse reports to a sink with two calls:
//   sink.match(const uint8_t* literals, uint32_t literalCount, uint32_t matchLength, uint32_t distance)
//   sink.literals(const uint8_t* literals, uint32_t literalCount)   (the bytes after the last match)
// Positions are 32-bit, so one parse covers at most kMaxParseBytes of input.
class MatchFinder {
 public:
  static constexpr std::size_t kMaxParseBytes = std::size_t{1} << 30;

  MatchFinder(std::size_t inputSize, const MatchFinderParams& params)
      : params_(params), wordMask_(params.minMatch >= 4 ? 0xFFFFFFFFu : 0xFFFFFFu) {
    // About one bucket per four input bytes, within bounds that keep the table in cache.
    hashBits_ = static_cast<unsigned>(std::clamp<int>(std::bit_width(inputSize) - 2, 8, kMaxHashBits));
    buckets_.resize(std::size_t{1} << hashBits_);
  }

  template <class Sink>
  void parse(std::span<const std::uint8_t> input, Sink& sink) {
    const std::uint8_t* const base = input.data();
    const std::size_t size = input.size();
    std::fill(buckets_.begin(), buckets_.end(), Bucket{});
    // Matches are searched only where four bytes can be hashed.
    const std::size_t searchEnd = size >= 4 ? size - 3 : 0;
    std::size_t literalStart = 0;
    std::size_t pos = 0;
    std::size_t inserted = 0;  // every position below this is in the table
    std::uint32_t repeat = 0;
    const auto insertUpTo = [&](std::size_t limit) {
      limit = std::min(limit, searchEnd);
      for (; inserted < limit; ++inserted) {
        // The buckets are visited in input order, so fetch the ones a few positions on early.
        if (inserted + kPrefetchDistance < searchEnd) {
          __builtin_prefetch(&buckets_[hash(wordAt(base + inserted + kPrefetchDistance))]);
        }
        insert(base, inserted);
      }
    };

    while (pos < searchEnd) {
      insertUpTo(pos);
      Match best = find(base, size, pos, repeat);
      if (best.length < params_.minMatch) {
        ++pos;
        continue;
      }
      // Move on a byte at a time while the match starting there scores better.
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

  std::uint32_t wordAt(const std::uint8_t* p) const { return loadU32(p) & wordMask_; }
  std::uint32_t hash(std::uint32_t word) const { return (word * 2654435761u) >> (32 - hashBits_); }

  void insert(const std::uint8_t* base, std::size_t pos) {
    const std::uint32_t word = wordAt(base + pos);
    Bucket& b = buckets_[hash(word)];
    for (unsigned i = kWays - 1; i > 0; --i) {
      b.position[i] = b.position[i - 1];
      b.word[i] = b.word[i - 1];
    }
    b.position[0] = static_cast<std::uint32_t>(pos + 1);
    b.word[0] = word;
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
    if (repeat != 0 && repeat <= pos && wordAt(p) == wordAt(p - repeat)) {
      best = {matchLength(p, p - repeat, end), repeat};
      bestScore = score(best, repeat);
      if (best.length >= params_.niceLength || best.length == longest) return best;
    }
    const std::uint32_t word = wordAt(p);
    const Bucket& b = buckets_[hash(word)];
    for (unsigned i = 0; i < kWays && b.position[i] != 0; ++i) {
      const std::size_t c = b.position[i] - 1;
      const std::size_t distance = pos - c;
      if (distance > params_.maxDistance) break;
      // Entries only get older, so only a longer match can beat the best so far.
      const std::uint8_t* const q = base + c;
      if (b.word[i] != word || (best.length != 0 && q[best.length] != p[best.length])) continue;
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

  // Each bucket keeps the newest positions (+ 1, 0 for none) whose first four bytes hash
  // alike, newest first, with those bytes, so most candidates are refused without touching the
  // input.
  static constexpr unsigned kWays = 4;
  static constexpr std::size_t kPrefetchDistance = 8;
  static constexpr int kMaxHashBits = 15;
  struct Bucket {
    std::uint32_t position[kWays] = {};
    std::uint32_t word[kWays] = {};
  };

  MatchFinderParams params_;
  std::uint32_t wordMask_;  // the bytes that pick a bucket
  unsigned hashBits_;
  std::vector<Bucket> buckets_;
};

}  // namespace platform::lzfse::detail
