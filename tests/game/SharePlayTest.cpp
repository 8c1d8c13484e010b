// SharePlay packet application, two worlds kept in step by packets, and promo scenarios.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "GloamholdTestSupport.h"
#include "game/GloamholdSelfPlay.h"

namespace {

using gloamtest::Access;
using Phase = GloamholdWorld::CombatPhase;
using Packet = VistrelSharePlayPacket;

TEST(SharePlayPacketTest, MatchResetConfiguresRealmModeAndSeed) {
  GloamholdWorld world(0, 0);
  for (int i = 0; i < 5; ++i) world.stepSimulatedPlaytestTurn();
  EXPECT_TRUE(world.applySharePlayPacket(Packet::matchReset(4242, 3, 2)));
  EXPECT_EQ(world.activeModeIndex(), 3);
  EXPECT_EQ(world.activeRealmIndex(), 2);
  EXPECT_EQ(world.rngState(), 4242u);
  EXPECT_EQ(world.roundNumber(), 1);
  EXPECT_EQ(world.units(), GloamholdWorld(3, 4242).units());
}

TEST(SharePlayPacketTest, MatchResetWithSeedZeroContinuesTheGenerator) {
  GloamholdWorld world(0, 0);
  world.nextRandom();
  const std::uint64_t before = world.rngState();
  EXPECT_TRUE(world.applySharePlayPacket(Packet::matchReset(0, 1, 0)));
  EXPECT_EQ(world.rngState(), before);
  EXPECT_EQ(world.activeModeIndex(), 1);
}

TEST(SharePlayPacketTest, APeersRealmIsKeptWithinTheRealmList) {
  struct Case {
    std::int64_t sent;
    std::int64_t stored;
  };
  const Case cases[] = {
      {0, 0},
      {3, 3},
      {5, 1},
      {-1, 0},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() % 4},
      {std::numeric_limits<std::int64_t>::min(), 0}};
  for (const Case& c : cases) {
    GloamholdWorld world(0, 0);
    GloamholdWorld reference(0, 0);
    reference.setActiveRealmIndex(c.sent);
    ASSERT_TRUE(world.applySharePlayPacket(Packet::matchReset(1, 0, c.sent)));
    EXPECT_EQ(world.activeRealmIndex(), c.stored) << c.sent;
    // The palette shown is the one the sender's realm selects.
    EXPECT_EQ(world.activeEnvironment(), reference.activeEnvironment()) << c.sent;
    // The host's realm cycle adds one to the stored index; it stays far from the limit.
    EXPECT_LT(world.activeRealmIndex(), 4);
  }
}

TEST(SharePlayPacketTest, AGameActionForTheActiveSeatAdoptsTheSendersGenerator) {
  GloamholdWorld world(0, 0);
  EXPECT_TRUE(world.applySharePlayPacket(Packet::gameAction(1, 0, 4, 0xABCDEFULL)));
  EXPECT_EQ(world.rngState(), 0xABCDEFULL);
  EXPECT_EQ(world.activeUnitIndex(), 1);
  // The seat check passed, so the generator state is adopted even though the action is refused.
  EXPECT_FALSE(world.applySharePlayPacket(Packet::gameAction(2, 1, 9, 0x1234ULL)));
  EXPECT_EQ(world.rngState(), 0x1234ULL);
}

TEST(SharePlayPacketTest, PacketsThatMustNotRunChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(GloamholdWorld&)> stage;
    Packet packet;
  };
  const std::vector<Case> cases = {
      {"another seat than the active unit's", [](GloamholdWorld&) {}, Packet::gameAction(1, 1, 0, 77)},
      {"a seat beyond the seat list", [](GloamholdWorld&) {}, Packet::gameAction(1, 9, 0, 77)},
      {"the AI overlord's seat",
       [](GloamholdWorld& w) {
         Access::setActiveUnit(w, 5);
         Access::setRevealedChambers(w, 0b0101);
       },
       Packet::gameAction(1, 2, 0, 77)},
      {"no active unit and a seat other than 0", [](GloamholdWorld& w) { Access::setActiveUnit(w, 20); },
       Packet::gameAction(1, 1, 0, 77)},
  };
  for (const Case& c : cases) {
    GloamholdWorld world(0, 0);
    c.stage(world);
    const std::string before = gloamtest::dump(world);
    EXPECT_FALSE(world.applySharePlayPacket(c.packet)) << c.what;
    EXPECT_EQ(gloamtest::dump(world), before) << c.what;
  }
}

