/*
 * Checks SHA-256 digests in one call and in pieces. Known inputs are hashed through the byte-span
 * and the string-view overloads, and a hasher fed in small chunks must give the same digest as the
 * single call.
 */
#include "platform/foundation/Sha256.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  // The span only borrows the string's bytes, so the string must outlive each use. A temporary is
  // fine as an argument, since it lives until the full expression ends.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Published FIPS 180-2 test vectors.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* hex;
  };
  // The 56-byte input fills the block so far that the padding needs a second one: 56 bytes, one
  // marker byte and an 8-byte length exceed 64.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::sha256Hex(bytesOf(c.input)), c.hex) << c.input.size();
    EXPECT_EQ(platform::sha256Hex(std::string_view(c.input)), c.hex);
  }
}

TEST(Sha256, DigestBytesMatchTheHexAndPiecesMatchTheWhole) {
  const std::string input = "The quick brown fox jumps over the lazy dog";
  const auto digest = platform::sha256(bytesOf(input));
  EXPECT_EQ(digest[0], 0xd7);
  EXPECT_EQ(digest[31], 0x92);
  EXPECT_EQ(platform::toHexLower(digest), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");

  platform::Sha256Hasher hasher;
  // The 43 bytes go in as six pieces of 7 and a last one of 1, which substr shortens by itself.
  for (std::size_t i = 0; i < input.size(); i += 7) {
    hasher.update(bytesOf(input.substr(i, 7)));
  }
  EXPECT_EQ(hasher.finish(), digest);
  // After finish the hasher starts over.
  EXPECT_EQ(platform::toHexLower(hasher.finish()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
