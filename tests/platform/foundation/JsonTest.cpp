/*
 * Checks the JSON layer from both ends: values encoded to text, and text parsed and then read
 * field by field through the require functions. Encoders return an empty optional when a value has
 * no faithful JSON text, while the parser and field readers return a result whose error carries
 * the domain "json" and a code. The tables pair raw input with the exact code expected, because
 * callers can act on the difference between a missing key, a wrong kind and a number out of range.
 */
#include "platform/foundation/Json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::json::ErrorCode;

TEST(JsonEncode, CompactKeepsInsertionOrder) {
  // ordered_json keeps keys as inserted, while plain json keeps them sorted, so the choice of type
  // decides the order in the text.
  ordered_json value;
  value["zeta"] = 1;
  value["alpha"] = ordered_json::array({true, nullptr, "x"});
  value["mid"] = 2.5;
  EXPECT_EQ(platform::json::encodeCompact(value), R"({"zeta":1,"alpha":[true,null,"x"],"mid":2.5})");
}

TEST(JsonEncode, PrettySortsKeysAtEveryLevel) {
  json value = {{"b", {{"y", 1}, {"x", 2}}}, {"a", json::array({3})}};
  EXPECT_EQ(platform::json::encodePrettySorted(value),
            "{\n  \"a\": [\n    3\n  ],\n  \"b\": {\n    \"x\": 2,\n    \"y\": 1\n  }\n}");
}

TEST(JsonEncode, CompactSortedSortsWithoutWhiteSpace) {
  // Keys are compared by byte value, so the capital B comes before both lower-case names.
  json value = {{"zombies", json::array()}, {"carAlarmActive", false}, {"B", 1}};
  EXPECT_EQ(platform::json::encodeCompactSorted(value), R"({"B":1,"carAlarmActive":false,"zombies":[]})");
  EXPECT_FALSE(platform::json::encodeCompactSorted(json{{"x", std::nan("")}}).has_value());
}

TEST(JsonEncode, NonFiniteNumberFailsInsteadOfWritingNull) {
  // The library's own dump writes null for these numbers and would lose the value silently. The
  // bad number sits inside an array within two objects, so a check of the top level alone would
  // miss it; the last case is a bare number with no container.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    ordered_json nested = {{"outer", {{"inner", ordered_json::array({1, bad})}}}};
    EXPECT_FALSE(platform::json::encodeCompact(nested).has_value()) << bad;
    json sorted = {{"outer", {{"inner", json::array({1, bad})}}}};
    EXPECT_FALSE(platform::json::encodePrettySorted(sorted).has_value()) << bad;
    EXPECT_FALSE(platform::json::encodeCompact(ordered_json(bad)).has_value()) << bad;
  }
}

TEST(JsonEncode, InvalidUtf8StringFailsTheEncode) {
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the string cannot
  // be written as valid JSON text.
  EXPECT_FALSE(platform::json::encodeCompact(ordered_json{{"name", std::string("\xC3\x28")}}).has_value());
  EXPECT_EQ(platform::json::encodeCompact(ordered_json{{"name", "Señor"}}), "{\"name\":\"Señor\"}");
}

TEST(JsonEncode, UnsignedMaximumIsWrittenExactly) {
  // A double cannot hold 2^64 - 1 and would round it to 2^64, so the exact digits show that the
  // number stayed an integer.
  ordered_json value = {{"rng", std::numeric_limits<std::uint64_t>::max()}};
  EXPECT_EQ(platform::json::encodeCompact(value), R"({"rng":18446744073709551615})");
}

TEST(JsonEncode, FloatNumberPrintsTheFloatsShortestForm) {
  struct Case {
    float value;
    const char* text;
  };
  for (const Case& c : {Case{0.1f, "0.1"}, Case{1.0f, "1.0"}, Case{-2.75f, "-2.75"},
                        Case{3.4028235e38f, "3.4028235e+38"}, Case{1e-7f, "1e-07"}}) {
    // Widening 0.1f directly gives about 0.10000000149, and those digits would be printed. The
    // helper has to return the double whose shortest text is the float's own, here 0.1, and
    // casting it back must still give the same float.
    const double wide = platform::json::floatNumber(c.value);
    EXPECT_EQ(json(wide).dump(), c.text) << c.value;
    EXPECT_EQ(static_cast<float>(wide), c.value);
  }
}

