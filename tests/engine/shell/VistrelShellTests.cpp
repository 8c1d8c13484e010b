// The shell, stage and mode sheet driven through the real view tree: input events go through the
// UI layer's view host to the stage's handlers, the drag gesture and the HUD and sheet buttons.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "engine/core/FakeWorld.h"
#include "engine/host/SessionHostTestSupport.h"
#include "engine/shell/VistrelScriptedInput.h"
#include "engine/shell/VistrelUniversalAppShellView.h"
#include "engine/vault/VHMSFormat.h"
#include "platform/canvas/Png.h"
#include "platform/media/MovieReader.h"
#include "platform/ui/SdlInput.h"
#include "platform/ui/ViewHost.h"
#include "studio/creator/KezCreatorStudioOverlayModifierV1045.h"
#include "studio/creator/StudioScreenRecorder.h"
#include "support/TempFolder.h"

namespace {

using enginetest::FakeWorld;
using platform::ui::KeyEvent;
using platform::ui::Modifiers;
using platform::ui::PointerEvent;
using platform::ui::PointerPhase;
namespace key = platform::ui::keycode;

// Drives the app shell without a real window: tests feed key, pointer and scroll events to a view
// host, then read the effects from the fake world, the session host and the view tree. The rig
// ties these together, and ui.update() rebuilds the tree after a state change so that tags can be
// looked up. Pointer events carry their own times, so a gesture runs at a chosen speed without
// waiting. The last test stands apart and checks only the parser for scripted input.
constexpr platform::canvas::Size kWindow{1280, 720};
// A point of the stage that the HUD leaves free.
constexpr platform::canvas::Point kStagePoint{640, 400};

// The order of the members matters. The shell's factory uses the rig, the world and the counter,
// and the view host's first build calls the shell, so each must be constructed before the next.
// Both lambdas capture `this`, so a rig has to stay where it was created.
struct ShellRig {
  hosttest::HostRig rig;
  std::shared_ptr<FakeWorld> world = FakeWorld::make();
  int factoryRuns = 0;
  VistrelUniversalAppShellView shell{[this] {
    ++factoryRuns;
    rig.make(world);
    return rig.host;
  }};
  // Constructing the view host already builds the tree, and that runs the shell's factory. This is
  // why host() can be used as soon as the rig exists.
  platform::ui::ViewHost ui{[this] { return shell.body(); }, kWindow};

