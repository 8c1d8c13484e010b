#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "engine/core/FakeWorld.h"
#include "engine/host/SessionHostTestSupport.h"
#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/sound/VistrelProceduralSoundCues.h"
#include "game/GloamholdSelfPlay.h"
#include "game/GloamholdWorld.h"
#include "studio/feel/KezGameFeelJuiceControllerV1030.h"
#include "studio/haptics/KezWeaponCoreHapticsV1250.h"

namespace {

using enginetest::FakeWorld;
using hosttest::HostRig;

// Twelve of these frames make 0.60 s, in which the AI still waits, and the thirteenth, at 0.65 s,
// makes it act. The frame counts in the pacing tests depend on this value.
constexpr float kFrameDt = 0.05f;

// The fixed default seed makes runs repeatable and gives two worlds of the same mode the same
// start.
std::shared_ptr<GloamholdWorld> newWorld(std::int64_t mode = 0, std::uint64_t seed = 0xE4BE20267711ULL) {
  return std::make_shared<GloamholdWorld>(mode, seed);
}

// Whether the host would let the AI act for the world's active seat now.
bool aiSeatEligible(const VistrelPlayableGameWorld& w) {
  // The seat is checked against both ends of the badge list before it is used as an index, since a
  // world may report -1 or a seat past the end. The condition has to stay in step with the host's
  // own rule, or the loops that use it wait for the wrong moment.
  const auto badges = w.playerBadges();
  const std::int64_t seat = w.activePlayerIndex();
  return !w.winnerHeadlineName() && seat >= 0 && seat < static_cast<std::int64_t>(badges.size()) &&
         !badges[static_cast<std::size_t>(seat)].isHuman && w.canExecutePrimaryAction();
}

// The shared state of a match: the dump without the cue counter, which counts each world's own
// history and is not reset by a new match.
std::string sharedState(const GloamholdWorld& w) {
  std::string dump = GloamholdSelfPlay::compactStateDump(w);
  // Cuts from the space before the field up to the next space, so "a=1 cue=7 b=2" becomes "a=1
  // b=2". If the field comes last, the erase runs to the end of the text. A dump without the field
  // would make erase throw.
  const auto at = dump.find(" cue=");
  const auto end = dump.find(' ', at + 1);
  return dump.erase(at, end - at);
}

bool humanSeatReady(const VistrelPlayableGameWorld& w) {
  // The counterpart of aiSeatEligible with the badge test turned round. Both can be false at once,
  // for example when the primary action is not possible, and the loops then step frames until one
  // of them holds.
  const auto badges = w.playerBadges();
  const std::int64_t seat = w.activePlayerIndex();
  return !w.winnerHeadlineName() && seat >= 0 && seat < static_cast<std::int64_t>(badges.size()) &&
         badges[static_cast<std::size_t>(seat)].isHuman && w.canExecutePrimaryAction();
}

TEST(SessionHostStartUp, BuildsTheFirstSnapshotStartsTelemetryAndPicksTheLanguage) {
  HostRig rig;
  auto world = newWorld();
  // The list is tried in order: the first entry is passed over, and es_MX selects Spanish whatever
  // its region.
  auto& host = rig.make(world, rig.services({"gloamhold"}, {{"LANGUAGE", "fr_FR:es_MX"}}));
  EXPECT_EQ(*host.language, VistrelLanguage::spanish);
  EXPECT_EQ(*host.hudState,
            VistrelHUDViewState(*world, VistrelLanguage::spanish, false, false, false, false));
  EXPECT_FALSE(*host.tabletopFlip || *host.muted || *host.simulcam || *host.showModeSheet);
  EXPECT_EQ(host.observedSoundCount(), 0);
  EXPECT_EQ(host.turnPacketCounter(), 0);
  EXPECT_EQ(*host.juice().trauma, 0.0) << "the juice starts at rest";
  EXPECT_FALSE(host.soundCues().synthReady()) << "the cue graph waits for the first cue";
  // Telemetry started under the game's slug with one onboarding event, and sent nothing in test mode.
  EXPECT_TRUE(rig.telemetry->isStarted());
  EXPECT_EQ(rig.telemetry->appSlug(), "gloamhold");
  EXPECT_EQ(rig.telemetry->appVersion(), "1.0");
  ASSERT_EQ(rig.telemetry->events().size(), 1u);
  EXPECT_EQ(rig.telemetry->events().front(), VornhollowTelemetryEvent::onboardingComplete());
  EXPECT_EQ(rig.poster.count(), 0u);
  // With no renderer the HUD still changes on user actions.
  EXPECT_EQ(host.renderer(), nullptr);
  // services() leaves makeRenderer unset, so no frame has run here and the HUD change comes from
  // the call itself.
  host.toggleTabletopFlip();
  EXPECT_TRUE(host.hudState->tabletopFlip);
}

TEST(SessionHostStartUp, SchedulesTheLiveDeviceQARunOnlyForTheExactSwitch) {
  struct Case {
    std::vector<std::string> arguments;
    bool scheduled;
  };
  // The near misses carry a suffix or a prefix, so a substring match would fail the test. The last
  // case puts the switch in first position, where a program name usually stands, and it still
  // counts.
  for (const Case& c : {Case{{"gloamhold"}, false}, Case{{"gloamhold", "--live-device-qa"}, true},
                        Case{{"gloamhold", "--live-device-qa=1"}, false},
                        Case{{"gloamhold", "x--live-device-qa"}, false}, Case{{"--live-device-qa"}, true}}) {
    HostRig rig;
    rig.make(newWorld(), rig.services(c.arguments));
    EXPECT_EQ(rig.queue.pendingCount(), c.scheduled ? 1u : 0u) << c.arguments.back();
    // The clock stops short of the 1.1 s delay first and reaches it with the next 0.1 s, which
    // pins the delay from both sides.
    rig.clock.advance(1.0);
    rig.queue.runDue();
    EXPECT_EQ(rig.queue.pendingCount(), c.scheduled ? 1u : 0u) << "not before 1.1 s";
    rig.clock.advance(0.1);
    rig.queue.runDue();
    EXPECT_EQ(rig.queue.pendingCount(), 0u);
  }
  // A host gone before the delay leaves nothing to run.
  HostRig rig;
  rig.make(newWorld(), rig.services({"gloamhold", "--live-device-qa"}));
  // The pending run must not keep the host alive or touch it after it is gone. Both counts are
  // zero although the clock is well past the delay.
  rig.host.reset();
  rig.clock.advance(2.0);
  EXPECT_EQ(rig.queue.runDue(), 0u);
  EXPECT_EQ(rig.queue.pendingCount(), 0u);
}

TEST(SessionHostStartUp, WithARendererTheFrameClosureIsInstalledAndTheQARunHappensOnce) {
  HostRig rig;
  auto world = newWorld();
  auto s = rig.services({"gloamhold", "--live-device-qa"});
  // This factory is what gives the host a renderer. The step and the QA run are then tested
  // through the renderer's own callback instead of rig.frame().
  s.makeRenderer = [](const auto& device, const auto& w, const auto& vault) {
    return VistrelMetal4Renderer::make(device, w, vault);
  };
  auto& host = rig.make(world, std::move(s));
  ASSERT_NE(host.renderer(), nullptr);
  ASSERT_TRUE(static_cast<bool>(host.renderer()->onFrameStep));
  const float before = world->elapsedSeconds();
  host.renderer()->onFrameStep(0.02f);
  EXPECT_EQ(world->elapsedSeconds(), before) << "the renderer's call only posts the step";
  // The manual clock has not moved yet, so this drain runs the posted step but not the delayed QA
  // run.
  rig.queue.runDue();
  EXPECT_GT(world->elapsedSeconds(), before);
  EXPECT_FALSE(host.didRunLiveDeviceQA());
  rig.clock.advance(1.1);
  rig.queue.runDue();
  EXPECT_TRUE(host.didRunLiveDeviceQA());
  // The run wrote its frame and report; a second call does nothing at all.
  const auto report = rig.folder.path() / "qa" / "kez_live_device_realism_report.json";
  ASSERT_TRUE(std::filesystem::exists(report));
  // With the first report deleted, a second run would show itself by writing the file again.
  std::filesystem::remove(report);
  host.runOnDeviceRealismQAGate();
  EXPECT_FALSE(std::filesystem::exists(report));
}

TEST(SessionHostStartUp, WithoutARendererTheQARunDoesNothing) {
  HostRig rig;
  auto& host = rig.make(newWorld(), rig.services({"gloamhold", "--live-device-qa"}));
  ASSERT_EQ(host.renderer(), nullptr);
  rig.clock.advance(1.2);
  rig.queue.runDue();
  EXPECT_FALSE(host.didRunLiveDeviceQA());
  // A direct call without a renderer declines as well, and it leaves the flag unset and creates no
  // output folder.
  host.runOnDeviceRealismQAGate();
  EXPECT_FALSE(host.didRunLiveDeviceQA());
  EXPECT_FALSE(std::filesystem::exists(rig.folder.path() / "qa"));
}

TEST(SessionHostFrameStep, OneCuePerCounterRiseWithTheLatestKind) {
  HostRig rig;
  auto world = newWorld();
  auto& host = rig.make(world);
  rig.frame(kFrameDt);
  EXPECT_EQ(host.voicedCueCount(), 0) << "no rise, no cue";

  // The real world raises its counter when an action runs; two actions between frames are one cue.
  const std::int64_t before = world->soundCueCounter();
  ASSERT_TRUE(world->executeAction(0));
  // The second action runs only if the phase still allows it, and its result is ignored because
  // one rise of the counter is enough for the test.
  if (world->phase() == GloamholdWorld::CombatPhase::tacticalReady) world->executeAction(0);
  ASSERT_GT(world->soundCueCounter(), before);
  // Taken after the actions and before the frame, so the differences below belong to that one
  // frame. It is the second frame of this host, so the sync it brings comes from the cue and not
  // from the periodic refresh.
  const std::int64_t syncs = host.hudSyncCount();
  const std::int64_t pulses = rig.haptics.triggeredCount();
  rig.frame(kFrameDt);
  EXPECT_EQ(host.voicedCueCount(), 1);
  EXPECT_EQ(host.soundCues().synthNode().scheduledBufferCount(), 1u) << "one buffer queued";
  EXPECT_EQ(rig.haptics.triggeredCount(), pulses + 1) << "one haptic pulse";
  EXPECT_EQ(host.lastVoicedCueKind(), world->lastSoundCueKind());
  EXPECT_EQ(host.observedSoundCount(), world->soundCueCounter());
  EXPECT_EQ(host.hudSyncCount(), syncs + 1);
  EXPECT_EQ(*host.hudState, VistrelHUDViewState(*world, *host.language, false, false, false, false));

  // A counter that jumps by several between two frames still gives one cue.
  HostRig fakeRig;
  auto fake = FakeWorld::make();
  auto& fakeHost = fakeRig.make(fake);
  fake->cueCounter = 5;
  fake->cueKind = 3;
  // The first frame voices the rise from its starting value to 5 as one cue, and the other two see
  // an unchanged counter.
  fakeRig.frames(3, kFrameDt);
  EXPECT_EQ(fakeHost.voicedCueCount(), 1);
  EXPECT_EQ(fakeHost.lastVoicedCueKind(), 3);
}

TEST(SessionHostFrameStep, RefreshesTheHUDOnEveryEighthStepAndStepsTheWorldWithTheFrameDt) {
  HostRig rig;
  auto fake = FakeWorld::make();
  auto& host = rig.make(fake);
  const std::int64_t syncs = host.hudSyncCount();
  // Seven steps stay below the refresh period and the next one completes it. The 16 frames after
  // that reach steps 16 and 24, which adds two more syncs, for 24 steps in all.
  rig.frames(7, 0.01f);
  EXPECT_EQ(host.hudSyncCount(), syncs);
  rig.frame(0.02f);
  EXPECT_EQ(host.hudSyncCount(), syncs + 1);
  rig.frames(16, 0.01f);
  EXPECT_EQ(host.hudSyncCount(), syncs + 3);
  ASSERT_EQ(fake->stepDts.size(), 24u);
  // Index 7 is the eighth step, the one frame given a different length, so the host neither
  // averages nor replaces the value.
  EXPECT_EQ(fake->stepDts[7], 0.02f);
}

TEST(SessionHostFrameStep, TheFrameClosureStepsOnlyWhenTheQueueRunsAndHoldsTheHostWeakly) {
  HostRig rig;
  auto fake = FakeWorld::make();
  rig.make(fake);
  auto closure = rig.host->makeFrameClosure();
  closure(0.03f);
  EXPECT_TRUE(fake->stepDts.empty()) << "the step waits for the main queue";
  rig.queue.runDue();
  EXPECT_EQ(fake->stepDts, std::vector<float>{0.03f});
  // The step is already in the queue when the host goes away, so the drain has to find the host
  // gone and leave the world alone.
  closure(0.03f);
  rig.host.reset();
  rig.queue.runDue();
  EXPECT_EQ(fake->stepDts.size(), 1u);
}

// In the fixed-step mode of automated runs each frame takes the fixed steps that keep the world in
// time with the host's clock, whatever its own dt, and never more than the per-frame cap.
TEST(SessionHostFrameStep, AFixedFrameStepFollowsTheClockNotTheFrameDt) {
  HostRig rig;
  auto fake = FakeWorld::make();
  auto& host = rig.make(fake);
  host.useFixedFrameStep(0.02f);
  rig.frame(0.05f);
  EXPECT_TRUE(fake->stepDts.empty()) << "no time has passed";
  // The clock, not the 0.001 passed to the frame, decides: 0.05 s holds two whole steps of 0.02,
  // and 0.01 s is carried over.
  rig.clock.advance(0.05);
  rig.frame(0.001f);
  EXPECT_EQ(fake->stepDts, (std::vector<float>{0.02f, 0.02f}));
  // The carried 0.01 and this 0.011 make 0.021 s, just enough for one more step. The extra
  // millisecond keeps the total off the exact boundary, where rounding could decide.
  rig.clock.advance(0.011);
  rig.frame(0.05f);
  EXPECT_EQ(fake->stepDts.size(), 3u) << "0.061 s make three whole steps";
  // The total is now 1.061 s, or 53 whole steps, of which three are done. The cap limits this
  // frame, and the steps left over are kept rather than dropped.
  rig.clock.advance(1.0);
  rig.frame(0.05f);
  EXPECT_EQ(fake->stepDts.size(), 3u + VistrelUniversalSessionHost::kMaxFixedStepsPerFrame);
  // The clock stands still here, so these frames only work off the backlog. Together with the
  // capped frame they have to cover 50 steps, which needs a cap of at least five.
  rig.frames(10, 0.05f);
  EXPECT_EQ(fake->stepDts.size(), 53u) << "later frames catch up with the clock";
  for (float dt : fake->stepDts) EXPECT_EQ(dt, 0.02f);
}

// The HUD's subscribers hear of a rebuild only when it shows something new; the periodic rebuilds
// of a match that stands still announce nothing.
TEST(SessionHostFrameStep, TheHUDIsPublishedOnlyWhenARebuildChangesIt) {
  HostRig rig;
  auto fake = FakeWorld::make();
  auto& host = rig.make(fake);
  int announced = 0;
  const platform::Cancellable subscription = host.objectWillChange.sink([&] { ++announced; });
  const std::int64_t syncs = host.hudSyncCount();
  // Sixteen frames contain two periodic rebuilds. They raise the sync count, but each produces the
  // same state and so announces nothing.
  rig.frames(16, kFrameDt);
  EXPECT_EQ(host.hudSyncCount(), syncs + 2);
  EXPECT_EQ(announced, 0);
  fake->headline = "A new banner";
  // The new headline is picked up at the next periodic rebuild, so eight frames are needed for the
  // world's change to reach the HUD.
  rig.frames(8, kFrameDt);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(host.hudState->bannerHeadline, "A new banner");
  host.toggleTabletopFlip();
  EXPECT_EQ(announced, 3) << "the flag and the HUD showing it";
}

// Haptics and the score are the host's services: it pulses and starts the ones it was given, and
// runs without them.
TEST(SessionHostFrameStep, HapticsAndMusicComeFromTheServices) {
  HostRig rig;
  auto fake = FakeWorld::make();
  auto& host = rig.make(fake);
  EXPECT_TRUE(rig.music.hasAudioEngine()) << "the ambient score started for real";
  EXPECT_EQ(rig.music.currentState(), KezMusicIntensityStateV950::ambientExploration);
  host.userExecuteAction(0);
  EXPECT_EQ(rig.haptics.triggeredCount(), 1);

  HostRig bare;
  auto services = bare.services();
  // Both services may be null, and the calls that would use them have to get by without them. The
  // rig still owns its own two objects, so their untouched state shows that the host did not reach
  // them another way.
  services.haptics = nullptr;
  services.music = nullptr;
  auto& quiet = bare.make(FakeWorld::make(), services);
  quiet.userExecuteAction(0);
  quiet.toggleMute();
  bare.frames(3, kFrameDt);
  EXPECT_EQ(bare.haptics.triggeredCount(), 0);
  EXPECT_FALSE(bare.music.hasAudioEngine());
}

TEST(SessionHostAIPacing, TheAIActsAfterThinkTimeOfAccumulatedFrames) {
  HostRig rig;
  auto world = newWorld(0);
  auto& host = rig.make(world);
  // Play the human seats until the turn reaches the AI overlord.
  int guard = 0;
  // The guard ends the loop after 4000 rounds if the turn never reaches the AI, and the assertion
  // after the loop then reports it instead of a hang.
  while (!aiSeatEligible(*world) && guard++ < 4000) {
    if (humanSeatReady(*world)) {
      host.userExecuteAction(0);
    } else {
      rig.frame(kFrameDt);
    }
  }
  ASSERT_TRUE(aiSeatEligible(*world));
  // The seat may have been eligible for some frames already, so the count below starts from the
  // time waited so far and not from zero.
  const float waited = host.aiThinkTimer();
  const std::uint64_t rng = world->rngState();
  const std::int64_t cues = world->soundCueCounter();
  const std::int64_t voiced = host.voicedCueCount();
  const std::int64_t localTurns = host.turnPacketCounter();
  int framesToAct = 0;
  // Adds the frame time over and over, as an accumulating timer does, instead of dividing, so that
  // float rounding falls the same way. From a timer at zero this gives 13 frames.
  for (float t = waited; t < VistrelUniversalSessionHost::kAIThinkSeconds; t += kFrameDt) ++framesToAct;
  rig.frames(framesToAct - 1, kFrameDt);
  EXPECT_EQ(world->rngState(), rng);
  EXPECT_EQ(world->soundCueCounter(), cues);
  EXPECT_GT(host.aiThinkTimer(), 0.5f);
  rig.frame(kFrameDt);
  // Either sign will do, because an action may raise the cue counter without drawing a random
  // number, or the reverse.
  EXPECT_TRUE(world->soundCueCounter() > cues || world->rngState() != rng) << "the AI acted";
  EXPECT_EQ(host.voicedCueCount(), voiced + 1) << "the AI's action is voiced with the thud";
  EXPECT_EQ(host.lastVoicedCueKind(), 0);
  EXPECT_EQ(host.aiThinkTimer(), 0.0f);
  EXPECT_EQ(host.turnPacketCounter(), localTurns) << "AI actions are not counted as local turns";
}

TEST(SessionHostAIPacing, AFrameOnWhichTheSeatIsNotEligibleResetsTheWait) {
  HostRig rig;
  auto fake = FakeWorld::make();
  fake->activePlayer = 1;  // the overlord seat, played by the AI
  rig.make(fake);
  // Twelve frames bring the wait to 0.60 s, one frame short of acting.
  rig.frames(12, kFrameDt);
  EXPECT_TRUE(fake->actions.empty());
  fake->canExecutePrimary = false;
  rig.frame(kFrameDt);
  EXPECT_EQ(rig.host->aiThinkTimer(), 0.0f);
  fake->canExecutePrimary = true;
  // Had the earlier 0.60 s been kept, the first of these frames would have triggered the action.
  // One ineligible frame is enough to throw the whole wait away.
  rig.frames(12, kFrameDt);
  EXPECT_TRUE(fake->actions.empty()) << "the wait started again";
  rig.frame(kFrameDt);
  ASSERT_EQ(fake->actions.size(), 1u);
  EXPECT_EQ(fake->actions[0].actionID, 0);
  EXPECT_EQ(fake->actions[0].seat, 1);
}

TEST(SessionHostAIPacing, NoSeatThatIsNotAnEligibleAISeatIsEverDriven) {
  struct Case {
    const char* name;
    std::function<void(FakeWorld&)> setUp;
  };
  const Case cases[] = {
      {"winner decided, primary still possible", [](FakeWorld& w) { w.winner = "The Heroes"; }},
      {"negative seat", [](FakeWorld& w) { w.activePlayer = -1; }},
      {"seat past the badges", [](FakeWorld& w) { w.activePlayer = 2; }},
      {"human seat", [](FakeWorld& w) { w.activePlayer = 0; }},
      {"primary not possible", [](FakeWorld& w) { w.canExecutePrimary = false; }},
  };
  for (const Case& c : cases) {
    HostRig rig;
    auto fake = FakeWorld::make();
    // Each case starts from a seat the AI would play and then breaks a single condition, so a
    // failure points to the check that is missing.
    fake->activePlayer = 1;
    c.setUp(*fake);
    rig.make(fake);
    // At 0.05 s each, 200 frames make 10 s, about fifteen think periods, so an action that is
    // merely late would still be caught.
    rig.frames(200, kFrameDt);
    EXPECT_TRUE(fake->actions.empty()) << c.name;
    EXPECT_EQ(rig.host->voicedCueCount(), 0) << c.name;
  }
}

TEST(SessionHostAIPacing, ARefusedAIActionIsSilentAndNotRetriedUntilTheWorldMovesOn) {
  HostRig rig;
  auto fake = FakeWorld::make();
  fake->activePlayer = 1;
  fake->acceptActions = false;
  auto& host = rig.make(fake);
  rig.frames(12, kFrameDt);
  EXPECT_GT(host.aiThinkTimer(), 0.5f);
  rig.frame(kFrameDt);
  // The reset timer is the one trace of the attempt, since a refused action does not appear in the
  // fake's list.
  EXPECT_EQ(host.aiThinkTimer(), 0.0f) << "the action was tried and refused";
  EXPECT_EQ(host.voicedCueCount(), 0) << "a refused action is not voiced as a success";

  // Though the world would now accept, the unchanged world is not asked again: no thud every
  // think period.
  fake->acceptActions = true;
  // These 10 s would hold many attempts if the host retried by time. It waits for a change in the
  // world, and turning acceptance on does not count as one.
  rig.frames(200, kFrameDt);
  EXPECT_TRUE(fake->actions.empty());
  EXPECT_EQ(host.voicedCueCount(), 0);

  // Once the world has moved on, the AI acts again after its think time.
  fake->rng ^= 1;
  // The full think time runs again from the change. The long wait before it earns no credit, so
  // the action comes on the thirteenth frame.
  rig.frames(12, kFrameDt);
  EXPECT_TRUE(fake->actions.empty());
  rig.frame(kFrameDt);
  EXPECT_EQ(fake->actions.size(), 1u);
  EXPECT_EQ(host.voicedCueCount(), 1);
}

TEST(SessionHostAIPacing, AWholeMatchPlaysToItsEndAndTheAIStopsAtTheWinner) {
  HostRig rig;
  auto world = newWorld(2, 77);  // a solo party against the AI overlord
  auto& host = rig.make(world);
  int aiActions = 0;
  // The bound turns a match that never ends into a failed assertion after the loop.
  for (int i = 0; i < 60000 && !world->winnerHeadlineName(); ++i) {
    if (humanSeatReady(*world)) {
      const std::int64_t turns = host.turnPacketCounter();
      host.userExecuteAction(0);
      // The turn counter rises only for accepted actions, so an unchanged value means action 0 was
      // refused. Trying action 3 keeps the human seat from stalling the match, and the loop then
      // goes round without stepping a frame.
      if (host.turnPacketCounter() == turns) host.userExecuteAction(3);  // guard when the primary is refused
      continue;
    }
    // Read before the frame, because the AI's action may pass the turn on and make the same
    // question false afterwards.
    const bool aiTurn = aiSeatEligible(*world);
    const std::uint64_t rng = world->rngState();
    rig.frame(kFrameDt);
    // A change of the generator state stands for an AI action. Actions that draw no random number
    // are missed, which is harmless as the test asks for at least one.
    if (aiTurn && world->rngState() != rng) ++aiActions;
  }
  ASSERT_TRUE(world->winnerHeadlineName().has_value());
  EXPECT_GT(aiActions, 0);
  const std::string dump = GloamholdSelfPlay::compactStateDump(*world);
  // That is 15 s, long enough for many think periods. The full dump is compared, cue counter
  // included, so even a silent step of the match would show.
  rig.frames(300, kFrameDt);
  EXPECT_EQ(GloamholdSelfPlay::compactStateDump(*world), dump) << "nothing acts after the winner";
  EXPECT_EQ(host.hudState->winnerName, world->winnerHeadlineName());
}

TEST(SessionHostUserActions, ARefusedActionChangesNothingAnAcceptedOneCountsVoicesAndSyncs) {
  HostRig rig;
  auto fake = FakeWorld::make();
  auto& host = rig.make(fake);
  fake->acceptActions = false;
  const std::int64_t syncs = host.hudSyncCount();
  host.userExecuteAction(0);
  EXPECT_EQ(host.turnPacketCounter(), 0);
  EXPECT_EQ(host.voicedCueCount(), 0);
  EXPECT_EQ(host.hudSyncCount(), syncs);

  fake->acceptActions = true;
  struct Case {
    std::int64_t action;
    std::int64_t cueKind;
  };
  // Action 0 is voiced with kind 0, and the other two tried here with kind 2.
  for (const Case c : {Case{0, 0}, Case{3, 2}, Case{1, 2}}) {
    // The record holds the generator state from before the action, so it has to be read before the
    // call.
    const std::uint64_t rngBefore = fake->rng;
    host.userExecuteAction(c.action);
    EXPECT_EQ(fake->actions.back(), (FakeWorld::ActionRecord{0, c.action, rngBefore}));
    EXPECT_EQ(host.lastVoicedCueKind(), c.cueKind) << c.action;
  }
  EXPECT_EQ(host.turnPacketCounter(), 3);
  EXPECT_EQ(host.voicedCueCount(), 3);
  EXPECT_EQ(host.hudSyncCount(), syncs + 3);
  EXPECT_EQ(host.sharePlay().sentPacketCount(), 0u) << "no session, no packet";
}

// Space, 1-4 or a HUD button in the AI's think time: the AI plays its own seat, on every machine.
TEST(SessionHostUserActions, AnActionOnASeatThatIsNotHumanIsNeitherRunNorSent) {
  constexpr std::uint16_t kPort = 47684;
  HostRig rigA, rigB;
  auto fakeA = FakeWorld::make(), fakeB = FakeWorld::make();
  auto servicesA = rigA.services();
  servicesA.sharePlaySettings.port = kPort;
  auto servicesB = rigB.services();
  servicesB.sharePlaySettings.port = kPort + 1;
  auto& a = rigA.make(fakeA, std::move(servicesA));
  auto& b = rigB.make(fakeB, std::move(servicesB));

  // Local play: the seats past the badges and the AI's seat are refused alike.
  for (std::int64_t seat : {1, 2, -1}) {
    fakeA->activePlayer = seat;
    for (std::int64_t action : {0, 1, 4}) a.userExecuteAction(action);
  }
  EXPECT_TRUE(fakeA->actions.empty());
  EXPECT_EQ(a.turnPacketCounter(), 0);
  EXPECT_EQ(a.voicedCueCount(), 0);

  a.startSharePlay();
  ASSERT_TRUE(b.sharePlay().joinSharePlay("127.0.0.1", kPort));
  const auto pump = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      a.pollSharePlay();
      b.pollSharePlay();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  for (int i = 0; i < 30000 && !(a.sharePlay().isSharePlayActive() && b.sharePlay().isSharePlayActive()); ++i)
    pump(1);
  pump(30);
  fakeA->activePlayer = 1;
  a.userExecuteAction(0);
  EXPECT_TRUE(fakeA->actions.empty());
  EXPECT_EQ(a.sharePlay().sentPacketCount(), 0u);
  // The human seat's action is run and sent, and the peer replays it.
  fakeA->activePlayer = 0;
  a.userExecuteAction(2);
  EXPECT_EQ(a.sharePlay().sentPacketCount(), 1u);
  for (int i = 0; i < 30000 && fakeB->actions.empty(); ++i) pump(1);
  ASSERT_EQ(fakeB->actions.size(), 1u);
  EXPECT_EQ(fakeB->actions[0].actionID, 2);
}

TEST(SessionHostUserActions, SelectModeSeedsFromTheWallClockAndAdoptsTheCueCounter) {
  HostRig rig;
  auto fake = FakeWorld::make();
  auto& host = rig.make(fake);
  const std::uint64_t t = 1'700'000'123;
  // The fraction is dropped and not rounded, so the seed uses 1700000123 although the clock is
  // nearer to the next second.
  rig.clock.setWallSeconds(static_cast<double>(t) + 0.75);
  struct Case {
    std::int64_t mode;
    std::uint64_t seed;
  };
  // The seed is (mode * 9973 + 20903) xor the wall second. For mode 3 the first part is 29919 +
  // 20903 = 50822.
  for (const Case c :
       {Case{0, 20903u ^ t}, Case{1, (9973u + 20903u) ^ t}, Case{3, (3u * 9973u + 20903u) ^ t}}) {
    // Raises the counter behind the host's back before each choice. The host must take over the
    // new value, or the frame at the end would voice a cue for it.
    fake->cueCounter += 4;
    host.selectMode(c.mode);
    ASSERT_FALSE(fake->configureCalls.empty());
    EXPECT_EQ(fake->configureCalls.back().first, c.mode);
    EXPECT_EQ(fake->configureCalls.back().second, std::optional<std::uint64_t>(c.seed));
    EXPECT_EQ(host.observedSoundCount(), fake->cueCounter);
  }
  rig.frame(kFrameDt);
  EXPECT_EQ(host.voicedCueCount(), 0) << "cues counted while resetting are not played";
}

TEST(SessionHostUserActions, LensSimulcamRealmAndMute) {
  HostRig rig;
  auto fake = FakeWorld::make();
  auto& host = rig.make(fake);
  struct LensCase {
    std::optional<float> from;
    std::optional<float> to;
  };
  // The cycle runs from no override through 24, 35, 50 and 85 mm and back to none. A value outside
  // the list, such as 30, starts again at 24.
  for (const LensCase c : {LensCase{std::nullopt, 24.0f}, LensCase{24.0f, 35.0f}, LensCase{35.0f, 50.0f},
                           LensCase{50.0f, 85.0f}, LensCase{85.0f, std::nullopt}, LensCase{30.0f, 24.0f}}) {
    fake->vcamState.manualLensOverrideMm = c.from;
    host.cycleLens();
    EXPECT_EQ(fake->vcamState.manualLensOverrideMm, c.to) << (c.from ? *c.from : -1.0f);
  }

  fake->vcamState.devicePitchRad = 0.1f;
  fake->vcamState.deviceRollRad = 0.2f;
  fake->vcamState.deviceYawRad = 0.3f;
  host.toggleSimulcam();
  EXPECT_TRUE(*host.simulcam && fake->vcamState.isSimulcamActive);
  EXPECT_EQ(fake->vcamState.deviceYawRad, 0.3f) << "switching on leaves the angles";
  EXPECT_TRUE(host.hudState->simulcam);
  // Switching off clears the three angles, so a stale device pose does not stay in the camera.
  // Switching on had left them as they were.
  host.toggleSimulcam();
  EXPECT_FALSE(*host.simulcam || fake->vcamState.isSimulcamActive);
  EXPECT_EQ(fake->vcamState.devicePitchRad, 0.0f);
  EXPECT_EQ(fake->vcamState.deviceRollRad, 0.0f);
  EXPECT_EQ(fake->vcamState.deviceYawRad, 0.0f);

  fake->realmIndex = 1;
  host.cycleRealm();
  EXPECT_EQ(fake->realmIndex, 0);
  fake->realms.clear();
  // With no realms there is nothing to wrap around, so the host has to handle the empty list
  // apart. The stale index 5 must not survive either.
  fake->realmIndex = 5;
  host.cycleRealm();
  EXPECT_EQ(fake->realmIndex, 0) << "a world without realms gets realm 0";

  host.toggleMute();
  EXPECT_TRUE(host.hudState->muted);
  host.userExecuteAction(0);
  // Muting silences the cue but does not block the action, which still reaches the world.
  ASSERT_EQ(fake->actions.size(), 1u);
  EXPECT_EQ(host.voicedCueCount(), 0) << "muted cues are not played";
  EXPECT_FALSE(host.soundCues().synthReady()) << "muted, not even the audio graph is built";
  host.toggleMute();
  host.userExecuteAction(0);
  EXPECT_EQ(host.voicedCueCount(), 1);

  host.cycleCameraPreset();
  EXPECT_EQ(fake->cameraPresetCycles, 1);
}

TEST(SessionHostPackets, APeerPacketThatAppliesIsVoicedAndSyncedOneThatDoesNotChangesNothing) {
  HostRig rig;
  auto fake = FakeWorld::make();
  auto& host = rig.make(fake);
  const std::int64_t syncs = host.hudSyncCount();
  // The last three arguments are the seat, the action and the generator state. Seat 1 is not the
  // active one here, so the packet is dropped without a cue or a sync.
  host.sharePlay().onPacketReceived(VistrelSharePlayPacket::gameAction(4, 1, 0, 99));  // not the active seat
  EXPECT_EQ(host.voicedCueCount(), 0);
  EXPECT_EQ(host.hudSyncCount(), syncs);
  host.sharePlay().onPacketReceived(VistrelSharePlayPacket::gameAction(5, 0, 2, 99));
  ASSERT_EQ(fake->actions.size(), 1u);
  // The record shows 99, the packet's generator state, so the host adopts it before running the
  // action. That is what lets both machines draw the same random numbers.
  EXPECT_EQ(fake->actions[0], (FakeWorld::ActionRecord{0, 2, 99}));
  EXPECT_EQ(host.voicedCueCount(), 1);
  EXPECT_EQ(host.lastVoicedCueKind(), 0);
  EXPECT_EQ(host.hudSyncCount(), syncs + 1);
  EXPECT_EQ(host.observedSoundCount(), 0) << "the replayed action's own cue is voiced by the next step";
  // The first cue was the host's own for the packet. This one comes from the world's counter,
  // which the replayed action raised.
  rig.frame(kFrameDt);
  EXPECT_EQ(host.voicedCueCount(), 2);
  EXPECT_EQ(host.turnPacketCounter(), 0) << "replayed actions are not local turns";
}

// A flood of applied packets voices a cue for each, but the cue voice keeps at most one waiting:
// memory does not grow with the flood.
TEST(SessionHostPackets, AFloodOfAppliedPacketsQueuesNoMoreThanOneCue) {
  HostRig rig;
  auto world = newWorld(0);
  auto& host = rig.make(world);
  for (std::uint64_t i = 1; i <= 2000; ++i) {
    ASSERT_TRUE(host.sharePlay().onPacketReceived(VistrelSharePlayPacket::matchReset(i, 0, 0)));
    ASSERT_LE(host.soundCues().synthNode().scheduledBufferCount(), 2u) << i;
  }
  EXPECT_EQ(host.voicedCueCount(), 2000);
  EXPECT_LE(host.soundCues().synthNode().queuedFrameCount(), 2u * 19'845u);
}

// Two hosts over a loopback session: actions are sent only while the session is active, the peer's
// world replays them, and a mode choice reaches the peer as a match reset.
TEST(SessionHostPackets, UserActionsAndModeChoicesReachThePeerOnlyWhileASessionIsActive) {
  constexpr std::uint16_t kPort = 47681;
  HostRig rigA, rigB;
  auto worldA = newWorld(0), worldB = newWorld(0);
  auto servicesA = rigA.services();
  servicesA.sharePlaySettings.port = kPort;
  auto servicesB = rigB.services();
  servicesB.sharePlaySettings.port = kPort + 1;
  // Names the peer in the services, so this host joins by itself once it is polled, without a
  // joinSharePlay call.
  servicesB.sharePlayPeer = std::make_pair(std::string("127.0.0.1"), kPort);
  auto& a = rigA.make(worldA, std::move(servicesA));
  auto& b = rigB.make(worldB, std::move(servicesB));

  // Before any session: accepted, counted, not sent.
  a.userExecuteAction(0);
  EXPECT_EQ(a.turnPacketCounter(), 1);
  EXPECT_EQ(a.sharePlay().sentPacketCount(), 0u);

  // Each round moves both manual clocks by 5 ms, so the limit of 2000 rounds stands for 10 s of
  // their time. The final done() is returned, so a caller can tell success from giving up.
  const auto pump = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      rigA.clock.advance(0.005);
      rigB.clock.advance(0.005);
      a.pollSharePlay();
      b.pollSharePlay();
      rigA.queue.runDue();
      rigB.queue.runDue();
    }
    return done();
  };

