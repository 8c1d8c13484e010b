/*
 * Checks the JSON layer in both directions: values built in memory are written as text, and text
 * is parsed and read into typed values. The writer has to give compact, repeatable output that
 * reads back bit for bit, and it refuses what JSON can't hold. On the way in, malformed text, a
 * wrong type, a missing key and a null are told apart by the kind of the thrown error. Tests
 * therefore compare error kinds, and in places the path to the offending value, rather than
 * messages.
 */
#include "simcore/SimJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Runs the decode and hands back the kind of its error. If nothing is thrown, the test is marked
// as failed and the returned kind is only a filler, since a value must be returned.
SimJsonErrorKind decodeErrorKind(const std::function<void()>& decode) {
  try {
    decode();
  } catch (const SimJsonError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "decoding did not fail";
  return SimJsonErrorKind::invalidValue;
}

template <class T>
T decodeNumber(const std::string& text) {
  return decodeSimJson<T>(text);
}

// Keys sort by their bytes, whatever the order of the add calls: Z is 0x5A and comes before a at
// 0x61, and a prefix such as a precedes aa. Array elements keep their order.
TEST(SimJsonWriter, ObjectsAreCompactWithKeysInByteOrder) {
  const SimJsonValue value = SimJsonObjectBuilder()
                                 .add("b", std::int64_t{1})
                                 .add("\u00e9", std::int64_t{2})  // 0xC3 0xA9 sorts after every ASCII key
                                 .add("aa", std::int64_t{3})
                                 .add("Z", std::int64_t{4})
                                 .add("a", std::vector<std::int64_t>{3, 1, 2})
                                 .add("z", std::string("x"))
                                 .build();
  EXPECT_EQ(writeSimJson(value), "{\"Z\":4,\"a\":[3,1,2],\"aa\":3,\"b\":1,\"z\":\"x\",\"\u00e9\":2}");
}

TEST(SimJsonWriter, FloatingPointNumbersReadBackIdentically) {
  const double doubles[] = {0.0,
                            -0.0,
                            0.1,
                            1.0 / 3.0,
                            2.5,
                            320,
                            -145000,
                            1e22,
                            1e-7,
                            123456789012345678.0,
                            4.9406564584124654e-324,
                            2.2250738585072014e-308,
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            0.5767525258698177,
                            9007199254740993.0};
  for (double d : doubles) {
    const std::string text = writeSimJson(SimJsonValue::number(d));
    const double back = decodeNumber<double>(text);
    // Compares bytes because -0.0 == 0.0 holds, so an ordinary comparison would miss a lost sign.
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    EXPECT_EQ(writeSimJson(SimJsonValue::number(back)), text);
  }
  const float floats[] = {0.0f, -0.0f, 1.7f, 0.35f, -14.0976f, 0.641456f, 1e-45f, 3.4028235e38f, 0.1f};
  for (float f : floats) {
    const std::string text = writeSimJson(SimJsonValue::number(f));
    const float back = decodeNumber<float>(text);
    EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0) << text;
  }
  // A float is written with the digits a float needs. Widened to double first, 1.7f would come out
  // as 1.7000000476837158.
  EXPECT_EQ(writeSimJson(SimJsonValue::number(1.7f)), "1.7");
  EXPECT_EQ(writeSimJson(SimJsonValue::number(320.0)), "320");
  EXPECT_EQ(writeSimJson(SimJsonValue::number(-0.0)), "-0.0");
}

