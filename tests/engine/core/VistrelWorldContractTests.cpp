// The world contract seen through its interfaces, with the fake world: the engine holds worlds by
// shared pointer and reaches them only through the two protocols.

#include <memory>

#include <gtest/gtest.h>

#include "engine/core/FakeWorld.h"
#include "engine/core/VistrelLocalizedASCMetadata.h"
#include "engine/core/VistrelSharePlayPacket.h"
#include "engine/core/VistrelWorldProtocol.h"
#include "platform/foundation/Json.h"

namespace {

using enginetest::FakeWorld;

// A peer that decodes the sender's packet from the wire and adopts its generator state makes the
// same draw for the same action.
TEST(VistrelWorldContract, PeerReplaysAnActionFromTheSendersGeneratorState) {
  const std::shared_ptr<VistrelPlayableGameWorld> sender = FakeWorld::make();
  const auto peerFake = FakeWorld::make();
  const std::shared_ptr<VistrelPlayableGameWorld> peer = peerFake;
  sender->setRngState(0x1234567890ABCDEFull);
  peer->setRngState(42);  // the peer has drifted; it must not matter

  const std::uint64_t before = sender->rngState();
  ASSERT_TRUE(sender->executeAction(2));
  const std::string wire =
      VistrelSharePlayPacket::gameAction(1, sender->activePlayerIndex(), 2, before).encodedJSON();

  auto packet = VistrelSharePlayPacket::decodeJSON(wire);
  ASSERT_TRUE(packet.ok());
  EXPECT_TRUE(peer->applySharePlayPacket(packet.value()));
  EXPECT_EQ(peer->rngState(), sender->rngState());
  ASSERT_EQ(peerFake->actions.size(), 1u);
  EXPECT_EQ(peerFake->actions[0].rngBefore, before);

  // A game action for a seat that is not active here is refused and changes nothing.
  peerFake->activePlayer = 1;
  const std::uint64_t peerState = peer->rngState();
  EXPECT_FALSE(peer->applySharePlayPacket(VistrelSharePlayPacket::gameAction(2, 0, 2, 7)));
  EXPECT_EQ(peer->rngState(), peerState);
}

TEST(VistrelLocalizedASCMetadata, EncodesSixKeysInFieldOrder) {
  const VistrelLocalizedASCMetadata row{"en-US",
                                        "Gloamhold: 3D Dungeon Tabletop",
                                        "2P Co-Op & Overlord Miniatures",
                                        "dungeon,crawler",
                                        "Promo",
                                        "Line one\n\n• Bullet"};
  EXPECT_EQ(platform::json::encodeCompact(row.toJSON()),
            R"({"localeCode":"en-US","appName":"Gloamhold: 3D Dungeon Tabletop",)"
            R"("subtitle":"2P Co-Op & Overlord Miniatures","keywords":"dungeon,crawler",)"
            R"("promotionalText":"Promo","description":"Line one\n\n• Bullet"})");
}

}  // namespace
