#include "platform/net/PeerSessionFrames.h"

#include <gtest/gtest.h>

using namespace platform::net;
namespace pf = platform::net::peer_frames;

namespace {

TEST(PeerSessionFrames, ControlMessagesRoundTripAndMalformedOnesAreRefused) {
  const PeerID peer{"Mac A", "0123abcd"};
  const auto invitation = pf::parseInvitation(pf::encodeInvitation({peer, 4444}));
  ASSERT_TRUE(invitation.has_value());
  EXPECT_EQ(invitation->peer.uniqueID, "0123abcd");
  EXPECT_EQ(invitation->peer.displayName, "Mac A");
  EXPECT_EQ(invitation->datagramPort, 4444);
  EXPECT_EQ(pf::parseInvitation(pf::encodeInvitation({peer, 0}))->datagramPort, 0);
  EXPECT_EQ(pf::parseAcceptance(pf::encodeAcceptance(5555)), std::optional<std::uint16_t>(5555));
  EXPECT_EQ(pf::parseAcceptance(pf::encodeAcceptance(0)), std::optional<std::uint16_t>(0));
  const auto reply = pf::parseProbeReply(pf::encodeProbeReply({peer, {{"room", "NYC-6AVE"}}}));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->info, (DiscoveryInfo{{"room", "NYC-6AVE"}}));

  for (const std::string& bad :
       {std::string(""), std::string("[]"), std::string("{\"id\":\"x\"}"),
        std::string("{\"id\":\"\",\"name\":\"n\"}"), std::string("{\"id\":1,\"name\":\"n\"}"),
        "{\"id\":\"" + std::string(65, 'a') + "\",\"name\":\"n\"}",
        "{\"id\":\"a\",\"name\":\"" + std::string(64, 'n') + "\"}",
        std::string("{\"id\":\"a\",\"name\":\"\xC3\"}"),
        std::string("{\"id\":\"a\",\"name\":\"n\",\"udp\":0}"),
        std::string("{\"id\":\"a\",\"name\":\"n\",\"udp\":70000}"),
        std::string("{\"id\":\"a\",\"name\":\"n\",\"udp\":-5}"),
        std::string("{\"id\":\"a\",\"name\":\"n\",\"udp\":\"1\"}"),
        "{\"id\":\"a\",\"name\":\"n\",\"pad\":\"" + std::string(9000, 'p') + "\"}"}) {
    EXPECT_FALSE(pf::parseInvitation(bad).has_value()) << bad.substr(0, 80);
  }
  for (const std::string& bad : {std::string("{\"id\":\"a\",\"name\":\"n\"}"),
                                 std::string("{\"id\":\"a\",\"name\":\"n\",\"info\":[]}"),
                                 std::string("{\"id\":\"a\",\"name\":\"n\",\"info\":{\"room\":5}}")}) {
    EXPECT_FALSE(pf::parseProbeReply(bad).has_value()) << bad;
  }
  EXPECT_FALSE(pf::parseAcceptance("").has_value());
  EXPECT_FALSE(pf::parseAcceptance("{\"udp\":0}").has_value());
}

TEST(PeerSessionFrames, DatagramsOpenOnlyUnchangedUnderTheirKey) {
  pf::DatagramKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> payload{1, 2, 3, 4, 5};
  const auto sealed = pf::sealDatagram(key, 0x1122334455667788ull, 42, payload);
  ASSERT_EQ(sealed.size(), pf::kDatagramHeaderBytes + payload.size() + pf::kDatagramTagBytes);
  const auto header = pf::parseDatagramHeader(sealed);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->token, 0x1122334455667788ull);
  EXPECT_EQ(header->seq, 42u);
  EXPECT_EQ(pf::openDatagram(key, sealed), std::optional<std::vector<std::uint8_t>>(payload));
  // Every single changed byte (header, ciphertext or tag) is refused.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    auto changed = sealed;
    changed[i] ^= 0x01;
    EXPECT_FALSE(pf::openDatagram(key, changed).has_value()) << "byte " << i;
  }
  auto otherKey = key;
  otherKey[0] ^= 1;
  EXPECT_FALSE(pf::openDatagram(otherKey, sealed).has_value());
  EXPECT_FALSE(pf::openDatagram(key, std::span(sealed).first(20)).has_value());
  EXPECT_TRUE(pf::openDatagram(key, pf::sealDatagram(key, 1, 1, {})).has_value()) << "an empty payload";
}

TEST(PeerSessionFrames, TheReplayWindowTakesEachNumberOnceAndRefusesTheTooLate) {
  struct Step {
    std::uint64_t seq;
    bool accepted;
  };
  pf::ReplayWindow window;
  for (const Step& step :
       {Step{0, false}, Step{1, true}, Step{1, false}, Step{3, true}, Step{2, true}, Step{2, false},
        Step{100, true}, Step{37, true}, Step{36, false}, Step{37, false}, Step{99, true}, Step{200, true},
        Step{100, false}, Step{137, true}, Step{136, false}}) {
    EXPECT_EQ(window.accept(step.seq), step.accepted) << step.seq;
  }
  EXPECT_EQ(window.highest(), 200u);
}

}  // namespace