  a.startSharePlay();
  EXPECT_EQ(a.sharePlay().statusBanner(), VistrelSharePlayCoordinator::kStatusLive);
  ASSERT_TRUE(pump([&] { return a.sharePlay().isSharePlayActive() && b.sharePlay().isSharePlayActive(); }));
  // Both adopted the activity's match; the host's HUD says so at its next sync.
  EXPECT_EQ(worldA->rngState(), worldB->rngState());
  EXPECT_EQ(sharedState(*worldA), sharedState(*worldB));
  EXPECT_TRUE(a.hudState->sharePlayActive);
  // The host learns of the guest's join a moment after the guest has adopted the session.
  int rounds = 0;
  // The condition counts its own calls, which makes this a fixed wait of 50 rounds and not a wait
  // for an event.
  pump([&] { return ++rounds > 50; });

  // An accepted action travels with the seat and generator state from before it.
  a.userExecuteAction(0);
  // The counter includes the action from before the session, while the sent count below does not.
  EXPECT_EQ(a.turnPacketCounter(), 2);
  EXPECT_EQ(a.sharePlay().sentPacketCount(), 1u);
  // The worlds must differ first, or the wait after this would succeed at once without any packet
  // having arrived.
  ASSERT_NE(sharedState(*worldB), sharedState(*worldA));
  EXPECT_TRUE(pump([&] { return sharedState(*worldB) == sharedState(*worldA); }));