  VistrelUniversalSessionHost& host() { return *shell.host(); }
  void key(std::uint16_t code, Modifiers modifiers = {}, bool repeat = false) {
    ui.handle(KeyEvent{code, modifiers, repeat});
    ui.update();
  }
  // Unlike key(), this does not update the tree, so a test can send a whole gesture between two
  // updates.
  void pointer(PointerPhase phase, platform::canvas::Point at, double timeSec) {
    ui.handle(PointerEvent{phase, at, timeSec, {}});
  }
  // Updates first so that the frame belongs to the current state, then presses and releases at its
  // centre without moving, which keeps the press from becoming a drag. The assertion is fatal only
  // to this helper: when the tag is missing, the calling test carries on.
  void tap(const std::string& tag) {
    ui.update();
    const auto frame = ui.tree().screenFrame(tag);
    ASSERT_TRUE(frame.has_value()) << tag;
    const platform::canvas::Point centre{frame->x + frame->width / 2, frame->y + frame->height / 2};
    pointer(PointerPhase::down, centre, 0);
    pointer(PointerPhase::up, centre, 0.05);
    ui.update();
  }
};

TEST(AppShell, BuildsItsHostOnceAndTheStageTakesHitsWhereTheHUDLeavesRoom) {
  ShellRig s;
  EXPECT_EQ(s.factoryRuns, 1) << "the view tree's first build needs the host";
  s.ui.update();
  // A direct call to body() must reuse the host as well, not only an update through the view host.
  s.shell.body();
  EXPECT_EQ(s.factoryRuns, 1);
  const int hit = s.ui.tree().hitTest(kStagePoint);
  ASSERT_GE(hit, 0);
  const auto stage = s.ui.tree().findTag("stage");
  ASSERT_FALSE(stage.empty());
  bool underStage = false;
  // The hit may be a box nested inside the stage, so the loop climbs the parent links until it
  // passes the root, whose parent is negative.
  for (int b = hit; b >= 0; b = s.ui.tree().boxes[static_cast<std::size_t>(b)].parent)
    underStage |= b == stage[0];
  EXPECT_TRUE(underStage);
  EXPECT_TRUE(s.shell.stageView()->acceptsFirstResponder());
}

TEST(AppShell, KeysActOnTheHardwareCodeAndEveryKeyIsSwallowed) {
  struct Case {
    const char* name;
    std::uint16_t code;
    Modifiers modifiers;
    bool repeat;
    std::function<bool(const FakeWorld&, const VistrelUniversalSessionHost&)> happened;
  };
  // Demands exactly one action, so a key that acts twice fails as well as one that sends the wrong
  // id.
  const auto actionWas = [](std::int64_t id) {
    return [id](const FakeWorld& w, const VistrelUniversalSessionHost&) {
      return w.actions.size() == 1 && w.actions[0].actionID == id;
    };
  };
  // Covers the state that the C, R, T, L and action keys change, so a blocked key cannot slip
  // through by doing another key's work.
  const auto nothing = [](const FakeWorld& w, const VistrelUniversalSessionHost& h) {
    return w.actions.empty() && w.cameraPresetCycles == 0 && w.realmIndex == 0 && !*h.tabletopFlip &&
           !w.vcamState.manualLensOverrideMm;
  };
  const Case cases[] = {
      {"C", key::kC, {}, false, [](const FakeWorld& w, const auto&) { return w.cameraPresetCycles == 1; }},
      {"R", key::kR, {}, false, [](const FakeWorld& w, const auto&) { return w.realmIndex == 1; }},
      {"T",
       key::kT,
       {},
       false,
       [](const FakeWorld&, const auto& h) { return *h.tabletopFlip && h.hudState->tabletopFlip; }},
      {"L",
       key::kL,
       {},
       false,
       [](const FakeWorld& w, const auto&) { return w.vcamState.manualLensOverrideMm == 24.0f; }},
      {"1", key::k1, {}, false, actionWas(1)},
      {"2", key::k2, {}, false, actionWas(2)},
      {"3", key::k3, {}, false, actionWas(3)},
      {"4", key::k4, {}, false, actionWas(4)},
      {"Space", key::kSpace, {}, false, actionWas(0)},
      {"Shift-Space still acts", key::kSpace, {.shift = true}, false, actionWas(0)},
      {"Command-C", key::kC, {.command = true}, false, nothing},
      {"Command-R", key::kR, {.command = true}, false, nothing},
      {"held-down Space", key::kSpace, {}, true, nothing},
      {"5", key::k5, {}, false, nothing},
      {"9", key::k9, {}, false, nothing},
      {"A", key::kA, {}, false, nothing},
      {"Return", key::kReturn, {}, false, nothing},
  };
  for (const Case& c : cases) {
    // A new rig for each case keeps the counters at zero, which the exact comparisons above rely
    // on.
    ShellRig s;
    // The stage is called directly because the return value is what matters here. Z is bound to
    // nothing, so it must report the key as handled and still leave the world untouched for the
    // case that follows.
    EXPECT_TRUE(s.shell.stageView()->keyDown(KeyEvent{key::kZ, {}, false})) << "swallowed";
    s.key(c.code, c.modifiers, c.repeat);
    EXPECT_TRUE(c.happened(*s.world, s.host())) << c.name;
  }
}

TEST(AppShell, TheWheelZoomsWithinTheOrbitLimits) {
  ShellRig s;
  const auto scroll = [&](double lines, bool precise = false) {
    platform::ui::ScrollEvent e;
    e.location = kStagePoint;
    e.deltaY = lines;
    e.precise = precise;
    s.ui.handle(e);
  };
  scroll(1);
  // One wheel line counts as 10 points and each point moves the camera by 0.22, so the distance
  // goes from 25 to 22.8.
  EXPECT_FLOAT_EQ(s.world->distance, 25.0f - 10 * 0.22f) << "a wheel notch away brings the camera closer";
  scroll(-2, true);
  // A precise delta is not multiplied by 10: two points back add 0.44, giving 23.24.
  EXPECT_FLOAT_EQ(s.world->distance, 25.0f - 10 * 0.22f + 2 * 0.22f) << "trackpad deltas are points";
  // Each call moves 11 units, so the near limit is reached on the second and the rest must hold
  // it. Going back, 12, 23 and 34 lead to the far limit on the third.
  for (int i = 0; i < 50; ++i) scroll(5);
  EXPECT_EQ(s.world->distance, 12.0f);
  for (int i = 0; i < 50; ++i) scroll(-5);
  EXPECT_EQ(s.world->distance, 38.0f);
  // The single sync was there before the 102 scroll events and none of them may add another.
  EXPECT_EQ(s.host().hudSyncCount(), 1) << "zooming does not sync the HUD";
}

TEST(AppShell, DragOrbitsTheCameraAfterItsMinimumDistanceAndClampsThePitch) {
  ShellRig s;
  const float yaw0 = s.world->yaw, pitch0 = s.world->pitch;
  s.pointer(PointerPhase::down, kStagePoint, 0.0);
  // The offset (2, 1) is about 2.24 points long, short of the 4 needed to begin a drag.
  s.pointer(PointerPhase::moved, {kStagePoint.x + 2, kStagePoint.y + 1}, 0.1);
  EXPECT_EQ(s.world->yaw, yaw0) << "under 4 points the drag has not begun";
  s.pointer(PointerPhase::moved, {kStagePoint.x + 10, kStagePoint.y}, 0.2);
  EXPECT_EQ(s.world->yaw, yaw0) << "the first change only records the position";
  // Movement is measured from the position recorded by the previous change, 10 points right of the
  // press. That makes 20 points each way: yaw changes by -0.11 and pitch by 0.09.
  s.pointer(PointerPhase::moved, {kStagePoint.x + 30, kStagePoint.y + 20}, 0.3);
  EXPECT_EQ(s.world->yaw, yaw0 + 20.0f * -0.0055f) << "the yaw falls as the drag moves right";
  EXPECT_EQ(s.world->pitch, pitch0 + 20.0f * 0.0045f);
  // Another 280 points down would add 1.26 to the pitch, so the upper limit takes over.
  s.pointer(PointerPhase::moved, {kStagePoint.x + 30, kStagePoint.y + 300}, 0.4);
  EXPECT_EQ(s.world->pitch, 1.18f);
  // The 600 points back up are worth 2.7, far more than the whole pitch range, so this lands on
  // the lower limit.
  s.pointer(PointerPhase::moved, {kStagePoint.x + 30, kStagePoint.y - 300}, 0.5);
  EXPECT_EQ(s.world->pitch, 0.24f);
  // The release comes a full second after the last move, so the long upward stroke before it no
  // longer counts as speed.
  s.pointer(PointerPhase::up, {kStagePoint.x + 30, kStagePoint.y - 300}, 1.5);
  EXPECT_FALSE(s.shell.lastDrag().has_value());
  EXPECT_TRUE(s.world->actions.empty()) << "a drag that came to rest is no flick";
}

TEST(AppShell, AVerticalFlickTakesThePrimaryActionOnlyWhenItIsPossible) {
  struct Case {
    const char* name;
    double dx, dy;
    bool canPrimary;
    bool acts;
  };
  // The fast vertical flicks cover 120 points in 50 ms, or 2400 points per second, and the
  // horizontal one is faster still at 3200. The slow drag manages 120 per second, but its 6 points
  // pass the 4-point minimum, so it is a real drag that must not act.
  for (const Case c :
       {Case{"fast upward flick", 0, -120, true, true}, Case{"fast downward flick", 0, 120, true, true},
        Case{"horizontal flick", 160, 0, true, false}, Case{"primary not possible", 0, -120, false, false},
        Case{"slow vertical drag", 0, -6, true, false}}) {
    // A new rig keeps the action of one flick from being counted in the next case.
    ShellRig s;
    s.world->canExecutePrimary = c.canPrimary;
    // Five moves 10 ms apart: the release velocity is the drag's speed.
    for (int i = 0; i <= 5; ++i) {
      const double f = i / 5.0;
      s.pointer(i == 0 ? PointerPhase::down : PointerPhase::moved,
                {kStagePoint.x + c.dx * f, kStagePoint.y + c.dy * f}, 0.01 * i);
    }
    s.pointer(PointerPhase::up, {kStagePoint.x + c.dx, kStagePoint.y + c.dy}, 0.055);
    EXPECT_EQ(s.world->actions.size(), c.acts ? 1u : 0u) << c.name;
    if (c.acts) {
      EXPECT_EQ(s.world->actions[0].actionID, 0) << c.name;
    }
  }
}

TEST(AppShell, AFlickWhoseMotionsArePolledInOneFrameStillActs) {
  // At a low frame rate every motion of a flick waits in SDL's queue and is polled in the same
  // frame; their own timestamps, 8 ms apart, give the flick its speed.
  ShellRig s;
  s.world->canExecutePrimary = true;
  const Uint32 ticks = 200'000;
  std::vector<SDL_Event> frame;
  for (int i = 0; i <= 5; ++i) {
    SDL_Event e{};
    e.type = i == 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEMOTION;
    // The press is stamped 48 ms before `ticks` and the last motion 8 ms before it. With 24 points
    // up in every 8 ms, the flick runs at 3000 points per second.
    e.common.timestamp = ticks - 48 + 8 * static_cast<Uint32>(i);
    const int y = static_cast<int>(kStagePoint.y) - 24 * i;
    if (i == 0) {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = static_cast<int>(kStagePoint.x);
      e.button.y = y;
    } else {
      e.motion.x = static_cast<int>(kStagePoint.x);
      e.motion.y = y;
    }
    frame.push_back(e);
  }
  // The copy keeps the last motion's timestamp, so the release falls at the same instant.
  // SDL_Event is a union, so the coordinates are read from the queued event and not from the copy
  // being rewritten.
  SDL_Event up = frame.back();
  up.type = SDL_MOUSEBUTTONUP;
  up.button.button = SDL_BUTTON_LEFT;
  up.button.x = frame.back().motion.x;
  up.button.y = frame.back().motion.y;
  frame.push_back(up);
  s.ui.update();
  for (const SDL_Event& e : frame) {
    // 12.5 seconds and `ticks` name the same moment on two clocks, so the press belongs at 12.452
    // s. Giving every event the time of polling would leave the flick without a duration.
    const auto event = platform::ui::sdl::translate(e, kWindow, 12.5, ticks);
    ASSERT_TRUE(event);
    s.ui.handle(*event);
  }
  ASSERT_EQ(s.world->actions.size(), 1u);
  EXPECT_EQ(s.world->actions[0].actionID, 0);
}

TEST(AppShell, EveryHUDCallbackReachesItsHostAction) {
  ShellRig s;
  // The callbacks are called directly, without the view tree. They share one rig, so expectations
  // build on each other: configureCalls holds one entry after the mode choice and two after the
  // rematch.
  const VistrelHUDCallbacks callbacks = s.shell.makeCallbacks();
  callbacks.onSelectMode(1);
  ASSERT_EQ(s.world->configureCalls.size(), 1u);
  EXPECT_EQ(s.world->configureCalls[0].first, 1);
  callbacks.onExecuteAction(2);
  ASSERT_EQ(s.world->actions.size(), 1u);
  EXPECT_EQ(s.world->actions[0].actionID, 2);
  callbacks.onToggleFlip();
  EXPECT_TRUE(*s.host().tabletopFlip);
  callbacks.onCycleLens();
  EXPECT_EQ(s.world->vcamState.manualLensOverrideMm, 24.0f);
  callbacks.onCycleCamera();
  EXPECT_EQ(s.world->cameraPresetCycles, 1);
  callbacks.onToggleSimulcam();
  EXPECT_TRUE(*s.host().simulcam);
  callbacks.onToggleMute();
  EXPECT_TRUE(*s.host().muted);
  callbacks.onOpenModeSheet();
  EXPECT_TRUE(*s.host().showModeSheet);
  // The next-realm rematch changes the realm, then starts the current mode again.
  s.world->realmIndex = 0;
  callbacks.onNextRealmRematch();
  EXPECT_EQ(s.world->realmIndex, 1);
  ASSERT_EQ(s.world->configureCalls.size(), 2u);
  EXPECT_EQ(s.world->configureCalls[1].first, s.world->modeIndex);
  callbacks.onCycleRealm();
  // The realm was 1 after the rematch, so this step also shows the index wrapping round to 0.
  EXPECT_EQ(s.world->realmIndex, 0);
}

TEST(AppShell, HUDButtonsInTheTreeReachTheHost) {
  ShellRig s;
  s.tap("hud.primary");
  ASSERT_EQ(s.world->actions.size(), 1u);
  EXPECT_EQ(s.world->actions[0].actionID, 0);
  // The number at the end of the tag is the action id for a tactical button and the mode index for
  // a pill.
  s.tap("hud.tactical.2");
  ASSERT_EQ(s.world->actions.size(), 2u);
  EXPECT_EQ(s.world->actions[1].actionID, 2);
  s.tap("hud.pill.1");
  ASSERT_EQ(s.world->configureCalls.size(), 1u);
  EXPECT_EQ(s.world->configureCalls[0].first, 1);
}

// The creator overlay wraps the stage and the HUD: its pill sits at the left edge over the HUD,
// its controller lives as long as the shell, and its buttons work through the same view tree.
TEST(AppShell, TheCreatorOverlayWrapsTheHUDAndKeepsItsStudio) {
  ShellRig s;
  s.ui.update();
  const auto studio = s.shell.creatorOverlay()->studio();
  ASSERT_FALSE(s.ui.tree().findTag("creator.expand").empty());
  EXPECT_TRUE(s.ui.tree().findTag("creator.facecam").empty());
  s.tap("creator.expand");
  EXPECT_TRUE(*studio->isToolbarExpanded);
  // The group opens with the expander's spring, run by the window's frames.
  s.shell.creatorOverlay()->advanceAnimations(0);
  s.shell.creatorOverlay()->advanceAnimations(1);
  s.ui.update();
  ASSERT_FALSE(s.ui.tree().findTag("creator.record").empty());
  // The shell's recorder has no window to record until the loop attaches one.
  s.tap("creator.record");
  EXPECT_EQ(*studio->statusMessage, "Screen Recorder ready (enable Screen Recording in System Settings)");
  s.shell.body();
  EXPECT_EQ(s.shell.creatorOverlay()->studio(), studio) << "a shell update keeps the controller";

  // The look of the overlay over the HUD, with the facecam's studio preview (no camera here).
  studio->toggleCamera();
  studio->frameShape = KezFacecamShapeV1045::rounded;
  s.ui.update();
  const auto image = s.ui.render(1.0, platform::canvas::Color::rgb(0.12, 0.10, 0.08));
  const auto path =
      std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / "engine" / "creator_overlay_over_hud.png";
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(platform::canvas::writePng(path, image).ok());
  studio->toggleCamera();
}

// Meshes the vault could not load leave gaps on the table: the window says which, over the
// stage, without taking its clicks.
TEST(AppShell, AVaultWithMissingMeshesIsShownInTheWindow) {
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "every mesh present" : "one mesh missing");
    hosttest::HostRig rig;
    rig.vaultSpec.vaultSubfolderName = "ShellVault";
    rig.vaultSpec.pakFilename = "shell.vhpak";
    rig.vaultSpec.fallbackAbsoluteVaultPath = (rig.folder.path() / "fallback").string();
    rig.vaultSpec.bespokeStems = {"Dungeon_FlagstoneTile_V1", "Hero_SunbladePaladin_V1"};
    const auto vault = rig.folder.path() / "resources" / "ShellVault";
    std::filesystem::create_directories(vault);
    std::vector<VHMSVertex> vertices(3);
    vertices[1].position = {1, 0, 0};
    vertices[2].position = {0, 1, 0};
    const auto mesh = *encodeVHMSVersion2(vertices, {0, 1, 2});
    for (const auto& stem : rig.vaultSpec.bespokeStems) {
      if (!complete && stem == "Hero_SunbladePaladin_V1") continue;
      std::ofstream(vault / (stem + ".vhmesh"), std::ios::binary)
          .write(reinterpret_cast<const char*>(mesh.data()), static_cast<std::streamsize>(mesh.size()));
    }
    VistrelUniversalAppShellView shell{[&rig] {
      rig.make(FakeWorld::make());
      return rig.host;
    }};
    platform::ui::ViewHost ui{[&shell] { return shell.body(); }, kWindow};
    ui.update();
    ASSERT_NE(rig.host->vault()->mesh("Dungeon_FlagstoneTile_V1"), nullptr);
    const auto notice = ui.tree().findTag("vault-notice");
    if (complete) {
      EXPECT_TRUE(notice.empty());
      EXPECT_FALSE(rig.host->vaultNotice());
      continue;
    }
    ASSERT_FALSE(notice.empty());
    ASSERT_TRUE(rig.host->vaultNotice());
    EXPECT_NE(rig.host->vaultNotice()->find("\"Hero_SunbladePaladin_V1\""), std::string::npos);
    const auto frame = ui.tree().screenFrame("vault-notice");
    ASSERT_TRUE(frame);
    EXPECT_GT(frame->width, 0);
    EXPECT_LE(frame->x + frame->width, kWindow.width);
    // The notice over the HUD, to look at.
    const auto path =
        std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / "engine" / "vault_notice_over_hud.png";
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(
        platform::canvas::writePng(path, ui.render(1.0, platform::canvas::Color::rgb(0.12, 0.10, 0.08)))
            .ok());
  }
}