TEST(SharePlayPacketTest, TheTurnNumberIsNotRead) {
  // Replays within a session are the SharePlay link's to drop; the world applies what it is given,
  // so a peer that restarted and counts from 1 again is heard.
  GloamholdWorld world(0, 0);
  EXPECT_TRUE(world.applySharePlayPacket(Packet::gameAction(5, 0, 4, 123)));
  EXPECT_TRUE(world.applySharePlayPacket(Packet::gameAction(5, 1, 4, 77)));
  EXPECT_TRUE(world.applySharePlayPacket(Packet::gameAction(1, 0, 4, 99)));
  EXPECT_EQ(world.rngState(), 99u);
}

TEST(SharePlayPacketTest, TheHumanOverlordsSeatIsReplayed) {
  GloamholdWorld world(1, 0);
  Access::setActiveUnit(world, 3);
  Access::setRevealedChambers(world, 0b0011);
  EXPECT_TRUE(world.applySharePlayPacket(Packet::gameAction(1, 1, 4, 55)));
  EXPECT_EQ(world.units()[3].armorBonus, 2);
}

// The automatic choice of stepSimulatedPlaytestTurn(), made one action at a time so a test can
// route the human seats' actions through packets.
std::vector<std::int64_t> automaticActionOrder(const GloamholdWorld& w) {
  const GloamholdUnit* u = w.activeUnit();
  if (u == nullptr || u->skillCooldown > 0) return {0};
  if (!w.validTargets(w.activeUnitIndex(), u->attackRange + 1).empty()) return {2, 0};
  return {0};
}

// A renderer-like sequence of frame times in its clamped range.
float frameTime(std::uint64_t& state) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return 0.001f + static_cast<float>(state >> 40) / static_cast<float>(1ULL << 24) * 0.049f;
}

TEST(SharePlayLockstepTest, TwoWorldsFedTheSamePacketsStayEqual) {
  struct Match {
    std::int64_t mode;
    std::uint64_t seed;
  };
  for (const Match m :
       {Match{0, 11}, Match{1, 22}, Match{2, 33}, Match{3, 44}, Match{0, 0xE4BE20267711ULL}}) {
    GloamholdWorld sender(m.mode, m.seed);
    GloamholdWorld peer(m.mode, m.seed);
    std::int64_t turnCounter = 0;
    std::uint64_t frames = m.seed;
    int turns = 0;
    for (; turns < 600 && !sender.winnerText().has_value(); ++turns) {
      ASSERT_EQ(sender.phase(), Phase::tacticalReady);
      const std::int64_t seat = sender.activePlayerIndex();
      const bool human = sender.seats().at(static_cast<std::size_t>(seat)).isHuman;
      for (std::int64_t action : automaticActionOrder(sender)) {
        const std::uint64_t rngBefore = sender.rngState();
        const bool accepted = sender.executeAction(action);
        if (human) {
          // Only accepted local actions are sent; the peer must accept each of them.
          if (accepted) {
            ASSERT_TRUE(peer.applySharePlayPacket(Packet::gameAction(++turnCounter, seat, action, rngBefore)))
                << "mode " << m.mode << " turn " << turns;
          }
        } else {
          // Each machine plays the AI seats itself.
          EXPECT_EQ(peer.executeAction(action), accepted);
        }
        if (accepted) break;
      }
      for (int i = 0; i < 2000 && sender.phase() == Phase::rollingAttackDice; ++i) {
        const float dt = frameTime(frames);
        sender.step(dt);
        peer.step(dt);
      }
      ASSERT_EQ(gloamtest::dump(peer), gloamtest::dump(sender)) << "mode " << m.mode << " turn " << turns;
      ASSERT_EQ(peer.activeCamera(), sender.activeCamera());
    }
    EXPECT_TRUE(sender.winnerText().has_value()) << "mode " << m.mode;
  }
}