  // A refused action sends nothing.
  a.userExecuteAction(42);
  EXPECT_EQ(a.sharePlay().sentPacketCount(), 1u);

  // A mode choice on either side resets the other's match with the same seed, mode and realm.
  a.cycleRealm();
  // Only the sender's wall clock is set. The other host could not work out the same seed from its
  // own clock, so equal states mean the seed travelled with the reset.
  rigB.clock.setWallSeconds(1'700'004'321.0);
  b.selectMode(3);
  EXPECT_EQ(b.sharePlay().sentPacketCount(), 1u);
  ASSERT_TRUE(pump([&] { return worldA->activeModeIndex() == 3; }));
  EXPECT_EQ(worldA->activeRealmIndex(), worldB->activeRealmIndex());
  EXPECT_EQ(sharedState(*worldA), sharedState(*worldB));
}

}  // namespace

namespace {

// Hosts on a loopback session, their clocks and queues run together (and the real clock a little,
// for the sockets).
void pumpHosts(std::vector<HostRig*> rigs, const std::function<bool()>& done, int rounds = 100000) {
  for (int i = 0; i < rounds && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    for (HostRig* rig : rigs) {
      rig->clock.advance(0.005);
      rig->host->pollSharePlay();
      rig->queue.runDue();
    }
  }
}

}  // namespace

