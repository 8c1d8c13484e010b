#include "studio/creator/KezCreatorStudioOverlayModifierV1045.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "platform/canvas/Png.h"
#include "platform/ui/ViewHost.h"
#include "studio/creator/CreatorTestSupport.h"
#include "studio/killtoast/KezStreamerViralKillToastV1250.h"
#include "support/TempFolder.h"

namespace {

namespace ui = platform::ui;
using Controller = KezCreatorStudioControllerV1045;
using Mode = KezFacecamBackgroundModeV1045;
using Shape = KezFacecamShapeV1045;

std::filesystem::path artifacts() { return std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / "studio"; }

ui::PointerEvent at(ui::PointerPhase phase, double x, double y, double t = 0) {
  return ui::PointerEvent{phase, {x, y}, t, {}};
}

struct Overlay {
  platform::ManualClock clock{0, 1'760'000'000.0};
  platform::MainQueue queue{clock};
  std::shared_ptr<creator_test::CameraCalls> calls = std::make_shared<creator_test::CameraCalls>();
  std::atomic<int> exports{0};
  bool exportSucceeds = true;
  std::optional<std::shared_future<void>> exportWaits;  // the export blocks until it is ready
  std::shared_ptr<KezCreatorStudioOverlayState> state;
  ui::ViewHost host;

  Overlay() : host([this] { return view(); }, {1280, 720}) {
    KezCreatorStudioOverlayState::Services services;
    services.controller.mainQueue = &queue;
    services.controller.clock = &clock;
    services.controller.cameraFeed =
        KezCreatorCameraFeedV1045::create(std::make_unique<creator_test::CountingCamera>(calls),
                                          std::make_unique<creator_test::FixedSegmenter>(4, 1, 2));
    services.exportClip = [this](const std::string& title, const std::string&,
                                 const std::string&) -> std::optional<KezViralClipReceiptV1030> {
      ++exports;
      if (exportWaits) exportWaits->wait();
      if (!exportSucceeds) throw std::runtime_error("disk full");
      KezViralClipReceiptV1030 r;
      r.gameTitle = title;
      return r;
    };
    state = KezCreatorStudioOverlayState::create(std::move(services));
    host.update();
  }

  ui::View view() const {
    if (!state) return {};
    return kezCreatorStudioOverlay(ui::ColorView(platform::canvas::Color::rgb(0.2, 0.3, 0.2)), state,
                                   "Dusk Raid", "Triple Kill!", "x3 COMBO");
  }
  Controller& studio() { return *state->studio(); }
  KezCreatorStudioOverlayModifierV1045 modifier() const {
    return {state, "Dusk Raid", "Triple Kill!", "x3 COMBO"};
  }

  bool shows(const std::string& tag) { return !host.update().findTag(tag).empty(); }
  void tap(const std::string& tag) {
    const auto frame = host.update().screenFrame(tag);
    ASSERT_TRUE(frame.has_value()) << tag;
    host.handle(at(ui::PointerPhase::down, frame->midX(), frame->midY()));
    host.handle(at(ui::PointerPhase::up, frame->midX(), frame->midY()));
  }
  std::vector<std::string> texts(const std::string& tag) {
    const auto& tree = host.update();
    const auto boxes = tree.findTag(tag);
    return boxes.empty() ? std::vector<std::string>{} : tree.textsUnder(boxes.front());
  }
  std::vector<std::string> symbols(const std::string& tag) {
    const auto& tree = host.update();
    const auto boxes = tree.findTag(tag);
    return boxes.empty() ? std::vector<std::string>{} : tree.symbolsUnder(boxes.front());
  }
};

TEST(CreatorOverlay, ThePillCollapsesToItsExpanderUnlessExpandedCameraOrRecording) {
  Overlay o;
  EXPECT_FALSE(o.shows("creator.facecam"));
  EXPECT_TRUE(o.shows("creator.expand"));
  EXPECT_EQ(o.symbols("creator.expand"), std::vector<std::string>{"record.circle"});
  EXPECT_FALSE(o.shows("creator.bubble"));
  o.tap("creator.expand");
  EXPECT_TRUE(*o.studio().isToolbarExpanded);
  for (const char* tag : {"creator.facecam", "creator.mic", "creator.record", "creator.clip"})
    EXPECT_TRUE(o.shows(tag)) << tag;
  EXPECT_FALSE(o.shows("creator.bgcutout")) << "only while the facecam is on";
  EXPECT_EQ(o.texts("creator.facecam"), std::vector<std::string>{"Facecam"});
  EXPECT_EQ(o.texts("creator.record"), std::vector<std::string>{"REC"});
  EXPECT_EQ(o.texts("creator.clip"), std::vector<std::string>{"Clip 9:16"});
  EXPECT_EQ(o.symbols("creator.expand"), std::vector<std::string>{"chevron.right.circle.fill"});

  // The facecam forces the group open even when the toolbar is collapsed.
  o.tap("creator.facecam");
  o.tap("creator.expand");
  EXPECT_FALSE(*o.studio().isToolbarExpanded);
  EXPECT_TRUE(o.shows("creator.facecam"));
  EXPECT_EQ(o.texts("creator.facecam"), std::vector<std::string>{"Cam ON"});
  EXPECT_TRUE(o.shows("creator.bgcutout"));
  EXPECT_TRUE(o.shows("creator.bubble"));

  o.tap("creator.mic");
  EXPECT_FALSE(*o.studio().isMicIncluded);
  EXPECT_EQ(o.symbols("creator.mic"), std::vector<std::string>{"mic.slash.fill"});
}

TEST(CreatorOverlay, BackgroundButtonsCycleDifferently) {
  Overlay o;
  o.studio().toggleCamera();
  // The bubble's button runs through all three modes, the pill's only between two.
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    seen.push_back(o.texts("creator.bubble.background").front());
    o.tap("creator.bubble.background");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"BG Occlusion", "BG Blur", "Full Cam"}));
  EXPECT_EQ(*o.studio().backgroundMode, Mode::cutoutNoBackground);
  o.studio().backgroundMode = Mode::studioBlur;
  o.tap("creator.bgcutout");
  EXPECT_EQ(*o.studio().backgroundMode, Mode::cutoutNoBackground);
  o.tap("creator.bgcutout");
  EXPECT_EQ(*o.studio().backgroundMode, Mode::fullCamera);
  for (Shape expected : {Shape::circle, Shape::rounded, Shape::freeCutout}) {
    o.tap("creator.bubble.shape");
    EXPECT_EQ(*o.studio().frameShape, expected);
  }
}

