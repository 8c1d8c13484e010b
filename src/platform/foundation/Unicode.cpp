/*
 * Decodes, repairs, segments, normalizes and classifies UTF-8 text. decodeAt is the base for
 * validation, repair, code points and trimming, while case mapping and NFC first pass their input
 * through wellFormed and then call ICU. The grapheme functions share clusterBoundaries, which
 * works in byte offsets and reuses one break iterator per thread. When ICU reports an error, these
 * functions return a simpler result instead of failing.
 */
#include "platform/foundation/Unicode.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace platform::unicode {
namespace {

// length is at least 1 even for an ill-formed sequence, so loops that advance by it always end.
// valid tells a real U+FFFD in the text from one standing in for bad bytes.
struct Decoded {
  char32_t codePoint;
  std::size_t length;
  bool valid;
};

// Decodes the sequence at `i`. An ill-formed sequence yields U+FFFD and the length of its maximal
// subpart (at least one byte), as Unicode recommends and as ICU and most decoders do.
Decoded decodeAt(std::string_view text, std::size_t i) {
  // The caller must ensure i < text.size(). The cast matters because char may be signed, which
  // would break the range tests below.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
  const std::uint8_t b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  char32_t value = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
    // The second byte's range is narrowed here to reject overlong forms below U+0800; on the next
    // line, to reject the surrogates from U+D800 to U+DFFF.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
    // Likewise, this rejects overlong forms below U+10000, and the next line rejects values above
    // U+10FFFF.
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    // Text cut off mid-sequence: E2 82 at the end gives one replacement of length 2.
    if (i + k >= text.size()) return {kReplacementCharacter, k, false};
    const std::uint8_t b = byte(k);
    const std::uint8_t lo = k == 1 ? low : 0x80;
    const std::uint8_t hi = k == 1 ? high : 0xBF;
    // The offending byte is not consumed, so it is decoded afresh: E2 41 gives a replacement of
    // length 1 and then "A".
    if (b < lo || b > hi) return {kReplacementCharacter, k, false};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    value = (value << 6) | (b & 0x3F);
  }
  return {value, length, true};
}

// ICU wants well-formed input for its UTF-8 entry points; repair only when needed.
std::string wellFormed(std::string_view text) {
  return isValidUtf8(text) ? std::string(text) : repairUtf8(text);
}

// Boundaries (byte offsets, first 0, last text.size()) of the grapheme clusters, stopping after
// `limit` clusters.
std::vector<std::size_t> clusterBoundaries(std::string_view text, std::size_t limit) {
  // The list starts with one entry, so n clusters give n + 1 boundaries, and testing size() <=
  // limit allows exactly limit clusters.
  std::vector<std::size_t> boundaries{0};
  if (text.empty()) return boundaries;
  // Creating a break iterator loads its rules; keep one per thread.
  thread_local std::unique_ptr<icu::BreakIterator> iterator;
  UErrorCode status = U_ZERO_ERROR;
  if (!iterator) {
    iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
      // Leaves the pointer empty, so the next call on this thread tries to create the iterator
      // again.
      iterator.reset();
      // Without ICU's rules, fall back to code points, which is right for most text.
      std::size_t i = 0;
      while (i < text.size() && boundaries.size() <= limit) {
        i += decodeAt(text, i).length;
        boundaries.push_back(i);
      }
      return boundaries;
    }
  }
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  // If ICU cannot open or attach the text, the whole of it counts as a single cluster.
  if (U_FAILURE(status)) return {0, text.size()};
  iterator->setText(utext, status);
  if (U_SUCCESS(status)) {
    iterator->first();
    // Over a UTF-8 UText the iterator reports byte offsets, so they can be used directly to cut
    // the string.
    for (int32_t next = iterator->next(); next != icu::BreakIterator::DONE && boundaries.size() <= limit;
         next = iterator->next()) {
      boundaries.push_back(static_cast<std::size_t>(next));
    }
  }
  // Detach the iterator from the UText before closing it.
  static const char kEmpty[] = "";
  // A separate status keeps the outcome of the segmentation for the test below. The iterator
  // outlives this call, but the caller's text may not, so it must not stay attached.
  UErrorCode resetStatus = U_ZERO_ERROR;
  UText* empty = utext_openUTF8(nullptr, kEmpty, 0, &resetStatus);
  iterator->setText(empty, resetStatus);
  utext_close(utext);
  utext_close(empty);
  if (U_FAILURE(status)) return {0, text.size()};
  return boundaries;
}