// The guest's program ends mid-match and starts again: its new world joins the same session and
// both play the session's match from the start, the restarted guest's turns counting from 1.
TEST(SessionHostPackets, AGuestThatRestartsAndRejoinsPlaysTheSameMatchAgain) {
  constexpr std::uint16_t kPort = 47686;
  HostRig rigA;
  auto worldA = newWorld(0);
  auto servicesA = rigA.services();
  servicesA.sharePlaySettings.port = kPort;
  auto& a = rigA.make(worldA, std::move(servicesA));
  a.startSharePlay();
  const auto join = [&](HostRig& rig,
                        const std::shared_ptr<GloamholdWorld>& world) -> VistrelUniversalSessionHost& {
    auto s = rig.services();
    s.sharePlaySettings.port = 0;
    s.sharePlayPeer = std::make_pair(std::string("127.0.0.1"), kPort);
    auto& b = rig.make(world, std::move(s));
    pumpHosts({&rigA, &rig}, [&] {
      return b.sharePlay().isSharePlayActive() && sharedState(*worldA) == sharedState(*world) &&
             rigA.host->sharePlay().groupSession()->state() == platform::net::GroupSessionState::joined;
    });
    int settle = 0;
    pumpHosts({&rigA, &rig}, [&] { return ++settle > 40; });
    return b;
  };

  {
    HostRig rigB;
    auto worldB = newWorld(0);
    auto& b = join(rigB, worldB);
    ASSERT_TRUE(b.sharePlay().isSharePlayActive());
    // The host guards its seat, then the guest plays its own, the second player's; each side
    // replays the other's action.
    ASSERT_TRUE(humanSeatReady(*worldA));
    ASSERT_EQ(worldA->activePlayerIndex(), 0);
    a.userExecuteAction(4);
    pumpHosts({&rigA, &rigB}, [&] { return sharedState(*worldA) == sharedState(*worldB); });
    ASSERT_EQ(worldB->activePlayerIndex(), 1);
    ASSERT_TRUE(humanSeatReady(*worldB));
    b.userExecuteAction(0);
    pumpHosts({&rigA, &rigB}, [&] { return sharedState(*worldA) == sharedState(*worldB); });
    ASSERT_EQ(sharedState(*worldA), sharedState(*worldB));
    EXPECT_NE(sharedState(*worldA), sharedState(*newWorld(0)));
  }  // the guest's program ends

  HostRig rigC;
  auto worldC = newWorld(0);
  auto& c = join(rigC, worldC);
  ASSERT_TRUE(c.sharePlay().isSharePlayActive());
  EXPECT_EQ(sharedState(*worldA), sharedState(*worldC)) << "both start the session's match again";
  ASSERT_TRUE(humanSeatReady(*worldA));
  a.userExecuteAction(4);
  pumpHosts({&rigA, &rigC}, [&] { return sharedState(*worldA) == sharedState(*worldC); });
  ASSERT_TRUE(humanSeatReady(*worldC));
  c.userExecuteAction(0);
  EXPECT_EQ(c.turnPacketCounter(), 1);
  pumpHosts({&rigA, &rigC}, [&] { return sharedState(*worldA) == sharedState(*worldC); });
  EXPECT_EQ(sharedState(*worldA), sharedState(*worldC)) << "the restarted guest's turn 1 is played";
}

