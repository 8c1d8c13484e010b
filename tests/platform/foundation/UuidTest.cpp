/*
 * Checks that random identifiers carry their version and variant bits and print as upper-case hex
 * in groups, and that parsing reverses this text in either case but gives no value for malformed
 * texts.
 */
#include "platform/foundation/Uuid.h"

#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using platform::Uuid;

TEST(Uuid, RandomIsVersionFourInUpperCaseText) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const Uuid uuid = Uuid::random();
    EXPECT_EQ(uuid.version(), 4);
    // The mask keeps the top two bits, which must be 10: a byte of 0xA7 gives 0x80.
    EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80);  // RFC 4122 variant
    const std::string text = uuid.uuidString();
    ASSERT_EQ(text.size(), 36u);
    for (std::size_t k = 0; k < text.size(); ++k) {
      // Groups of 8, 4, 4, 4 and 12 digits put the dashes at these indices.
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(text[k], '-');
      } else {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[k])) || (text[k] >= 'A' && text[k] <= 'F'))
            << text;
      }
    }
    // Index 14 opens the third group, whose first digit is the version.
    EXPECT_EQ(text[14], '4');
    seen.insert(text);
  }
  // The set drops duplicates, so a repeated identifier would leave fewer than 1000.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, ParseAcceptsEitherCaseAndRoundTrips) {
  auto parsed = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(parsed->bytes()[0], 0xE6);
  EXPECT_EQ(parsed->bytes()[15], 0x5F);
  EXPECT_EQ(Uuid::parse(parsed->uuidString()), parsed);
  EXPECT_EQ(Uuid().uuidString(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, ParseRefusesMalformedTexts) {
  // The texts fail by missing dashes, wrong length, wrong separator or a character that is no hex
  // digit.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
                          "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "{621E1F8-C36C-495A-93FC-0C247A3E6E5}"}) {
    EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
  }
}

}  // namespace