// A peer drawn by its own frames: a jittery frame time in the renderer's clamped range, drawn from
// the peer's own sequence.
struct JitteryFrames {
  std::uint64_t state;
  float next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const float u = static_cast<float>(state >> 40) / static_cast<float>(1ULL << 24);
    // Mostly near 60 or 120 frames a second, now and then a long stall.
    if (u < 0.05f) return 0.05f;
    return u < 0.5f ? 0.004f + u * 0.01f : 0.012f + u * 0.01f;
  }
};

// Each machine steps its world with its own frame times, acts when its own world is ready, and
// plays the AI seats itself on its own think time. The peer's world gets the human seats'
// actions as packets, at whatever point of its own frames they arrive.
TEST(SharePlayLockstepTest, WorldsSteppedWithTheirOwnFrameTimesFinishTheMatchEqual) {
  struct Match {
    std::int64_t mode;
    std::uint64_t seed;
  };
  for (const Match m : {Match{0, 0xE4BE20267711ULL}, Match{1, 22}, Match{2, 33}, Match{3, 44}}) {
    GloamholdWorld sender(m.mode, m.seed);
    GloamholdWorld peer(m.mode, m.seed);
    JitteryFrames senderFrames{m.seed}, peerFrames{m.seed ^ 0x9E3779B97F4A7C15ULL};
    std::int64_t turnCounter = 0;
    float senderThink = 0.0f, peerThink = 0.0f;
    const auto aiReady = [](const GloamholdWorld& w) {
      const GloamholdUnit* u = w.activeUnit();
      return u != nullptr && w.canExecutePrimaryAction() &&
             !w.seats().at(static_cast<std::size_t>(u->controllerSeat)).isHuman;
    };
    const auto paceAI = [&](GloamholdWorld& w, float& think, float dt) {
      if (!aiReady(w)) {
        think = 0.0f;
        return;
      }
      think += dt;
      if (think >= 0.62f) {
        think = 0.0f;
        w.executeAction(0);
      }
    };
    int frames = 0;
    for (; frames < 400000 && !(sender.winnerText() && peer.winnerText()); ++frames) {
      // The sender's human seats act as soon as its own world lets them.
      const GloamholdUnit* u = sender.activeUnit();
      if (u != nullptr && sender.canExecutePrimaryAction() &&
          sender.seats().at(static_cast<std::size_t>(u->controllerSeat)).isHuman) {
        const std::int64_t seat = sender.activePlayerIndex();
        for (std::int64_t action : automaticActionOrder(sender)) {
          const std::uint64_t rngBefore = sender.rngState();
          if (sender.executeAction(action)) {
            ASSERT_TRUE(peer.applySharePlayPacket(Packet::gameAction(++turnCounter, seat, action, rngBefore)))
                << "mode " << m.mode << " frame " << frames << "\n"
                << gloamtest::dump(sender) << "\n"
                << gloamtest::dump(peer);
            break;
          }
        }
      }
      const float a = senderFrames.next(), b = peerFrames.next();
      sender.step(a);
      peer.step(b);
      paceAI(sender, senderThink, a);
      paceAI(peer, peerThink, b);
    }
    ASSERT_TRUE(sender.winnerText().has_value()) << "mode " << m.mode;
    EXPECT_EQ(gloamtest::dump(peer), gloamtest::dump(sender)) << "mode " << m.mode;
    EXPECT_EQ(peer.dice(), sender.dice()) << "mode " << m.mode << ": the dice rest alike";
    EXPECT_EQ(peer.diceBounceCount(), sender.diceBounceCount()) << "mode " << m.mode;
    EXPECT_GT(turnCounter, 0);
  }
}

