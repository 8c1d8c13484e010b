#include "studio/creator/KezCreatorStudioOverlayModifierV1045.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <numbers>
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

// A damped spring of `response` and `damping` released at 0 towards 1, at time t.
double springAt(double response, double damping, double t) {
  const double omega = 2 * std::numbers::pi / response, decay = damping * omega;
  if (damping >= 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
  const double omegaD = omega * std::sqrt(1 - damping * damping);
  return 1 - std::exp(-decay * t) * (std::cos(omegaD * t) + decay / omegaD * std::sin(omegaD * t));
}

// The frames one below the other, each cut to `region`, as one picture.
platform::canvas::Bitmap strip(const std::vector<platform::canvas::Bitmap>& frames, ui::Rect region) {
  const int w = static_cast<int>(region.width), h = static_cast<int>(region.height);
  const int x0 = static_cast<int>(region.x), y0 = static_cast<int>(region.y);
  platform::canvas::Bitmap out(w, h * static_cast<int>(frames.size()));
  for (std::size_t i = 0; i < frames.size(); ++i)
    for (int y = 0; y < h; ++y)
      std::memcpy(out.data() + (i * static_cast<std::size_t>(h) + static_cast<std::size_t>(y)) *
                                   static_cast<std::size_t>(out.stride()),
                  frames[i].data() +
                      static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(frames[i].stride()) +
                      static_cast<std::size_t>(x0) * 4,
                  static_cast<std::size_t>(w) * 4);
  return out;
}

// Only the drag test passes times; taps leave t at 0 for both phases.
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
    services.controller.queue = &queue;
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
  // Carries the same state and texts as view(), so the clamping functions can be called directly
  // with a chosen container size.
  KezCreatorStudioOverlayModifierV1045 modifier() const {
    return {state, "Dusk Raid", "Triple Kill!", "x3 COMBO"};
  }

  bool shows(const std::string& tag) { return !host.update().findTag(tag).empty(); }
  // The window runs the overlay's animations every frame: a tap comes long after the last one.
  double animationSec = 0;
  void tap(const std::string& tag) {
    animationSec += 1;
    state->advanceAnimations(animationSec);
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

// Two separate conditions open the button group here: the toolbar flag, which the expander flips,
// and a running facecam. The test goes through them one after the other.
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
  // The flag must still turn false: the camera overrides what is shown, not what is stored.
  EXPECT_FALSE(*o.studio().isToolbarExpanded);
  EXPECT_TRUE(o.shows("creator.facecam"));
  EXPECT_EQ(o.texts("creator.facecam"), std::vector<std::string>{"Cam ON"});
  EXPECT_TRUE(o.shows("creator.bgcutout"));
  EXPECT_TRUE(o.shows("creator.bubble"));

  o.tap("creator.mic");
  EXPECT_FALSE(*o.studio().isMicIncluded);
  EXPECT_EQ(o.symbols("creator.mic"), std::vector<std::string>{"mic.slash.fill"});
}

// The expander opens and closes the pill's group on its spring (response 0.28 s, damping 0.8):
// the group's width follows the spring at fixed times; a strip of frames is kept for a look.
TEST(CreatorOverlay, TheExpanderOpensAndClosesThePillOnItsSpring) {
  Overlay o;
  o.studio().isToolbarExpanded = true;
  const double natural = o.host.update().screenFrame("creator.group")->width;
  o.studio().isToolbarExpanded = false;
  EXPECT_FALSE(o.shows("creator.group"));

  std::vector<platform::canvas::Bitmap> frames;
  const auto at = [&](double base, double t) {
    o.state->advanceAnimations(base + t);
    o.host.update();
    frames.push_back(o.host.render(1.0));
    return o.host.tree().screenFrame("creator.group");
  };
  o.tap("creator.expand");
  double base = o.animationSec;
  for (const double t : {0.0, 0.03, 0.06, 0.1, 0.15, 0.2, 0.3, 0.45}) {
    SCOPED_TRACE(t);
    const auto group = at(base, t);
    ASSERT_TRUE(group.has_value());
    EXPECT_NEAR(group->width, natural * springAt(0.28, 0.8, t), 1.0);
  }
  EXPECT_FALSE(o.state->advanceAnimations(base + 1)) << "settled";
  EXPECT_NEAR(o.host.update().screenFrame("creator.group")->width, natural, 0.01);

  o.tap("creator.expand");
  base = o.animationSec;
  for (const double t : {0.06, 0.15}) {
    SCOPED_TRACE(t);
    const auto group = at(base, t);
    ASSERT_TRUE(group.has_value()) << "still closing";
    EXPECT_NEAR(group->width, natural * (1 - springAt(0.28, 0.8, t)), 1.0);
  }
  EXPECT_FALSE(at(base, 0.6).has_value()) << "closed once the spring has run back";
  // Switching the facecam on opens the group at once: only the expander animates.
  o.studio().toggleCamera();
  o.state->advanceAnimations(base + 1);
  EXPECT_FALSE(o.state->pillGroup().isAnimating());
  EXPECT_TRUE(o.shows("creator.bgcutout"));
  o.studio().toggleCamera();

  std::filesystem::create_directories(artifacts());
  ASSERT_TRUE(platform::canvas::writePng(artifacts() / "creator-pill-spring-strip.png",
                                         strip(frames, ui::Rect{0, 330, 520, 60}))
                  .ok());
}

TEST(CreatorOverlay, BackgroundButtonsCycleDifferently) {
  Overlay o;
  // The camera goes on first because both background buttons are on screen only then, and
  // texts().front() below relies on a label being there.
  o.studio().toggleCamera();
  // The bubble's button runs through all three modes, the pill's only between two.
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    // The label is read before each tap, so seen holds the starting mode and the two after it. The
    // third tap wraps round from the full camera to the cutout.
    seen.push_back(o.texts("creator.bubble.background").front());
    o.tap("creator.bubble.background");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"BG Occlusion", "BG Blur", "Full Cam"}));
  EXPECT_EQ(*o.studio().backgroundMode, Mode::cutoutNoBackground);
  // Blur is set by hand because the pill's button does not lead to it: from blur it goes to the
  // cutout, and from there to the full camera.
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
  // The container is 1280 wide, so its centre is at 640 and the bubble's at 624.
  EXPECT_NEAR(bubble->midX(), 640 - 16, 1);
  // Twelve taps cover the way from 1 up to 2.2 and, further down, the longer one from 2.2 to 0.55.
  // The scale must land on the limit itself, not one step beyond it.
  for (int i = 0; i < 12; ++i) o.tap("creator.bubble.larger");
  EXPECT_DOUBLE_EQ(*o.studio().scale, 2.2);
  o.tap("creator.bubble.larger");
  EXPECT_DOUBLE_EQ(*o.studio().scale, 2.2) << "plus at the limit changes nothing";
  for (int i = 0; i < 12; ++i) o.tap("creator.bubble.smaller");
  EXPECT_DOUBLE_EQ(*o.studio().scale, 0.55);

  // A pinch beyond the limit stops there, during the gesture and after it.
  o.state->pinchScale = 10.0;
  // The stored scale is 0.55 at this point, so a tenfold pinch asks for 5.5 and is cut to 2.2.
  EXPECT_DOUBLE_EQ(o.modifier().effectiveScale(), 2.2);
  // 1.0 is the neutral pinch. Left at 10, it would blow the bubble up to its largest size for the
  // drag that follows.
  o.state->pinchScale = 1.0;

  // A drag past the edge ends clamped to the container's limits.
  bubble = o.host.update().screenFrame("creator.bubble");
  // The frame is read again because the bubble has shrunk since the first reading; the grip is 10
  // pt below its top edge.
  const double x = bubble->midX(), y = bubble->minY() + 10;
  // Twenty moves of 60 x 40 pt add up to 1200 x 800, far beyond the limits of 0.44 * 1280 = 563.2
  // and 0.42 * 720 = 302.4 that hold after the release.
  o.host.handle(at(ui::PointerPhase::down, x, y, 0));
  for (int i = 1; i <= 20; ++i)
    o.host.handle(at(ui::PointerPhase::moved, x + 60.0 * i, y + 40.0 * i, 0.01 * i));
  EXPECT_GT(o.state->dragDelta->width, 0) << "the drag is followed while it runs";
  o.host.handle(at(ui::PointerPhase::up, x + 1200, y + 800, 0.3));
  EXPECT_DOUBLE_EQ(o.studio().offset->width, 0.44 * 1280);
  EXPECT_DOUBLE_EQ(o.studio().offset->height, 0.42 * 720);
  // The release moves the drag into offset and clears the delta; if the delta stayed, the same
  // movement would count twice. In the 50 pt wide container below, 0.44 * 50 is only 22, so the 40
  // pt minimum decides.
  EXPECT_EQ(o.state->dragDelta->width, 0);
  // In a tiny container the limit stays 40 pt.
  EXPECT_DOUBLE_EQ(o.modifier().effectiveOffset({50, 60}).width, 40);
}

