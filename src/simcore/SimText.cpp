/*
 * Decides whether two UTF-8 texts are canonically equivalent. decodeNext turns bytes into scalars,
 * appendDecomposed expands each one, and canonicalDecomposition puts the combining marks in order,
 * so that simTextEqual only has to compare two sequences. The included tables are searched by
 * bisection and must therefore stay sorted by code point.
 */
#include "simcore/SimText.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// Both ends are inclusive. Ranges must be ascending and must not overlap, because the lookup tests
// a single candidate.
struct CombiningRange {
  char32_t first;
  char32_t last;
  std::uint8_t combiningClass;
};

// Refers to a slice of kDecompositionData. The slice is copied without another lookup, so it must
// already be fully expanded.
struct Decomposition {
  char32_t codePoint;
  std::uint16_t offset;
  std::uint8_t length;
};

#include "simcore/SimUnicodeTables.inc"

// Invalid UTF-8 bytes become values above the Unicode range, one per byte value, so two
// texts with different invalid bytes never compare equal.
constexpr char32_t kInvalidByteBase = 0x110000;

constexpr char32_t kHangulFirst = 0xAC00;
constexpr char32_t kHangulLast = 0xD7A3;
constexpr char32_t kHangulLeadFirst = 0x1100;
constexpr char32_t kHangulVowelFirst = 0x1161;
// One below the first trailing consonant: trail index 0 means the syllable has none, and the count
// of 28 includes that case.
constexpr char32_t kHangulTrailFirst = 0x11A7;
constexpr char32_t kHangulVowelCount = 21;
constexpr char32_t kHangulTrailCount = 28;

// Decodes one scalar at text[i] and advances i; a malformed sequence yields one invalid byte.
char32_t decodeNext(std::string_view text, std::size_t& i) {
  const auto byteAt = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byteAt(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // Leads 0x80 to 0xC1 and 0xF5 to 0xFF match no branch, keep length 0 and are reported as invalid
  // below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    minimum = 0x10000;
  }
  if (length == 0 || text.size() - i < length) {
    ++i;
    return kInvalidByteBase + lead;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t continuation = byteAt(i + k);
    if ((continuation & 0xC0u) != 0x80u) {
      // Only the lead is consumed, so the byte that broke the sequence is decoded afresh and may
      // start a valid character.
      ++i;
      return kInvalidByteBase + lead;
    }
    value = (value << 6) | (continuation & 0x3Fu);
  }
  // Rejects overlong forms, surrogates and values past the Unicode range. For example, E0 80 80
  // yields 0, below the three-byte minimum of 0x800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return kInvalidByteBase + lead;
  }
  i += length;
  return value;
}

// The search finds the first range starting after cp, so only the range before it can contain cp.
// Anything outside the ranges has class 0.
std::uint8_t combiningClass(char32_t cp) {
  const auto* end = std::end(kCombiningRanges);
  const auto* it = std::upper_bound(std::begin(kCombiningRanges), end, cp,
                                    [](char32_t value, const CombiningRange& r) { return value < r.first; });
  if (it == std::begin(kCombiningRanges)) return 0;
  --it;
  return cp <= it->last ? it->combiningClass : 0;
}

// Hangul syllables are split by arithmetic instead of the table. U+AC01 has index 1, giving lead
// 0x1100, vowel 0x1161 and trail 0x11A8.
void appendDecomposed(char32_t cp, std::vector<char32_t>& out) {
  if (cp >= kHangulFirst && cp <= kHangulLast) {
    const char32_t index = cp - kHangulFirst;
    const char32_t perLead = kHangulVowelCount * kHangulTrailCount;
    out.push_back(kHangulLeadFirst + index / perLead);
    out.push_back(kHangulVowelFirst + (index % perLead) / kHangulTrailCount);
    if (index % kHangulTrailCount != 0) out.push_back(kHangulTrailFirst + index % kHangulTrailCount);
    return;
  }
  const auto* end = std::end(kDecompositions);
  const auto* it =
      std::lower_bound(std::begin(kDecompositions), end, cp,
                       [](const Decomposition& d, char32_t value) { return d.codePoint < value; });
  if (it != end && it->codePoint == cp) {
    out.insert(out.end(), kDecompositionData + it->offset, kDecompositionData + it->offset + it->length);
  } else {
    out.push_back(cp);
  }
}

// The canonical decomposition with combining marks in canonical order; two texts are
// canonically equivalent exactly when these sequences are equal.
std::vector<char32_t> canonicalDecomposition(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) appendDecomposed(decodeNext(text, i), out);
  for (std::size_t start = 0; start < out.size();) {
    if (combiningClass(out[start]) == 0) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < out.size() && combiningClass(out[end]) != 0) ++end;
    // Only runs between class 0 characters are sorted, so no mark moves to another base. The sort
    // must be stable because the order of marks of equal class is significant.
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(start),
                     out.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
    start = end;
  }
  return out;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
}

}  // namespace

bool simTextEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // ASCII has no decompositions and no combining marks, so differing ASCII bytes differ as text.
  if (isAscii(a) && isAscii(b)) return false;
  return canonicalDecomposition(a) == canonicalDecomposition(b);
}
