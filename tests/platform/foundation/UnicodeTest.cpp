/*
 * Checks UTF-8 handling against results worked out by hand: splitting and cutting by
 * user-perceived characters, canonical equivalence, case mapping, character classes, repair of
 * ill-formed bytes, encoding and trimming. Several tests walk a local table, one row per input,
 * and stream the input into the failure message so that a failing row can be found. Text goes in
 * as UTF-8 bytes, while the character classes take one code point at a time. The tests share no
 * state, so they may run in any order.
 */
#include "platform/foundation/Unicode.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace unicode = platform::unicode;

// One input with its expected number of clusters and the text expected from a cut after two of
// them. Where the input has two clusters or fewer, firstTwo equals the whole text.
struct GraphemeCase {
  const char* text;
  std::size_t count;
  const char* firstTwo;
};

TEST(Unicode, GraphemeClustersCountAndCut) {
  // A hex escape in a C++ literal takes every hex digit that follows. "\x81a" would therefore read
  // as one oversized escape, which is why such literals are split in two before a letter from a to
  // f.
  const GraphemeCase cases[] = {
      {"", 0, ""},
      {"abc", 3, "ab"},
      {"e\xCC\x81"
       "a",
       2,
       "e\xCC\x81"
       "a"},  // e + combining acute is one character
      {"\xF0\x9F\x87\xAE\xF0\x9F\x87\xB3!", 2,
       "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB3!"},  // flag (two regional indicators)
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"
       "x",
       2,
       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"
       "x"},                  // ZWJ sequence
      {"\r\nz", 2, "\r\nz"},  // CR LF is one character
      {"नमस्ते", 3, "नम"},      // Devanagari: न, म, स्ते
      {"ñandú", 5, "ña"},
  };
  for (const GraphemeCase& c : cases) {
    EXPECT_EQ(unicode::graphemeCount(c.text), c.count) << c.text;
    EXPECT_EQ(unicode::graphemePrefix(c.text, 2), c.firstTwo) << c.text;
  }
  // The limits of the cut: a count of zero gives empty text, and a count beyond the end gives the
  // whole text and no error.
  EXPECT_EQ(unicode::graphemePrefix("abc", 0), "");
  EXPECT_EQ(unicode::graphemePrefix("abc", 99), "abc");
  const auto clusters = unicode::graphemeClusters(
      "a\xCC\x88"
      "b");
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_EQ(clusters[0], "a\xCC\x88");
  EXPECT_EQ(clusters[1], "b");
}

TEST(Unicode, CallsignCutToSixteenCharacters) {
  // Sixteen characters of several bytes each stay whole; the seventeenth goes.
  std::string callsign;
  for (int i = 0; i < 17; ++i) callsign += "\xC3\xA9";  // é
  // The limit counts characters, not bytes. The input has 17 characters in 34 bytes; keeping 16
  // leaves 32 bytes, and a cut by bytes at 16 would have kept only eight.
  const std::string cut = unicode::graphemePrefix(callsign, 16);
  EXPECT_EQ(unicode::graphemeCount(cut), 16u);
  EXPECT_EQ(cut.size(), 32u);
}

TEST(Unicode, CanonicalEquivalence) {
  EXPECT_TRUE(unicode::nfcEqual("caf\xC3\xA9", "cafe\xCC\x81"));
  EXPECT_TRUE(unicode::nfcEqual("\xE1\xB9\xA9", "s\xCC\xA3\xCC\x87"));  // ṩ: dot below and dot above in order
  // Normalization sorts combining marks by their combining class before it composes them. Dot
  // below has a lower class than dot above, so both spellings end up as the same single code
  // point.
  EXPECT_TRUE(unicode::nfcEqual("\xE1\xB9\xA9", "s\xCC\x87\xCC\xA3"));  // and in the other order
  EXPECT_FALSE(unicode::nfcEqual("cafe", "caf\xC3\xA9"));
  EXPECT_FALSE(unicode::nfcEqual("\xEF\xAC\x81", "fi"));  // the ligature is only compatibility-equivalent
  // Composition shortens the text here: e plus a two-byte accent, three bytes, becomes the
  // two-byte é.
  EXPECT_EQ(unicode::toNfc("cafe\xCC\x81"), "caf\xC3\xA9");
}