namespace {

// A host and a guest in one loopback session, stepping their worlds through the same frame times.
struct SessionPair {
  explicit SessionPair(std::uint16_t port) {
    auto s = rigA.services();
    s.sharePlaySettings.port = port;
    rigA.make(worldA, std::move(s));
    rigA.host->startSharePlay();
    auto g = rigB.services();
    g.sharePlaySettings.port = 0;
    g.sharePlayPeer = std::make_pair(std::string("127.0.0.1"), port);
    rigB.make(worldB, std::move(g));
    pump([&] {
      return b().sharePlay().isSharePlayActive() && a().sharePlay().groupSession() &&
             a().sharePlay().groupSession()->state() == platform::net::GroupSessionState::joined &&
             sharedState(*worldA) == sharedState(*worldB);
    });
    int settle = 0;
    pump([&] { return ++settle > 40; });
  }
  VistrelUniversalSessionHost& a() { return *rigA.host; }
  VistrelUniversalSessionHost& b() { return *rigB.host; }
  bool inStep() const { return sharedState(*worldA) == sharedState(*worldB); }
  // Polls the link and steps one frame on both machines until done.
  bool pump(const std::function<bool()>& done, int rounds = 4000) {
    for (int i = 0; i < rounds && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      for (HostRig* rig : {&rigA, &rigB}) {
        rig->clock.advance(1.0 / 60);
        rig->host->pollSharePlay();
        rig->frame(1.0f / 60);
      }
    }
    return done();
  }