std::string caseMapped(std::string_view text, bool upper) {
  const std::string input = wellFormed(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(input.size()));
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece piece(input.data(), static_cast<int32_t>(input.size()));
  // The empty locale is the root: no Turkish or Lithuanian special cases.
  if (upper) {
    icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
  }
  // A failed mapping returns the repaired text with its case unchanged.
  if (U_FAILURE(status)) return input;
  return out;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string repairUtf8(std::string_view text) {
  std::string out;
  // Only an estimate: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    if (d.valid) {
      out.append(text.substr(i, d.length));
    } else {
      appendUtf8(out, kReplacementCharacter);
    }
    i += d.length;
  }
  return out;
}

std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    out.push_back(d.codePoint);
    i += d.length;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  // Replaced before encoding, so the branches below only meet values that UTF-8 can represent.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: the top bits give 0xC0 | 3, the low six 0x80 | 0x29.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // U+1F600 becomes F0 9F 98 80, with three bits in the lead byte and six in each that follows.
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t graphemeCount(std::string_view text) {
  // The limit is larger than any text can reach, so all clusters are found; empty text has the
  // single boundary 0 and counts 0.
  return clusterBoundaries(text, static_cast<std::size_t>(-1) - 1).size() - 1;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
  if (count == 0) return {};
  const auto boundaries = clusterBoundaries(text, count);
  // The last boundary is the end of the last cluster wanted, or of the text when it has fewer.
  return std::string(text.substr(0, boundaries.back()));
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
  const auto boundaries = clusterBoundaries(text, static_cast<std::size_t>(-1) - 1);
  std::vector<std::string_view> clusters;
  // Each pair of neighbouring boundaries encloses one cluster, so the views cover the text without
  // gaps. They are valid only as long as the caller's text.
  for (std::size_t i = 1; i < boundaries.size(); ++i) {
    clusters.push_back(text.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
  }
  return clusters;
}

std::string toNfc(std::string_view text) {
  const std::string input = wellFormed(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return input;
  const icu::StringPiece piece(input.data(), static_cast<int32_t>(input.size()));
  // Text already in NFC is returned without building a second string.
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return input;
  // ICU functions do nothing when handed a failed status, so it is cleared before normalizing.
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(input.size()));
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return input;
  return out;
}

// Identical bytes skip normalization. Otherwise both sides are repaired first, so an ill-formed
// sequence equals a real U+FFFD.
bool nfcEqual(std::string_view a, std::string_view b) { return a == b || toNfc(a) == toNfc(b); }

std::string uppercased(std::string_view text) { return caseMapped(text, true); }

std::string lowercased(std::string_view text) { return caseMapped(text, false); }

bool isLetter(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool isNumber(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isDecimalDigit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }
bool isWhitespace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isUppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool isLowercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }
bool isPunctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)); }
bool isAlphanumeric(char32_t c) {
  // U_MASK turns the character's general category into a single bit, which is tested against the
  // letter, mark and number groups together.
  const std::uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
  return (U_MASK(u_charType(static_cast<UChar32>(c))) & mask) != 0;
}

std::string trimmingWhitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decodeAt(text, begin);
    // An ill-formed sequence counts as content: it stops the trimming, and its bytes are kept
    // unrepaired.
    if (!d.valid || !isWhitespace(d.codePoint)) break;
    begin += d.length;
  }
  // Walk forward to find the end of the last non-white-space code point.
  std::size_t end = begin;
  // " a b " has begin 1 and end 4, giving "a b". Text of white space only leaves end equal to
  // begin and gives an empty string.
  for (std::size_t i = begin; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    i += d.length;
    if (!d.valid || !isWhitespace(d.codePoint)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace platform::unicode