// Full mapping works on whole strings, because a result can differ in length from its input and
// can depend on the neighbouring letters. The capital sigma shows the second point: at the start
// of the word it lowers to σ (CF 83), at the end to ς (CF 82).
TEST(Unicode, FullCaseMapping) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  };
  const Case cases[] = {
      {"stra\xC3\x9F"
       "e",
       "STRASSE",
       "stra\xC3\x9F"
       "e"},  // ß upper-cases to SS
      {"Hello", "HELLO", "hello"},
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
      {"\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
      {"istanbul", "ISTANBUL", "istanbul"},    // no Turkish dotted I
      {"\xEF\xAC\x81", "FI", "\xEF\xAC\x81"},  // ﬁ ligature
      {"room-7a", "ROOM-7A", "room-7a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode::uppercased(c.text), c.upper) << c.text;
    EXPECT_EQ(unicode::lowercased(c.text), c.lower) << c.text;
  }
}

TEST(Unicode, CharacterProperties) {
  struct Case {
    // The code point under test; the flags after it follow the order of the checks in the loop,
    // and each is compared for every row. Newlines count as whitespace too, and a letter without
    // case, such as 中, is neither upper nor lower.
    char32_t c;
    bool letter, number, whitespace, newline, upper, lower, punctuation;
  };
  const Case cases[] = {
      {U'a', true, false, false, false, false, true, false},
      {U'Z', true, false, false, false, true, false, false},
      {U'\u00E9', true, false, false, false, false, true, false},   // é
      {U'\u0928', true, false, false, false, false, false, false},  // न Devanagari
      {U'\u4E2D', true, false, false, false, false, false, false},  // 中
      {U'7', false, true, false, false, false, false, false},
      {U'\u0967', false, true, false, false, false, false, false},  // Devanagari one
      {U'\u00BD', false, true, false, false, false, false, false},  // ½
      {U' ', false, false, true, false, false, false, false},
      {U'\u00A0', false, false, true, false, false, false, false},  // no-break space
      {U'\u3000', false, false, true, false, false, false, false},  // ideographic space
      {U'\n', false, false, true, true, false, false, false},
      {U'\u2028', false, false, true, true, false, false, false},  // line separator
      {U'_', false, false, false, false, false, false, true},
      {U'-', false, false, false, false, false, false, true},
      {U'\u00BF', false, false, false, false, false, false, true},       // ¿
      {U'\U0001F600', false, false, false, false, false, false, false},  // emoji
  };
  for (const Case& c : cases) {
    // Cast to an integer so that std::hex prints the code point as a number in the failure
    // message.
    const auto cp = static_cast<unsigned>(c.c);
    EXPECT_EQ(unicode::isLetter(c.c), c.letter) << std::hex << cp;
    EXPECT_EQ(unicode::isNumber(c.c), c.number) << std::hex << cp;
    EXPECT_EQ(unicode::isWhitespace(c.c), c.whitespace) << std::hex << cp;
    EXPECT_EQ(unicode::isNewline(c.c), c.newline) << std::hex << cp;
    EXPECT_EQ(unicode::isUppercase(c.c), c.upper) << std::hex << cp;
    EXPECT_EQ(unicode::isLowercase(c.c), c.lower) << std::hex << cp;
    EXPECT_EQ(unicode::isPunctuation(c.c), c.punctuation) << std::hex << cp;
  }
  // Decimal digits are narrower than numbers: the table has both Devanagari one and ½ as numbers,
  // but only the first can stand as a digit in a decimal numeral.
  EXPECT_TRUE(unicode::isDecimalDigit(U'\u0967'));
  EXPECT_FALSE(unicode::isDecimalDigit(U'\u00BD'));
  // Alphanumerics are letters, marks and numbers; a combining mark counts, punctuation does not.
  for (const char32_t c : {U'a', U'\u0928', U'\u093F', U'\u0301', U'7', U'\u00BD'}) {
    EXPECT_TRUE(unicode::isAlphanumeric(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (const char32_t c : {U' ', U'_', U'%', U'=', U'\U0001F600'}) {
    EXPECT_FALSE(unicode::isAlphanumeric(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Unicode, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::string repaired;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // One replacement stands for the longest run of bytes that could still begin a valid sequence.
  // E2 82 is such a run and gives one. ED may not be followed by A0, so in the surrogate row ED,
  // A0 and 80 are each replaced separately, giving three.
  const Case cases[] = {
      {"ok", "ok"},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xC3", fffd},      // truncated two-byte sequence
      {"\xE2\x82", fffd},  // truncated three-byte sequence: one replacement
      {"\xE2\x82"
       "A",
       fffd + "A"},
      {"\xED\xA0\x80", fffd + fffd + fffd},             // an encoded surrogate
      {"\xC0\xAF", fffd + fffd},                        // overlong
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xF0\x9F\x98", fffd},                           // an emoji cut after three of its four bytes
  };
  for (const Case& c : cases) {
    // A text is valid exactly when repairing it changes nothing, so the expected validity is
    // derived from the row and needs no column of its own.
    EXPECT_EQ(unicode::isValidUtf8(c.bytes), c.bytes == c.repaired);
    EXPECT_EQ(unicode::repairUtf8(c.bytes), c.repaired);
  }
  // Sixteen bytes of a name of three-byte characters end inside the sixth one.
  const std::string name = "\xE2\x9C\xA6\xE2\x9C\xA6\xE2\x9C\xA6\xE2\x9C\xA6\xE2\x9C\xA6\xE2\x9C\xA6";
  // Five characters take 15 bytes, so byte 16 is the lone lead byte of the sixth and turns into
  // one replacement.
  EXPECT_EQ(unicode::repairUtf8(name.substr(0, 16)), name.substr(0, 15) + fffd);
  // Helpers accept ill-formed input without over-reading.
  EXPECT_EQ(unicode::graphemeCount("\xE2\x82"), 1u);
  EXPECT_EQ(unicode::uppercased("a\xFF"), "A" + fffd);
}

TEST(Unicode, CodePointsAndEncoding) {
  EXPECT_EQ(unicode::codePoints("a\xC3\xA9\xF0\x9F\x98\x80"),
            (std::vector<char32_t>{U'a', U'\u00E9', U'\U0001F600'}));
  std::string out;
  // The last two values are a surrogate and a number above U+10FFFF. Neither may be written as a
  // character literal, hence the braces. Each is appended as EF BF BD, so the output keeps one
  // character per input.
  for (char32_t c : {U'a', U'\u00E9', U'\u0928', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}}) {
    unicode::appendUtf8(out, c);
  }
  EXPECT_EQ(out, "a\xC3\xA9\xE0\xA4\xA8\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Unicode, TrimmingWhitespace) {
  // Trimming uses the Unicode whitespace set, so the three-byte ideographic space goes as well as
  // tabs and line ends. Spaces between words stay, and text made of nothing but whitespace becomes
  // empty.
  EXPECT_EQ(unicode::trimmingWhitespace(" \t\n Gloamhold \u3000\r\n"), "Gloamhold");
  EXPECT_EQ(unicode::trimmingWhitespace("  a b  "), "a b");
  EXPECT_EQ(unicode::trimmingWhitespace(" \u00A0 "), "");
  EXPECT_EQ(unicode::trimmingWhitespace(""), "");
}

}  // namespace