TEST(JsonParse, ReportsSyntaxErrors) {
  // Beyond broken brackets, the list covers text after a complete value, a number too large for a
  // double, and half of a surrogate pair.
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "{} x", "nan", "1e400", "\"\\ud800\""}) {
    auto parsed = platform::json::parse(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().domain, "json");
    EXPECT_EQ(parsed.error().code, static_cast<int>(ErrorCode::parseFailed));
    EXPECT_FALSE(parsed.error().message.empty());
  }
}

TEST(JsonParse, RefusesDeepNestingButAcceptsTheLimit) {
  // The helper nests empty arrays: depth 2 gives [[]]. The test holds only while kMaxDepth stays
  // below 100000.
  const int limit = platform::json::kMaxDepth;
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(platform::json::parse(nested(limit)).ok());
  auto tooDeep = platform::json::parse(nested(100000));
  ASSERT_FALSE(tooDeep.ok());
  EXPECT_EQ(tooDeep.error().code, static_cast<int>(ErrorCode::parseFailed));
}

TEST(JsonParse, KeepsSixtyFourBitIntegersExact) {
  auto parsed = platform::json::parse(R"({"u":18446744073709551615,"i":-9223372036854775808})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(platform::json::requireUInt64(parsed.value(), "u").value(),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(platform::json::requireInt64(parsed.value(), "i").value(),
            std::numeric_limits<std::int64_t>::min());
}

// One field text per case, read with each integer reader: what it yields or which error.
struct IntegerCase {
  // Raw JSON text pasted into an object, so a string case has to bring its own quotes.
  const char* number;
  ErrorCode u64, i64, u32, i32;  // ErrorCode{0} means the read succeeds
};

TEST(JsonRequire, IntegerReadersCheckKindAndRange) {
  // Zero serves as the marker for success, so no real error expected in the table may have the
  // value 0.
  constexpr ErrorCode ok{0};
  constexpr ErrorCode type = ErrorCode::wrongType;
  constexpr ErrorCode range = ErrorCode::outOfRange;
  // A fraction or an exponent makes the parser store a double, so 1.0 and 1e2 count as the wrong
  // type although they are whole. A negative integer is of the right kind, so the unsigned readers
  // report its range instead. The rows step across each limit: 2147483647 fits all four readers,
  // and one more fails only the signed 32-bit one.
  const IntegerCase cases[] = {
      {"0", ok, ok, ok, ok},
      {"-1", range, ok, range, ok},
      {"1.5", type, type, type, type},
      {"1.0", type, type, type, type},
      {"1e2", type, type, type, type},
      {"2147483647", ok, ok, ok, ok},
      {"2147483648", ok, ok, ok, range},
      {"-2147483648", range, ok, range, ok},
      {"-2147483649", range, ok, range, range},
      {"4294967295", ok, ok, ok, range},
      {"4294967296", ok, ok, range, range},
      {"9223372036854775807", ok, ok, range, range},
      {"9223372036854775808", ok, range, range, range},
      {"18446744073709551615", ok, range, range, range},
      {"18446744073709551616", type, type, type, type},  // beyond 64 bits: only a double can hold it
      {"\"7\"", type, type, type, type},
      {"true", type, type, type, type},
      {"null", type, type, type, type},
  };
  for (const IntegerCase& c : cases) {
    const std::string text = std::string("{\"count\":") + c.number + "}";
    auto parsed = platform::json::parse(text);
    ASSERT_TRUE(parsed.ok()) << text;
    const json& object = parsed.value();
    // The parameter is generic because the readers return different result types. A failed ASSERT
    // in here leaves only the lambda, so the remaining readers and rows are still checked.
    auto check = [&](const auto& result, ErrorCode expected, const char* reader) {
      if (expected == ok) {
        EXPECT_TRUE(result.ok()) << reader << " " << c.number << ": "
                                 << (result.ok() ? "" : result.error().message);
      } else {
        ASSERT_FALSE(result.ok()) << reader << " accepted " << c.number;
        EXPECT_EQ(result.error().code, static_cast<int>(expected)) << reader << " " << c.number;
        EXPECT_NE(result.error().message.find("\"count\""), std::string::npos) << result.error().message;
      }
    };
    check(platform::json::requireUInt64(object, "count"), c.u64, "UInt64");
    check(platform::json::requireInt64(object, "count"), c.i64, "Int64");
    check(platform::json::requireUInt32(object, "count"), c.u32, "UInt32");
    check(platform::json::requireInt32(object, "count"), c.i32, "Int32");
  }
}

