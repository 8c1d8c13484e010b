#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Unicode text helpers on UTF-8 strings, backed by ICU. "Character" here means a user-perceived
// character: an extended grapheme cluster (UAX #29). Text that is not valid UTF-8 is read with each
// ill-formed sequence standing for one U+FFFD (the maximal-subpart rule), so no input is refused.
// All functions are safe to call from any thread.
namespace platform::unicode {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

bool isValidUtf8(std::string_view text);
// The text with every ill-formed sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view text);
// The code points of the text (ill-formed sequences as U+FFFD).
std::vector<char32_t> codePoints(std::string_view text);
// Appends one code point as UTF-8; surrogates and values above U+10FFFF append U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

// Number of extended grapheme clusters ("é" written as e + U+0301 is one; so is a flag).
std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters (all of the text when it has fewer), cut at a boundary.
std::string graphemePrefix(std::string_view text, std::size_t count);
// The clusters, each a view into `text`.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// Canonical composition (NFC).
std::string toNfc(std::string_view text);
// True when the two texts are canonically equivalent ("é" precomposed equals e + U+0301).
bool nfcEqual(std::string_view a, std::string_view b);

// Full case mapping, independent of any locale: "ß" upper-cases to "SS", a final sigma lower-cases
// to "ς", and the length may change.
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

// Character properties of one code point.
bool isLetter(char32_t c);  // the Alphabetic property (letters, including marks that act as letters)
bool isNumber(char32_t c);  // any numeric type: decimal digits, other digits, numerals such as "½" or "Ⅻ"
bool isDecimalDigit(char32_t c);  // general category Nd
bool isWhitespace(char32_t c);    // the White_Space property (spaces, tabs and line breaks)
bool isNewline(char32_t c);       // U+000A-U+000D, U+0085, U+2028, U+2029
bool isUppercase(char32_t c);     // the Uppercase property
bool isLowercase(char32_t c);     // the Lowercase property
bool isPunctuation(char32_t c);   // general categories P*
bool isAlphanumeric(char32_t c);  // general categories L*, M* and N* (Foundation's alphanumerics)

// The text without White_Space code points at either end.
std::string trimmingWhitespace(std::string_view text);

}  // namespace platform::unicode