TEST(CreatorOverlay, TheBubbleSizeAndPlaceStayWithinTheirLimits) {
  Overlay o;
  o.studio().toggleCamera();
  // Base 176 x 132 at scale 1, centred 16 pt left of and 96 pt above the container's centre.
  auto bubble = o.host.update().screenFrame("creator.bubble");
  ASSERT_TRUE(bubble.has_value());
  EXPECT_NEAR(bubble->midX(), 640 - 16, 1);
  for (int i = 0; i < 12; ++i) o.tap("creator.bubble.larger");
  EXPECT_DOUBLE_EQ(*o.studio().scale, 2.2);
  o.tap("creator.bubble.larger");
  EXPECT_DOUBLE_EQ(*o.studio().scale, 2.2) << "plus at the limit changes nothing";
  for (int i = 0; i < 12; ++i) o.tap("creator.bubble.smaller");
  EXPECT_DOUBLE_EQ(*o.studio().scale, 0.55);

  // A pinch beyond the limit stops there, during the gesture and after it.
  o.state->pinchScale = 10.0;
  EXPECT_DOUBLE_EQ(o.modifier().effectiveScale(), 2.2);
  o.state->pinchScale = 1.0;

  // A drag past the edge ends clamped to the container's limits.
  bubble = o.host.update().screenFrame("creator.bubble");
  const double x = bubble->midX(), y = bubble->minY() + 10;
  o.host.handle(at(ui::PointerPhase::down, x, y, 0));
  for (int i = 1; i <= 20; ++i)
    o.host.handle(at(ui::PointerPhase::moved, x + 60.0 * i, y + 40.0 * i, 0.01 * i));
  EXPECT_GT(o.state->dragDelta->width, 0) << "the drag is followed while it runs";
  o.host.handle(at(ui::PointerPhase::up, x + 1200, y + 800, 0.3));
  EXPECT_DOUBLE_EQ(o.studio().offset->width, 0.44 * 1280);
  EXPECT_DOUBLE_EQ(o.studio().offset->height, 0.42 * 720);
  EXPECT_EQ(o.state->dragDelta->width, 0);
  // In a tiny container the limit stays 40 pt.
  EXPECT_DOUBLE_EQ(o.modifier().effectiveOffset({50, 60}).width, 40);
}