// Quitting while a recording runs saves it as STOP would: the movie is in the clips folder.
TEST(AppShell, AnExitDuringARecordingSavesIt) {
  test_support::TempFolder videos;
  ::setenv("XDG_VIDEOS_DIR", videos.path().c_str(), 1);
  ShellRig s;
  EXPECT_TRUE(s.shell.saveRecordingBeforeExit(60)) << "nothing to save";
  const auto& recorder = s.shell.screenRecorder();
  recorder->setFrameSize(64, 48);
  const auto studio = s.shell.creatorOverlay()->studio();
  studio->startRecording(s.shell.overlayGameTitle());
  s.host().services().queue->drain();
  ASSERT_TRUE(*studio->isRecording);
  recorder->submitFrame(std::vector<std::uint8_t>(64 * 48 * 4, 200), 64, 48,
                        s.host().services().clock->monotonicSeconds());
  EXPECT_TRUE(s.shell.saveRecordingBeforeExit(60));
  ::unsetenv("XDG_VIDEOS_DIR");
  EXPECT_FALSE(*studio->isRecording);
  std::vector<std::filesystem::path> movies;
  for (const auto& entry : std::filesystem::directory_iterator(videos / "VornhollowClips"))
    movies.push_back(entry.path());
  ASSERT_EQ(movies.size(), 1u);
  EXPECT_EQ(*studio->statusMessage, "Saved " + movies.front().filename().string());
  EXPECT_EQ(
      platform::readMovieInfo(movies.front()).firstStream(platform::MediaStreamKind::video)->packetCount, 1);
}

