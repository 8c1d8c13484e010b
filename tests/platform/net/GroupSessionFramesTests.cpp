#include <gtest/gtest.h>

#include "platform/net/GroupSessionFrames.h"

using namespace platform::net::frames;

TEST(GroupSessionFrames, ReadsWholeFramesAndRefusesWhatIsCutOrTooLong) {
  std::string stream;
  append(stream, kHello, encodeHello({"com.example.tabletop", "1234"}));
  append(stream, kJoin, "");
  // 300 is 0x012C, so this length needs two of its four bytes and a reader that swapped them would
  // fail.
  append(stream, kMessage, std::string(300, 'x'));

  std::vector<std::uint8_t> kinds;
  std::size_t offset = 0;
  Frame frame;
  std::size_t consumed = 0;
  // Each read starts where the last frame ended; at the end the remainder is empty, which gives
  // needMore and stops the loop.
  while (read(std::string_view(stream).substr(offset), 1024, frame, consumed) == ReadResult::frame) {
    kinds.push_back(frame.kind);
    offset += consumed;
  }
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{kHello, kJoin, kMessage}));
  EXPECT_EQ(offset, stream.size());

  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t limit;
    ReadResult result;
  };
  // A header is five bytes: the kind, then the payload length, most significant byte first. The
  // largest length has no payload behind it, so tooLong must come from the header alone.
  const Case cases[] = {
      {"empty", "", 1024, ReadResult::needMore},
      {"a header cut short", std::string("\x05\x00\x00", 3), 1024, ReadResult::needMore},
      {"a payload cut short", std::string("\x05\x00\x00\x00\x04xy", 7), 1024, ReadResult::needMore},
      {"the largest length", std::string("\x05\xFF\xFF\xFF\xFF", 5), 1024, ReadResult::tooLong},
      {"one over the limit", std::string("\x05\x00\x00\x00\x05hello", 10), 4, ReadResult::tooLong},
      {"exactly the limit",
       std::string("\x05\x00\x00\x00\x04"
                   "four",
                   9),
       4, ReadResult::frame},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.bytes, c.limit, frame, consumed), c.result) << c.what;
  }
}

TEST(GroupSessionFrames, HandshakePayloadsParseOnlyInTheirOwnShape) {
  const auto hello = parseHello(encodeHello({"id", "code"}));
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->activityIdentifier, "id");
  EXPECT_EQ(hello->joinCode, "code");
  for (const char* bad :
       {"", "[]", "{}", R"({"activityIdentifier":"id"})", R"({"activityIdentifier":1,"joinCode":"c"})",
        "{\"activityIdentifier\":\"id\",\"joinCode\":\"c\"} trailing"}) {
    EXPECT_FALSE(parseHello(bad).has_value()) << bad;
  }
  const nlohmann::json activity = {{"gameTitle", "T"}, {"initialSeed", 7}};
  EXPECT_EQ(parseSession(encodeSession(activity)), std::optional<nlohmann::json>(activity));
  for (const char* bad : {"", "{}", R"({"activity":[]})", R"({"activity":"x"})"}) {
    EXPECT_FALSE(parseSession(bad).has_value()) << bad;
  }
}

TEST(GroupSessionFrames, RefusalReasonsReadBackAndAnOlderHostsEmptyRefusalIsUnknown) {
  for (const Refusal reason : {Refusal::full, Refusal::wrongCode, Refusal::later})
    EXPECT_EQ(parseRefusal(encodeRefusal(reason)), reason);
  for (const char* payload : {"", "{}", "[]", R"({"reason":7})", R"({"reason":"other"})", "{"})
    EXPECT_EQ(parseRefusal(payload), Refusal::unknown) << payload;
}