TEST(SharePlayLockstepTest, APeerThatTrailsFinishesTheRollAndTheAITurnsBeforeTheAction) {
  // Mode 0: seats 0 and 1 are human, seat 2 the AI overlord.
  GloamholdWorld sender(0, 0xE4BE20267711ULL);
  GloamholdWorld peer(0, 0xE4BE20267711ULL);
  std::int64_t turn = 0;
  bool sawRoll = false, sawAITurn = false;
  for (int actions = 0; actions < 400 && !sender.winnerText(); ++actions) {
    const GloamholdUnit* u = sender.activeUnit();
    ASSERT_NE(u, nullptr);
    const std::int64_t seat = u->controllerSeat;
    const bool human = sender.seats().at(static_cast<std::size_t>(seat)).isHuman;
    const std::uint64_t rngBefore = sender.rngState();
    bool accepted = false;
    std::int64_t taken = 0;
    // The AI plays its primary action, as the session host drives it.
    for (std::int64_t action : human ? automaticActionOrder(sender) : std::vector<std::int64_t>{0}) {
      if ((accepted = sender.executeAction(action))) {
        taken = action;
        break;
      }
    }
    ASSERT_TRUE(accepted);
    // The sender's roll settles in its own frames; the peer is given none of them.
    for (int i = 0; i < 4000 && sender.phase() == Phase::rollingAttackDice; ++i) sender.step(1.0f / 90.0f);
    if (!human) continue;  // the peer's AI has not had its think time yet
    sawRoll = sawRoll || peer.phase() == Phase::rollingAttackDice;
    sawAITurn = sawAITurn || !peer.seats().at(static_cast<std::size_t>(peer.activePlayerIndex())).isHuman;
    ASSERT_TRUE(peer.applySharePlayPacket(Packet::gameAction(++turn, seat, taken, rngBefore)));
  }
  ASSERT_TRUE(sender.winnerText().has_value());
  // What is left to the peer is its own: its last roll, and the AI's last turns if the AI ended the
  // match, on its own frames.
  for (int i = 0; i < 20000 && !peer.winnerText(); ++i) {
    if (peer.phase() == Phase::rollingAttackDice) {
      peer.step(0.05f);
    } else if (!peer.executeAction(0)) {
      break;
    }
  }
  EXPECT_EQ(gloamtest::dump(peer), gloamtest::dump(sender));
  EXPECT_EQ(peer.dice(), sender.dice());
  EXPECT_TRUE(sawRoll && sawAITurn) << "the peer trailed by a roll and by AI turns";
}

TEST(PromoScenarioTest, SlotsStageTheirModeSeedDoorsAndView) {
  struct Case {
    std::int64_t slot;
    std::int64_t mode;
    std::int64_t realm;
    std::int64_t preset;
    std::optional<float3> orbit;  // yaw, pitch, distance
  };
  const Case cases[] = {
      {0, 0, 0, 0, float3{-0.34f, 0.7f, 24.0f}},
      {2, 0, 0, 0, float3{-0.34f, 0.7f, 24.0f}},
      {3, 1, 3, 0, float3{0.38f, 0.66f, 23.5f}},
      {4, 3, 2, 2, std::nullopt},
      {5, 1, 2, 2, std::nullopt},
      {6, 3, 3, 0, float3{0.38f, 0.66f, 23.5f}},
      {7, 3, 1, 1, std::nullopt},
      {9, 3, 3, 0, float3{0.38f, 0.66f, 23.5f}},
  };
  for (const Case& c : cases) {
    GloamholdWorld world(0, 0);
    world.setOrbitYaw(1.0f);
    world.setOrbitPitch(0.5f);
    world.setOrbitDistance(30.0f);
    world.configureForPromoScenario(c.slot);
    EXPECT_EQ(world.activeModeIndex(), c.mode) << c.slot;
    EXPECT_EQ(world.activeRealmIndex(), c.realm) << c.slot;
    EXPECT_EQ(world.cameraPresetIndex(), c.preset) << c.slot;
    const float3 orbit{world.orbitYaw(), world.orbitPitch(), world.orbitDistance()};
    EXPECT_EQ(orbit, c.orbit.value_or(float3{1.0f, 0.5f, 30.0f})) << c.slot;
    EXPECT_EQ(world.revealedChambers(), (std::set<std::int64_t>{0, 1, 2, 3})) << c.slot;
    EXPECT_TRUE(world.doors()[0].isOpen && world.doors()[1].isOpen && world.doors()[2].isOpen) << c.slot;
    EXPECT_FALSE(world.doors()[3].isOpen) << c.slot;
    EXPECT_FALSE(world.winnerText().has_value());
    EXPECT_EQ(world.phase(), Phase::tacticalReady);
  }
}