TEST(JsonRequire, ValuesComeThroughUnchanged) {
  auto parsed = platform::json::parse(
      R"({"u":4294967295,"i":-2147483648,"d":0.1,"f":0.1,"n":3,"b":false,"s":"héllo","o":{"k":1},"a":[1,2]})");
  ASSERT_TRUE(parsed.ok());
  const json& o = parsed.value();
  EXPECT_EQ(platform::json::requireUInt32(o, "u").value(), 4294967295u);
  EXPECT_EQ(platform::json::requireInt32(o, "i").value(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(platform::json::requireDouble(o, "d").value(), 0.1);
  // Here the text goes through a double and is then narrowed; for 0.1 that lands on the same float
  // as the literal 0.1f.
  EXPECT_EQ(platform::json::requireFloat(o, "f").value(), 0.1f);
  EXPECT_EQ(platform::json::requireDouble(o, "n").value(), 3.0);  // integers are numbers too
  EXPECT_EQ(platform::json::requireBool(o, "b").value(), false);
  EXPECT_EQ(platform::json::requireString(o, "s").value(), "héllo");
  EXPECT_EQ(platform::json::requireObject(o, "o").value(), json({{"k", 1}}));
  EXPECT_EQ(platform::json::requireArray(o, "a").value(), json::array({1, 2}));
}

TEST(JsonRequire, WrongKindsAndMissingKeysNameTheKey) {
  auto parsed = platform::json::parse(R"({"flag":1,"name":null,"list":{},"obj":[],"ratio":"x","big":1e39})");
  ASSERT_TRUE(parsed.ok());
  const json& o = parsed.value();
  struct Case {
    // Held by value, because the result objects that the errors come from are temporaries gone
    // once the table is built.
    platform::Error error;
    ErrorCode code;
    const char* key;
  };
  // The list field holds an object and the obj field an array, so the two containers cannot pass
  // for each other. 1e39 is a fine double but lies above the largest float, about 3.4e38, which
  // makes it a range error. The last row hands over an array where an object is needed.
  const Case cases[] = {
      {platform::json::requireBool(o, "flag").error(), ErrorCode::wrongType, "flag"},
      {platform::json::requireString(o, "name").error(), ErrorCode::wrongType, "name"},
      {platform::json::requireArray(o, "list").error(), ErrorCode::wrongType, "list"},
      {platform::json::requireObject(o, "obj").error(), ErrorCode::wrongType, "obj"},
      {platform::json::requireDouble(o, "ratio").error(), ErrorCode::wrongType, "ratio"},
      {platform::json::requireFloat(o, "big").error(), ErrorCode::outOfRange, "big"},
      {platform::json::requireInt32(o, "absent").error(), ErrorCode::missingKey, "absent"},
      {platform::json::requireString(json::array({1}), "inside").error(), ErrorCode::notAnObject, "inside"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.domain, "json");
    EXPECT_EQ(c.error.code, static_cast<int>(c.code)) << c.key << ": " << c.error.message;
    // The key is searched with its quotes, so a message that merely contains the same letters does
    // not pass.
    EXPECT_NE(c.error.message.find(std::string("\"") + c.key + "\""), std::string::npos) << c.error.message;
  }
}

TEST(JsonRequire, FloatRangeEdges) {
  // The first two numbers are the largest float written out as a double. A plain comparison with
  // that limit would refuse the short form 3.4028235e+38, which lies just above it yet rounds back
  // to it; 3.5e38 is too far away to round back.
  auto parsed = platform::json::parse(
      R"({"max":3.4028234663852886e38,"neg":-3.4028234663852886e38,"over":3.5e38,"short":3.4028235e+38})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(platform::json::requireFloat(parsed.value(), "max").value(), std::numeric_limits<float>::max());
  EXPECT_EQ(platform::json::requireFloat(parsed.value(), "neg").value(), -std::numeric_limits<float>::max());
  // The shortest text of FLT_MAX is slightly above it and must read back as FLT_MAX.
  EXPECT_EQ(platform::json::requireFloat(parsed.value(), "short").value(), std::numeric_limits<float>::max());
  EXPECT_FALSE(platform::json::requireFloat(parsed.value(), "over").ok());
}

TEST(JsonRoundTrip, EncodedTextParsesBackEqual) {
  ordered_json value = {
      {"seed", 0xE4BE20267711ull}, {"name", "Gloam ✦"}, {"ratio", -0.125}, {"list", {1, 2, 3}}};
  auto text = platform::json::encodeCompact(value);
  ASSERT_TRUE(text.has_value());
  auto parsed = platform::json::parse(*text);
  ASSERT_TRUE(parsed.ok());
  // Parsing yields the sorted type, so the ordered original is converted first and the order of
  // insertion plays no part in the comparison.
  EXPECT_EQ(parsed.value(), json(value));
}

}  // namespace