// Integers must not pass through a double on the way: 9007199254740993 is 2^53 + 1, which a double
// can't hold and would turn into 9007199254740992.
TEST(SimJsonWriter, IntegersAreExactDecimals) {
  EXPECT_EQ(writeSimJson(SimJsonValue::number(std::numeric_limits<std::uint64_t>::max())),
            "18446744073709551615");
  EXPECT_EQ(writeSimJson(SimJsonValue::number(std::numeric_limits<std::int64_t>::min())),
            "-9223372036854775808");
  EXPECT_EQ(decodeNumber<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(decodeNumber<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(decodeNumber<std::int64_t>("9007199254740993"), 9007199254740993);
}

// Such values can be built, and the error comes only when they are written. That includes a bad
// number nested inside an object and an array, and strings that are not valid UTF-8.
TEST(SimJsonWriter, NonFiniteNumbersAndInvalidTextFailTheEncode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const SimJsonValue cases[] = {
      SimJsonValue::number(nan),
      SimJsonValue::number(-nan),
      SimJsonValue::number(inf),
      SimJsonValue::number(-inf),
      SimJsonValue::number(std::numeric_limits<float>::infinity()),
      SimJsonObjectBuilder()
          .add("outer", SimJsonObjectBuilder().add("v", std::vector<double>{1, inf}).build())
          .build(),
      SimJsonValue::string("bad \xff byte"),
      SimJsonValue::string("\xed\xa0\x80"),  // an encoded surrogate
      SimJsonValue::string("\xc0\xaf"),      // an overlong slash
      SimJsonValue::string("\xe2\x82"),      // a cut-off sequence
  };
  for (const SimJsonValue& value : cases) {
    try {
      writeSimJson(value);
      ADD_FAILURE() << "encoded " << value.text();
    } catch (const SimJsonError& error) {
      EXPECT_EQ(error.kind(), SimJsonErrorKind::invalidValue);
    }
  }
  // Index 5 is the nested object, whose infinity is the second array element, hence [1] in the
  // path. The loop above already fails if this value does not throw.
  try {
    writeSimJson(cases[5]);
  } catch (const SimJsonError& error) {
    EXPECT_EQ(error.codingPath(), "outer.v[1]");
  }
}

// Quotes, backslashes and control characters are escaped, with the short forms where JSON has them
// and four lowercase hex digits otherwise. The slash, 0x7F and non-ASCII text are written as they
// are. The sample with a zero byte gives its length, because a plain literal would be cut off
// there.
TEST(SimJsonWriter, StringsEscapeQuotesBackslashesAndControls) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"/ \x7f \u00e9 \U0001F600", "\"/ \x7f \u00e9 \U0001F600\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeSimJson(SimJsonValue::string(c.text)), c.json);
    EXPECT_EQ(decodeSimJson<std::string>(c.json), c.text);
  }
  // The reader accepts escapes the writer does not produce: the pair d83d and de00 combines into
  // the single character U+1F600.
  EXPECT_EQ(decodeSimJson<std::string>(R"("\u00e9\ud83d\ude00")"), "\u00e9\U0001F600");
}

// Each text must fail as corrupted data, including a second value after the first and a lone
// surrogate escape. The run of 100000 brackets has to end in an error too, rather than in
// recursion that uses up the stack.
TEST(SimJsonParser, RejectsWhatIsNotOneJsonValue) {
  const std::string cases[] = {
      "",
      "   ",
      "{",
      "{\"a\":1",
      "{\"a\":1}x",
      "{\"a\":1}{}",
      "[1,]",
      "{'a':1}",
      "NaN",
      "[Infinity]",
      "01",
      "1.",
      "\"unterminated",
      "\"bad \xff byte\"",
      "\"\\ud800\"",
      "\"tab\there\"",
      "/* comment */ 1",
      std::string(100000, '['),
      std::string(kSimJsonMaxDepth + 1, '[') + std::string(kSimJsonMaxDepth + 1, ']'),
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(decodeErrorKind([&] { parseSimJson(text); }), SimJsonErrorKind::dataCorrupted)
        << text.substr(0, 40);
  }
  // Nesting exactly at the limit still parses, while one level more is among the rejected cases
  // above.
  EXPECT_NO_THROW(parseSimJson(std::string(kSimJsonMaxDepth, '[') + std::string(kSimJsonMaxDepth, ']')));
  EXPECT_NO_THROW(parseSimJson(" {\"a\" : [1, 2.5e3, true, null, \"s\"]} \n"));
}