TEST(PromoScenarioTest, ASlotPlaysItsTurnsFromItsOwnSeed) {
  for (std::int64_t slot : {0, 3, 8}) {
    GloamholdWorld staged(2, 0);
    staged.configureForPromoScenario(slot);
    GloamholdWorld a(0, 0);
    a.configureForPromoScenario(slot);
    EXPECT_EQ(gloamtest::dump(a), gloamtest::dump(staged)) << slot;

    // The same staging by hand: mode, seed, chambers and doors, then 2 * slot + 5 turns.
    GloamholdWorld manual(0, 0);
    manual.configureMode(a.activeModeIndex(), static_cast<std::uint64_t>(slot) * 89 + 0xE4BE9000ULL);
    Access::setRevealedChambers(manual, 0b1111);
    for (std::size_t d = 0; d < 3; ++d) Access::doors(manual)[d].isOpen = true;
    for (std::int64_t t = 0; t < 2 * slot + 5; ++t) manual.stepSimulatedPlaytestTurn();
    EXPECT_EQ(manual.rngState(), a.rngState()) << slot;
    EXPECT_EQ(manual.units(), a.units()) << slot;
  }
}

TEST(PromoScenarioTest, ASlotStagesTheSameSceneWhateverCameBefore) {
  for (std::int64_t slot = 0; slot < 8; ++slot) {
    GloamholdWorld fresh(0, 0);
    fresh.configureForPromoScenario(slot);
    GloamholdWorld used(2, 99);
    for (int i = 0; i < 13; ++i) used.stepSimulatedPlaytestTurn();
    used.configureForPromoScenario(7 - slot);
    used.configureForPromoScenario(slot);
    EXPECT_EQ(used.units(), fresh.units()) << slot;
    EXPECT_EQ(used.seats(), fresh.seats()) << slot;
    EXPECT_EQ(used.chests(), fresh.chests()) << slot;
    EXPECT_EQ(used.rngState(), fresh.rngState()) << slot;
    EXPECT_EQ(used.dice(), fresh.dice()) << slot;
    EXPECT_EQ(used.lastDieFaceDisplay(), fresh.lastDieFaceDisplay()) << slot;
    EXPECT_EQ(used.bannerHeadline(), fresh.bannerHeadline()) << slot;
    EXPECT_EQ(used.activeUnitIndex(), fresh.activeUnitIndex()) << slot;
  }
}

TEST(PromoScenarioTest, SlotOneLeavesTheDiceFallingTowardTheirTarget) {
  GloamholdWorld world(0, 0);
  world.configureForPromoScenario(1);
  ASSERT_EQ(world.phase(), Phase::rollingAttackDice);
  EXPECT_EQ(world.dice()[0].position, (float3{-10.6f, 1.35f, 8.3f}));
  EXPECT_EQ(world.dice()[1].position, (float3{-9.4f, 1.62f, 8.6f}));
  EXPECT_FALSE(world.canExecutePrimaryAction());
  const std::int64_t cues = world.soundCueCounter();
  const std::int64_t bounces = world.diceBounceCount();
  for (int i = 0; i < 240 && world.phase() == Phase::rollingAttackDice; ++i) world.step(1.0f / 60.0f);
  EXPECT_EQ(world.phase(), Phase::tacticalReady) << "the staged dice never came to rest";
  EXPECT_GT(world.diceBounceCount(), bounces);
  if (world.pendingTargetUnitIndex().has_value()) {
    EXPECT_GT(world.soundCueCounter(), cues);
  }
}

TEST(PromoScenarioTest, NegativeAndHugeSlotsStayBounded) {
  GloamholdWorld low(0, 0);
  low.configureForPromoScenario(-4);
  EXPECT_EQ(low.activeModeIndex(), 0);
  GloamholdWorld high(0, 0);
  high.configureForPromoScenario(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(high.activeModeIndex(), 3);
  EXPECT_EQ(high.activeRealmIndex(), 3);
}

}  // namespace