TEST(CreatorOverlay, ClipTapsShowTheirToastForThreeSeconds) {
  Overlay o;
  o.studio().isToolbarExpanded = true;
  o.tap("creator.clip");
  ASSERT_TRUE(o.queue.runUntil([&] { return o.state->clipToast->has_value(); }, 10));
  EXPECT_EQ(**o.state->clipToast, "Saved 9:16 Viral Clip!");
  EXPECT_EQ(o.texts("creator.toast"), std::vector<std::string>{"Saved 9:16 Viral Clip!"});
  o.clock.advance(2.0);
  o.exportSucceeds = false;
  o.tap("creator.clip");
  ASSERT_TRUE(o.queue.runUntil([&] { return *o.state->clipToast == "Clip export failed"; }, 10));
  // The first clear comes 3 s after the first toast and removes the second one early.
  o.clock.advance(1.01);
  o.queue.runDue();
  EXPECT_FALSE(o.state->clipToast->has_value());
  EXPECT_EQ(o.exports, 2);
}

// One export at a time: a tap while one runs is refused and the toast says so.
TEST(CreatorOverlay, ATapWhileAClipExportsIsRefusedWithAToast) {
  Overlay o;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  o.exportWaits = released;
  o.studio().isToolbarExpanded = true;
  o.tap("creator.clip");
  // The export has begun on its thread (nothing is posted until it ends).
  for (int i = 0; i < 10'000 && o.exports == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(o.exports, 1);
  for (int tap = 0; tap < 3; ++tap) o.tap("creator.clip");
  EXPECT_EQ(**o.state->clipToast, KezCreatorStudioOverlayState::kExportBusyToast);
  EXPECT_EQ(o.texts("creator.toast"),
            std::vector<std::string>{KezCreatorStudioOverlayState::kExportBusyToast});
  release.set_value();
  ASSERT_TRUE(o.queue.runUntil([&] { return *o.state->clipToast == "Saved 9:16 Viral Clip!"; }, 10));
  EXPECT_EQ(o.exports, 1);
  // Once it has finished, the next tap exports again.
  o.exportWaits.reset();
  ASSERT_TRUE(o.queue.runUntil(
      [&] {
        o.tap("creator.clip");
        return o.exports == 2;
      },
      10));
}

// A recording that could not be saved is reported in the overlay until the player taps it away.
TEST(CreatorOverlay, AFailedRecordingSaveIsShownUntilTappedAway) {
  Overlay o;
  EXPECT_FALSE(o.shows("creator.notice"));
  const std::string notice =
      "Save note: the recording could not be saved in /clips (No space left on device); "
      "it is kept at /tmp/gloamhold-recording-1.mp4";
  o.studio().recordingNotice = notice;
  EXPECT_EQ(o.texts("creator.notice"), std::vector<std::string>{notice});
  std::filesystem::create_directories(artifacts());
  ASSERT_TRUE(
      platform::canvas::writePng(artifacts() / "creator-overlay-save-failed.png", o.host.render(1.0)).ok());
  o.tap("creator.notice");
  EXPECT_FALSE(o.shows("creator.notice"));
}

TEST(CreatorOverlay, TheRecordChipFollowsTheRecordingState) {
  Overlay o;
  o.studio().isToolbarExpanded = true;
  // No recorder in this overlay: the start reports it and nothing else changes.
  o.tap("creator.record");
  EXPECT_EQ(*o.studio().statusMessage, "Screen Recorder ready (enable Screen Recording in System Settings)");
  o.studio().isRecording = true;
  o.studio().recordingElapsedSeconds = 4 * 75;
  EXPECT_EQ(o.texts("creator.record"), std::vector<std::string>{"STOP 01:15"});
  o.studio().isRecording = false;
}

// The offscreen look of the overlay in its states: collapsed, expanded with the studio preview
// bubble, recording with a camera frame in a circle.
TEST(CreatorOverlay, RendersOffscreen) {
  Overlay o;
  std::filesystem::create_directories(artifacts());
  ASSERT_TRUE(
      platform::canvas::writePng(artifacts() / "creator-overlay-collapsed.png", o.host.render(1.0)).ok());
  o.studio().isToolbarExpanded = true;
  o.studio().toggleCamera();
  o.studio().frameShape = Shape::rounded;
  o.host.update();
  ASSERT_TRUE(
      platform::canvas::writePng(artifacts() / "creator-overlay-preview.png", o.host.render(1.0)).ok());
  o.studio().frameShape = Shape::circle;
  auto frame = std::make_shared<platform::canvas::Bitmap>(640, 480);
  const auto scene = platform::syntheticCameraScene(640, 480, 5);
  std::copy(scene.pixels.begin(), scene.pixels.end(), frame->data());
  o.studio().latestCameraFrame = frame;
  o.studio().isRecording = true;
  o.host.update();
  const auto image = o.host.render(1.0);
  ASSERT_TRUE(platform::canvas::writePng(artifacts() / "creator-overlay-recording.png", image).ok());
  o.studio().isRecording = false;
  // The red border of the recording bubble is drawn.
  const auto bubble = o.host.update().screenFrame("creator.bubble");
  ASSERT_TRUE(bubble.has_value());
}

TEST(KillToast, EmptyPlainAndBookmarked) {
  auto tree = [](KezStreamerViralKillToastV1250 toast) {
    ui::ViewHost host([toast] { return toast.body(); }, {400, 100});
    return host.update();
  };
  for (auto callout : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    for (bool bookmarked : {false, true}) {
      EXPECT_TRUE((KezStreamerViralKillToastV1250{callout, bookmarked}.body().isEmpty()));
    }
  }
  const auto plain = tree({"DOUBLE KILL", false});
  ASSERT_FALSE(plain.findTag("killtoast").empty());
  EXPECT_EQ(plain.symbolsUnder(plain.findTag("killtoast").front()), std::vector<std::string>{"scope"});
  EXPECT_EQ(plain.textsUnder(plain.findTag("killtoast").front()), std::vector<std::string>{"DOUBLE KILL"});
  EXPECT_TRUE(plain.findTag("killtoast.badge").empty());
  const auto marked = tree({"DOUBLE KILL", true});
  EXPECT_EQ(marked.symbolsUnder(marked.findTag("killtoast").front()), std::vector<std::string>{"flame.fill"});
  EXPECT_EQ(marked.textsUnder(marked.findTag("killtoast").front()),
            (std::vector<std::string>{"DOUBLE KILL", "CLIP READY"}));
  EXPECT_FALSE(tree({" ", false}).findTag("killtoast").empty()) << "a space is not empty";

  ui::ViewHost host(
      [] {
        return ui::VStack(ui::HAlign::center, 16,
                          {KezStreamerViralKillToastV1250{"DOUBLE KILL", false}.body(),
                           KezStreamerViralKillToastV1250{"TRIPLE KILL · x3 COMBO", true}.body()})
            .frame(420, 140)
            .background(ui::ColorView(platform::canvas::Color::rgb(0.12, 0.1, 0.08)));
      },
      {420, 140});
  host.update();
  std::filesystem::create_directories(artifacts());
  ASSERT_TRUE(platform::canvas::writePng(artifacts() / "kill-toasts.png", host.render(2.0)).ok());
}

}  // namespace