TEST(ModeSheet, ListsEveryModeKeepsOpenForALanguageAndClosesForAMode) {
  ShellRig s;
  s.world->modes.push_back({2, "Mode C", "Mode C Full", "Third mode"});
  s.world->modes.push_back({3, "Mode D", "Mode D Full", "Fourth mode"});
  // The modes were added to the world behind the host's back, so the HUD state has to be synced
  // before the sheet can list them.
  s.host().syncHUD();
  s.tap("hud.icon.Mode");
  ASSERT_TRUE(*s.host().showModeSheet);
  s.ui.update();
  ASSERT_FALSE(s.ui.tree().findTag("modeSheet").empty());
  // The fake world brings modes 0 and 1 itself, and the two added above make four.
  for (int id = 0; id < 4; ++id)
    EXPECT_FALSE(s.ui.tree().findTag("modeSheet.mode." + std::to_string(id)).empty()) << id;
  EXPECT_TRUE(s.ui.tree().findTag("hud.pill.3").empty()) << "the HUD shows only three pills";

  s.tap("modeSheet.language.hi");
  EXPECT_EQ(*s.host().language, VistrelLanguage::hindi);
  EXPECT_EQ(s.host().hudState->language, VistrelLanguage::hindi);
  EXPECT_TRUE(*s.host().showModeSheet) << "a language choice keeps the sheet open";

  s.tap("modeSheet.mode.3");
  ASSERT_EQ(s.world->configureCalls.size(), 1u);
  EXPECT_EQ(s.world->configureCalls[0].first, 3);
  EXPECT_FALSE(*s.host().showModeSheet) << "a mode choice closes it";

  // Done and Escape close it too.
  s.host().showModeSheet = true;
  s.tap("modeSheet.done");
  EXPECT_FALSE(*s.host().showModeSheet);
  s.host().showModeSheet = true;
  // key() sends its event before it updates, so the sheet must already be in the tree to receive
  // Escape. tap() updates first and does not need this.
  s.ui.update();
  s.key(key::kEscape);
  EXPECT_FALSE(*s.host().showModeSheet);
}