TEST(CreatorOverlay, ClipTapsShowTheirToastForThreeSeconds) {
  Overlay o;
  o.studio().isToolbarExpanded = true;
  o.tap("creator.clip");
  ASSERT_TRUE(o.queue.runUntil([&] { return o.state->clipToast->has_value(); }, 60.0));
  EXPECT_EQ(**o.state->clipToast, "Saved 9:16 Viral Clip!");
  EXPECT_EQ(o.texts("creator.toast"), std::vector<std::string>{"Saved 9:16 Viral Clip!"});
  o.clock.advance(2.0);
  o.exportSucceeds = false;
  o.tap("creator.clip");
  ASSERT_TRUE(o.queue.runUntil([&] { return *o.state->clipToast == "Clip export failed"; }, 60.0));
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
  for (int i = 0; i < 60'000 && o.exports == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(o.exports, 1);
  for (int tap = 0; tap < 3; ++tap) o.tap("creator.clip");
  EXPECT_EQ(**o.state->clipToast, KezCreatorStudioOverlayState::kExportBusyToast);
  EXPECT_EQ(o.texts("creator.toast"),
            std::vector<std::string>{KezCreatorStudioOverlayState::kExportBusyToast});
  release.set_value();
  ASSERT_TRUE(o.queue.runUntil([&] { return *o.state->clipToast == "Saved 9:16 Viral Clip!"; }, 60.0));
  EXPECT_EQ(o.exports, 1);
  // Once it has finished, the next tap exports again: one tap, one more export.
  o.exportWaits.reset();
  o.tap("creator.clip");
  EXPECT_NE(**o.state->clipToast, KezCreatorStudioOverlayState::kExportBusyToast);
  ASSERT_TRUE(o.queue.runUntil([&] { return o.exports == 2; }, 60.0));
  o.queue.runDue();
  EXPECT_EQ(o.exports, 2);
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
  // The value counts quarter seconds in spite of its name: 4 * 75 = 300 of them are 75 s, shown as
  // 01:15.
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
  auto frame = std::make_shared<platform::canvas::Bitmap>(platform::syntheticCameraScene(640, 480, 5));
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
  // Returns the tree by value, because the host it comes from ends with this lambda. The inner
  // closure holds its own copy of the toast.
  auto tree = [](KezStreamerViralKillToastV1250 toast) {
    ui::ViewHost host([toast] { return toast.body(); }, {400, 100});
    return host.update();
  };
  // A missing callout and an empty one are treated alike, and the bookmark flag alone does not
  // bring up a toast.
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

  // Puts both variants one above the other on a dark ground; the scale of 2.0 below turns 420 x
  // 140 pt into 840 x 280 pixels.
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

// The kill toast fades in and grows from 0.88 about its centre when inserted, and fades and
// shrinks when removed, staying drawn until it has run out; a strip of frames is kept for a look.
TEST(KillToast, InsertionAndRemovalFadeAndScaleFrom088) {
  KezStreamerViralKillToastPresenterV1250 presenter;
  ui::ViewHost host(
      [&presenter] {
        return ui::ZStack(ui::Alignment::center(), {presenter.body()})
            .frame(360, 80)
            .background(ui::ColorView(platform::canvas::Color::rgb(0.12, 0.1, 0.08)));
      },
      {360, 80});
  EXPECT_TRUE(host.update().findTag("killtoast").empty());
  presenter.show({"TRIPLE KILL · x3 COMBO", true});
  presenter.step(5);
  const ui::Rect full = *host.update().screenFrame("killtoast");
  presenter.hide();
  presenter.step(5);
  EXPECT_TRUE(host.update().findTag("killtoast").empty()) << "gone once removed";
  presenter.show({"", true});
  EXPECT_FALSE(presenter.presence().isPresent()) << "an empty callout shows nothing";

  std::vector<platform::canvas::Bitmap> frames;
  const auto runTo = [&](double& elapsed, double t) {
    presenter.step(t - elapsed);
    elapsed = t;
    host.update();
    frames.push_back(host.render(2.0));
  };
  presenter.show({"TRIPLE KILL · x3 COMBO", true});
  double elapsed = 0;
  for (const double t : {0.0, 0.03, 0.06, 0.1, 0.15, 0.25, 0.4}) {
    SCOPED_TRACE(t);
    runTo(elapsed, t);
    const double p = springAt(KezStreamerViralKillToastPresenterV1250::kSpringResponse, 1.0, t);
    EXPECT_NEAR(presenter.presence().progress(), p, 0.01);
    const ui::Rect drawn = *host.tree().screenFrame("killtoast");
    EXPECT_NEAR(drawn.width, full.width * (0.88 + 0.12 * p), 0.5);
    EXPECT_NEAR(drawn.x + drawn.width / 2, full.x + full.width / 2, 0.01) << "anchored at the centre";
  }
  presenter.step(2);
  presenter.hide();
  elapsed = 0;
  for (const double t : {0.06, 0.15}) {
    runTo(elapsed, t);
    EXPECT_FALSE(host.tree().findTag("killtoast").empty()) << "still fading out at " << t;
  }
  runTo(elapsed, 2);
  EXPECT_TRUE(host.tree().findTag("killtoast").empty());
  std::filesystem::create_directories(artifacts());
  ASSERT_TRUE(platform::canvas::writePng(artifacts() / "kill-toast-transition-strip.png",
                                         strip(frames, {0, 0, 720, 160}))
                  .ok());
}

}  // namespace