// A number that does not fit its field is corrupted data, while another JSON type is a mismatch
// and null is a missing value. Integer fields go by the spelling, so 2.0 and 1e2 are refused
// although they are whole. 9223372036854775808 is 2^63, one too many for int64 but fine for
// uint64, and 1e39 is beyond float but not double.
TEST(SimJsonReaders, NumbersMustFitTheirField) {
  using E = SimJsonErrorKind;
  struct Case {
    std::string json;
    E int64;
    E uint64;
    E float64;
    E float32;
  };
  const E ok = E::invalidValue;  // stands for "decodes" in this table
  const Case cases[] = {
      {"42", ok, ok, ok, ok},
      {"-0", ok, ok, ok, ok},
      {"-1", ok, E::dataCorrupted, ok, ok},
      {"1.5", E::dataCorrupted, E::dataCorrupted, ok, ok},
      {"2.0", E::dataCorrupted, E::dataCorrupted, ok, ok},
      {"1e2", E::dataCorrupted, E::dataCorrupted, ok, ok},
      {"9223372036854775808", E::dataCorrupted, ok, ok, ok},
      {"18446744073709551616", E::dataCorrupted, E::dataCorrupted, ok, ok},
      {"-9223372036854775809", E::dataCorrupted, E::dataCorrupted, ok, ok},
      {"1e39", E::dataCorrupted, E::dataCorrupted, ok, E::dataCorrupted},
      {"1e400", E::dataCorrupted, E::dataCorrupted, E::dataCorrupted, E::dataCorrupted},
      {"true", E::typeMismatch, E::typeMismatch, E::typeMismatch, E::typeMismatch},
      {"\"7\"", E::typeMismatch, E::typeMismatch, E::typeMismatch, E::typeMismatch},
      {"[7]", E::typeMismatch, E::typeMismatch, E::typeMismatch, E::typeMismatch},
      {"null", E::valueNotFound, E::valueNotFound, E::valueNotFound, E::valueNotFound},
  };
  // Turns a table entry into a check: the marker for success expects no exception, and any other
  // kind expects an error of that kind.
  const auto check = [](const std::string& json, E expected, const std::function<void()>& decode,
                        const char* type) {
    if (expected == E::invalidValue) {
      EXPECT_NO_THROW(decode()) << json << " as " << type;
    } else {
      EXPECT_EQ(decodeErrorKind(decode), expected) << json << " as " << type;
    }
  };
  for (const Case& c : cases) {
    check(
        c.json, c.int64, [&] { decodeSimJson<std::int64_t>(c.json); }, "int64");
    check(
        c.json, c.uint64, [&] { decodeSimJson<std::uint64_t>(c.json); }, "uint64");
    check(
        c.json, c.float64, [&] { decodeSimJson<double>(c.json); }, "double");
    check(
        c.json, c.float32, [&] { decodeSimJson<float>(c.json); }, "float");
  }
}

TEST(SimJsonReaders, ObjectMembersAreRequiredAndTyped) {
  const SimJsonValue object = parseSimJson(R"({"n":1,"s":"x","b":true,"z":null,"n":2,"extra":[]})");
  const SimJsonObjectReader reader(object, "root");
  EXPECT_EQ(reader.read<std::int64_t>("n"), 2) << "the last of repeated keys counts";
  EXPECT_EQ(reader.read<std::string>("s"), "x");
  EXPECT_TRUE(reader.read<bool>("b"));
  // An optional read treats null and an absent key alike. The required reads below tell them
  // apart, as valueNotFound and keyNotFound.
  EXPECT_EQ(reader.readOptional<std::string>("z"), std::nullopt);
  EXPECT_EQ(reader.readOptional<std::string>("missing"), std::nullopt);

  try {
    reader.read<double>("missing");
    ADD_FAILURE();
  } catch (const SimJsonError& error) {
    EXPECT_EQ(error.kind(), SimJsonErrorKind::keyNotFound);
    EXPECT_EQ(error.codingPath(), "root.missing");
  }
  EXPECT_EQ(decodeErrorKind([&] { reader.read<double>("z"); }), SimJsonErrorKind::valueNotFound);
  // A number is not converted to a bool, even though n is present and not null.
  EXPECT_EQ(decodeErrorKind([&] { reader.read<bool>("n"); }), SimJsonErrorKind::typeMismatch);
  EXPECT_EQ(decodeErrorKind([&] { reader.read<std::vector<double>>("s"); }), SimJsonErrorKind::typeMismatch);
  // The reader checks in its constructor that it was given an object, so the error comes before a
  // member is read.
  EXPECT_EQ(decodeErrorKind([&] { SimJsonObjectReader(parseSimJson("[]"), ""); }),
            SimJsonErrorKind::typeMismatch);
  EXPECT_EQ(decodeErrorKind([&] { SimJsonObjectReader(parseSimJson("null"), ""); }),
            SimJsonErrorKind::valueNotFound);
}

}  // namespace