TEST(ModeSheet, TheSharePlayCardHostsTheCurrentMatchAndShowsTheOutcome) {
  ShellRig s;
  s.world->titles.clear();  // no English title: the activity is called "Tabletop"
  s.world->modeIndex = 1;
  s.host().showModeSheet = true;
  s.ui.update();
  // Looks for a text that matches exactly anywhere under the card, and returns false when the
  // sheet is not in the tree.
  auto captionShown = [&](const std::string& text) {
    const auto card = s.ui.tree().findTag("modeSheet.sharePlay");
    if (card.empty()) return false;
    const auto texts = s.ui.tree().textsUnder(card[0]);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  EXPECT_TRUE(captionShown("Sync every 3D roll and move live over FaceTime"));
  EXPECT_TRUE(captionShown("Invite"));
  // Set before the tap because the match seed is taken from the wall clock when the card starts
  // the session.
  s.rig.clock.setWallSeconds(1'700'000'999.4);
  s.tap("modeSheet.sharePlay");
  EXPECT_TRUE(s.world->configureCalls.empty()) << "the card does not reset the local match";
  s.ui.update();
  EXPECT_TRUE(captionShown(VistrelSharePlayCoordinator::kStatusLive));
  // The status text is live straight after the tap, but the session object is only looked at after
  // a poll, which hands it to the coordinator.
  s.host().pollSharePlay();
  ASSERT_NE(s.host().sharePlay().groupSession(), nullptr);
  const auto& activity = s.host().sharePlay().groupSession()->activity();
  EXPECT_EQ(activity.at("gameTitle"), "Tabletop");
  EXPECT_EQ(activity.at("modeIndex"), 1);
  // The fraction of the second is dropped before the XOR: 1700000999 ^ 0x5348 = 1699981231.
  EXPECT_EQ(activity.at("initialSeed").get<std::uint64_t>(), 1'700'000'999ull ^ 0x5348u);
  s.ui.update();
  EXPECT_TRUE(captionShown("LIVE"));
}

TEST(ScriptedInput, ParsesEveryCommandAndNamesTheFirstBadLine) {
  const auto steps = vistrel_script::parse(
      "# a comment\n\nwait 1.5\nframes 3\nkey space\nkey return alt\ntap hud.primary\nclick 10 20\n"
      "drag 1 2 3 4 0.5\nscroll -2\nfixed-dt 0.02\nawait-turn 1 30\nawait-shareplay\nawait-solo 5\n"
      "await-winner 90\nplay-seat 1 0.5\nscreenshot /tmp/x.png\nresize 1000 700\nsignal term\nsignal int\n"
      "quit\nawait-live-qa 300\nplay-seat 0 0.4 6\n");
  ASSERT_TRUE(steps.ok()) << steps.error().message;
  ASSERT_EQ(steps.value().size(), 21u);
  const auto& resize = std::get<vistrel_script::Resize>(steps.value()[15].command);
  EXPECT_EQ(resize.width, 1000);
  EXPECT_EQ(resize.height, 700);
  EXPECT_EQ(std::get<vistrel_script::Signal>(steps.value()[16].command).number, SIGTERM);
  EXPECT_EQ(std::get<vistrel_script::Signal>(steps.value()[17].command).number, SIGINT);
  EXPECT_EQ(steps.value()[0].line, 3);
  EXPECT_EQ(std::get<vistrel_script::Wait>(steps.value()[0].command).seconds, 1.5);
  EXPECT_TRUE(std::get<vistrel_script::Key>(steps.value()[3].command).modifiers.option);
  const auto& await = std::get<vistrel_script::Await>(steps.value()[9].command);
  EXPECT_EQ(await.seat, 1);
  EXPECT_EQ(await.timeoutSec, 30);
  EXPECT_EQ(std::get<vistrel_script::Await>(steps.value()[10].command).timeoutSec, 60);
  EXPECT_FALSE(std::get<vistrel_script::PlaySeat>(steps.value()[13].command).presses.has_value());
  const auto& qa = std::get<vistrel_script::Await>(steps.value()[19].command);
  EXPECT_EQ(qa.condition, vistrel_script::Condition::liveDeviceQADone);
  EXPECT_EQ(qa.timeoutSec, 300);
  EXPECT_EQ(std::get<vistrel_script::PlaySeat>(steps.value()[20].command).presses, 6);

  struct Bad {
    const char* text;
    int line;
  };
  for (const Bad b :
       {Bad{"wait\n", 1}, Bad{"wait x\n", 1}, Bad{"wait 1\nkey hyper\n", 2}, Bad{"key a meta\n", 1},
        Bad{"fixed-dt 0\n", 1}, Bad{"fixed-dt nan\n", 1}, Bad{"drag 1 2 3\n", 1}, Bad{"jump\n", 1},
        Bad{"\n\nquit now\n", 3}, Bad{"play-seat 0 1 0\n", 1}, Bad{"await-live-qa x\n", 1},
        Bad{"resize 0 700\n", 1}, Bad{"resize 800\n", 1}, Bad{"signal hup\n", 1}}) {
    const auto parsed = vistrel_script::parse(b.text);
    ASSERT_FALSE(parsed.ok()) << b.text;
    EXPECT_EQ(parsed.error().code, b.line) << b.text;
  }
}

}  // namespace