  HostRig rigA, rigB;
  std::shared_ptr<GloamholdWorld> worldA = newWorld(0), worldB = newWorld(0);
};

}  // namespace

// Both players press for the seat whose turn it is in the same frame, in every mode: only the
// machine that plays the seat acts, the other's press does nothing, and the matches stay equal.
TEST(SessionHostSeats, BothMachinesPressingForTheSameSeatAtOnceKeepOneMatch) {
  SessionPair pair(47691);
  ASSERT_TRUE(pair.b().sharePlay().isSharePlayActive());
  ASSERT_TRUE(pair.inStep());
  for (std::int64_t mode : {0, 1, 2, 3}) {
    pair.rigA.clock.setWallSeconds(1'700'000'000.0 + static_cast<double>(mode) * 77);
    pair.a().selectMode(mode);
    ASSERT_TRUE(pair.pump([&] { return pair.inStep(); })) << "mode " << mode;
    int presses = 0;
    for (int round = 0; round < 40 && presses < 6; ++round) {
      if (!pair.pump([&] {
            return pair.inStep() && (pair.worldA->winnerHeadlineName() ||
                                     (humanSeatReady(*pair.worldA) && humanSeatReady(*pair.worldB)));
          }))
        break;
      if (pair.worldA->winnerHeadlineName()) break;
      const std::int64_t seat = pair.worldA->activePlayerIndex();
      const std::int64_t sentBefore = pair.a().turnPacketCounter() + pair.b().turnPacketCounter();
      // Guard on one machine, the primary action on the other, in the same frame.
      pair.a().userExecuteAction(round % 2 == 0 ? 4 : 0);
      pair.b().userExecuteAction(round % 2 == 0 ? 0 : 4);
      ++presses;
      EXPECT_EQ(pair.a().turnPacketCounter() + pair.b().turnPacketCounter(), sentBefore + 1)
          << "only the machine that plays seat " << seat << " acts, mode " << mode;
      ASSERT_TRUE(pair.pump([&] { return pair.inStep(); })) << "mode " << mode << " round " << round;
    }
    EXPECT_GE(presses, 3) << "mode " << mode;
    for (auto* host : {&pair.a(), &pair.b()}) {
      const auto& notice = host->sharePlay().notice();
      EXPECT_FALSE(notice && notice->text == VistrelSharePlayCoordinator::kNoticeOutOfSync)
          << "no split in mode " << mode;
    }
  }
}

// Each machine's HUD says whose turn it is from its own side: the host plays the first player's
// seat, the guest the second's, and in a one-player mode the guest watches.
TEST(SessionHostSeats, EachMachinesHUDShowsWhichSeatsItPlays) {
  SessionPair pair(47693);
  ASSERT_TRUE(pair.inStep());
  pair.a().syncHUD();
  pair.b().syncHUD();
  EXPECT_EQ(pair.a().hudState->localSeats, std::vector<std::int64_t>{0});
  EXPECT_EQ(pair.b().hudState->localSeats, std::vector<std::int64_t>{1});
  ASSERT_EQ(pair.worldA->activePlayerIndex(), 0);
  EXPECT_TRUE(pair.a().hudState->canPrimary);
  EXPECT_FALSE(pair.b().hudState->canPrimary) << "the guest's buttons wait for the host's turn";

  pair.a().selectMode(2);
  ASSERT_TRUE(pair.pump([&] { return pair.inStep(); }));
  pair.b().syncHUD();
  EXPECT_EQ(pair.b().hudState->localSeats, std::vector<std::int64_t>{})
      << "one human seat: the guest watches";

  // Outside a session every seat is played here, as before.
  HostRig solo;
  auto& host = solo.make(newWorld(0));
  EXPECT_FALSE(host.hudState->localSeats.has_value());
}

// A guest whose world has silently drifted (its random state moved on by itself) receives the
// host's next action made from another state: it says so, and both restart the session's match.
TEST(SessionHostSeats, ASplitMatchIsDetectedShownAndRestartedOnBothMachines) {
  SessionPair pair(47695);
  ASSERT_TRUE(pair.inStep());
  const std::string opening = sharedState(*pair.worldA);
  ASSERT_TRUE(pair.pump([&] { return humanSeatReady(*pair.worldA) && humanSeatReady(*pair.worldB); }));
  pair.a().userExecuteAction(4);
  ASSERT_TRUE(pair.pump([&] { return pair.inStep(); }));
  pair.worldB->setRngState(pair.worldB->rngState() ^ 0x5A5AULL);
  ASSERT_TRUE(pair.pump([&] { return humanSeatReady(*pair.worldB); }));
  ASSERT_EQ(pair.worldB->activePlayerIndex(), 1);
  pair.b().userExecuteAction(0);
  const auto split = [](VistrelUniversalSessionHost& host) {
    const auto& notice = host.sharePlay().notice();
    return notice && notice->text == VistrelSharePlayCoordinator::kNoticeOutOfSync;
  };
  ASSERT_TRUE(pair.pump([&] { return split(pair.a()) && split(pair.b()) && pair.inStep(); }));
  EXPECT_EQ(pair.a().sharePlay().notice()->text, VistrelSharePlayCoordinator::kNoticeOutOfSync);
  EXPECT_EQ(pair.b().sharePlay().notice()->text, VistrelSharePlayCoordinator::kNoticeOutOfSync);
  // Shown at once, not only at the next periodic refresh.
  EXPECT_EQ(pair.a().hudState->bannerSubline, VistrelSharePlayCoordinator::kNoticeOutOfSync);
  EXPECT_EQ(pair.b().hudState->bannerSubline, VistrelSharePlayCoordinator::kNoticeOutOfSync);
  EXPECT_EQ(pair.a().sharePlay().statusBanner(), VistrelSharePlayCoordinator::kNoticeOutOfSync);
  EXPECT_EQ(sharedState(*pair.worldA), opening) << "both restarted the session's match";
  // And play on together.
  ASSERT_TRUE(pair.pump([&] { return humanSeatReady(*pair.worldA); }));
  pair.a().userExecuteAction(0);
  ASSERT_NE(sharedState(*pair.worldA), opening);
  EXPECT_TRUE(pair.pump([&] { return pair.inStep(); }));
}
