#include "studio/creator/KezCreatorStudioControllerV1045.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/vision/ImageFilters.h"
#include "studio/creator/CreatorTestSupport.h"
#include "studio/creator/StudioScreenRecorder.h"
#include "support/TempFolder.h"

namespace {

using creator_test::CameraCalls;
using creator_test::CountingCamera;
using creator_test::FixedSegmenter;
using Controller = KezCreatorStudioControllerV1045;
using Mode = KezFacecamBackgroundModeV1045;

// The recorder seam's stand-in: answers start and stop as told, on the test's thread.
class ScriptedRecorder final : public CreatorScreenRecorder {
 public:
  bool available = true;
  std::optional<std::string> startError;
  std::optional<std::string> stopError;
  bool microphone = false;
  // Starts as true so that a later false proves the controller switched it off.
  bool camera = true;
  std::vector<std::filesystem::path> outputs;
  Handler pendingStart;

  bool isAvailable() const override { return available; }
  void setMicrophoneEnabled(bool enabled) override { microphone = enabled; }
  void setCameraEnabled(bool enabled) override { camera = enabled; }
  // Answers before returning, so any delay a test sees comes from the controller's own queue and
  // not from the recorder.
  void startRecording(Handler handler) override { handler(startError); }
  void stopRecording(const std::filesystem::path& output, Handler handler) override {
    // The path is noted even when the stop is told to fail, and no file is written to it.
    outputs.push_back(output);
    handler(stopError);
  }
};

struct Fixture {
  platform::ManualClock clock{0, 1'760'000'000.0};
  platform::MainQueue queue{clock};
  std::shared_ptr<CameraCalls> calls = std::make_shared<CameraCalls>();
  std::shared_ptr<ScriptedRecorder> recorder = std::make_shared<ScriptedRecorder>();
  test_support::TempFolder clips;
  std::vector<std::filesystem::path> revealed;
  std::shared_ptr<Controller> controller;

  // `openFolders`: no reveal hook, so a saved movie opens its folder in the file manager.
  explicit Fixture(platform::SyntheticCameraOptions camera = {}, bool openFolders = false) {
    Controller::Services services;
    services.queue = &queue;
    services.clock = &clock;
    services.cameraFeed = KezCreatorCameraFeedV1045::create(std::make_unique<CountingCamera>(calls, camera),
                                                            std::make_unique<FixedSegmenter>(4, 1, 2));
    services.recorder = recorder;
    services.clipsDirectory = clips.path();
    if (!openFolders)
      services.revealFile = [this](const std::filesystem::path& path) { revealed.push_back(path); };
    controller = Controller::create(std::move(services));
  }
  ~Fixture() { controller.reset(); }

  // Runs the main queue until the camera start has answered.
  void settle(const std::string& status) {
    EXPECT_TRUE(queue.runUntil([&] { return *controller->statusMessage == status; }, 60.0)) << status;
  }
  void tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      clock.advance(Controller::kTimerIntervalSec);
      queue.runDue();
    }
  }
};

TEST(CreatorStudioController, StartsWithThePublishedDefaults) {
  Fixture f;
  const Controller& c = *f.controller;
  EXPECT_FALSE(*c.isToolbarExpanded);
  EXPECT_FALSE(*c.isCameraEnabled);
  EXPECT_EQ(*c.backgroundMode, Mode::cutoutNoBackground);
  EXPECT_EQ(*c.frameShape, KezFacecamShapeV1045::freeCutout);
  EXPECT_TRUE(*c.isMirrored);
  EXPECT_TRUE(*c.isMicIncluded);
  EXPECT_FALSE(*c.isRecording);
  EXPECT_EQ(*c.recordingElapsedSeconds, 0);
  EXPECT_EQ(*c.micActivityLevel, 0.25);
  EXPECT_EQ(*c.statusMessage, "Creator Cam Ready");
  EXPECT_EQ(*c.latestCameraFrame, nullptr);
  EXPECT_FALSE(*c.isUsingLiveHardwareCamera);
  EXPECT_EQ(c.offset->width, -16);
  EXPECT_EQ(c.offset->height, -96);
  EXPECT_EQ(*c.scale, 1.0);
  EXPECT_EQ(c.formattedRecordingTime(), "00:00");
  // The timer exists only while the camera or a recording needs it.
  EXPECT_FALSE(c.hasTimer());
}

TEST(CreatorStudioController, FormatsTicksAndClampsTheBubble) {
  Fixture f;
  for (auto [ticks, text] : {std::pair<std::int64_t, const char*>{239, "00:59"},
                             {240, "01:00"},
                             {14'400, "60:00"},
                             {3, "00:00"},
                             {4, "00:01"},
                             {240 * 100 + 8, "100:02"}}) {
    f.controller->recordingElapsedSeconds = ticks;
    EXPECT_EQ(f.controller->formattedRecordingTime(), text) << ticks;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Scales are held between 0.55 and 2.2, and NaN lands on the lower bound instead of passing
  // through.
  for (auto [in, out] : {std::pair{3.0, 2.2}, {0.1, 0.55}, {1.0, 1.0}, {nan, 0.55}, {2.2, 2.2}, {0.55, 0.55}})
    EXPECT_EQ(Controller::clampScale(in), out) << in;
  struct OffsetCase {
    platform::canvas::Size offset, container, expected;
  };
  // The limit on each axis is half the container less 48, the same on both sides: 800 / 2 - 48 =
  // 352 and 600 / 2 - 48 = 252. A 50-wide container would give -23, so the limit does not drop
  // below 40. NaN goes to the negative limit.
  for (const OffsetCase& c :
       {OffsetCase{{500, -500}, {800, 600}, {352, -252}}, OffsetCase{{500, -500}, {50, 50}, {40, -40}},
        OffsetCase{{nan, nan}, {800, 600}, {-352, -252}}, OffsetCase{{10, -20}, {800, 600}, {10, -20}}}) {
    const platform::canvas::Size got = Controller::clampOffset(c.offset, c.container);
    EXPECT_NEAR(got.width, c.expected.width, 1e-9);
    EXPECT_NEAR(got.height, c.expected.height, 1e-9);
  }
}

TEST(CreatorStudioController, TheCameraSwitchPushesSettingsAndOwnsTheTimerWhileNoRecordingRuns) {
  Fixture f;
  Controller& c = *f.controller;
  c.backgroundMode = Mode::fullCamera;
  c.isMirrored = false;
  // The feed got both: a full-camera, unmirrored frame is the camera image itself.
  const auto frame = platform::syntheticCameraScene(64, 48, 3);
  EXPECT_TRUE(std::ranges::equal(c.cameraFeed()->processFrame(frame).bytes(), frame.bytes()));
  c.isMirrored = true;
  EXPECT_TRUE(std::ranges::equal(c.cameraFeed()->processFrame(frame).bytes(),
                                 platform::vision::mirrored(frame).bytes()));

  c.toggleCamera();
  EXPECT_TRUE(*c.isCameraEnabled);
  EXPECT_TRUE(c.hasTimer());
  f.settle("Live Camera Active");
  EXPECT_TRUE(*c.isUsingLiveHardwareCamera);
  EXPECT_TRUE(f.queue.runUntil([&] { return *c.latestCameraFrame != nullptr; }, 60.0));

  c.toggleCamera();
  EXPECT_FALSE(*c.isCameraEnabled);
  EXPECT_FALSE(*c.isUsingLiveHardwareCamera);
  EXPECT_EQ(*c.statusMessage, "Live Camera Active") << "the status keeps its value";
  EXPECT_FALSE(c.hasTimer());
  EXPECT_NE(*c.latestCameraFrame, nullptr) << "the last frame stays";

  c.toggleCamera();
  EXPECT_TRUE(c.hasTimer()) << "a fresh timer at the second switch-on";
  f.settle("Live Camera Active");
}

TEST(CreatorStudioController, TheMeterFollowsTheMicrophoneSwitch) {
  Fixture f;
  Controller& c = *f.controller;
  // The meter is updated by the timer, and the camera switch is what sets the timer going here.
  // The test need not wait for the camera itself.
  c.toggleCamera();
  for (int i = 0; i < 40; ++i) {
    f.tick();
    EXPECT_GE(*c.micActivityLevel, 0.18);
    EXPECT_LE(*c.micActivityLevel, 0.73);
  }
  // The level drops to exactly 0 at the next tick, below the 0.18 floor that applies while the
  // microphone is included.
  c.isMicIncluded = false;
  for (int i = 0; i < 8; ++i) {
    f.tick();
    EXPECT_EQ(*c.micActivityLevel, 0);
  }
}

TEST(CreatorStudioController, AStartThatAnswersAfterSwitchOffClaimsNothing) {
  Fixture f;
  Controller& c = *f.controller;
  f.calls->holdAccess = true;
  c.toggleCamera();
  // Ensures the start is parked in its access check, so the switch-off truly overtakes it.
  f.calls->waitUntilAccessReached();
  c.toggleCamera();  // off again before the camera answered
  f.calls->release();
  // Let the feed's completion reach the main queue and run.
  f.queue.runUntil([] { return false; }, 0.3);
  // The overtaken start still completes, but the controller must ignore its text as well as its
  // live flag, so the initial status survives.
  EXPECT_EQ(*c.statusMessage, "Creator Cam Ready");
  EXPECT_FALSE(*c.isUsingLiveHardwareCamera);
  EXPECT_EQ(f.calls->starts, 0) << "the camera never started";
}

TEST(CreatorStudioController, ACameraFailureKeepsTheFacecamOnWithAStudioPreview) {
  Fixture f({.present = false});
  Controller& c = *f.controller;
  c.toggleCamera();
  f.settle("No front camera detected — using Studio Preview");
  // A missing camera changes only the live flag and the status; the user's switch stays on.
  EXPECT_TRUE(*c.isCameraEnabled);
  EXPECT_FALSE(*c.isUsingLiveHardwareCamera);
}

TEST(CreatorStudioController, RecordingStatesTextsAndTheTimer) {
  Fixture f;
  Controller& c = *f.controller;
  f.recorder->available = false;
  c.toggleRecording("Three Word Title");
  f.queue.drain();
  EXPECT_EQ(*c.statusMessage, "Screen Recorder ready (enable Screen Recording in System Settings)");
  EXPECT_FALSE(*c.isRecording);
  EXPECT_FALSE(c.hasTimer());

  f.recorder->available = true;
  f.recorder->startError = "the display went away";
  c.startRecording("Three Word Title");
  f.queue.drain();
  EXPECT_EQ(*c.statusMessage, "Rec error: the display went away");
  EXPECT_FALSE(*c.isRecording);

  f.recorder->startError.reset();
  c.isMicIncluded = false;
  c.toggleRecording("Three Word Title");
  EXPECT_FALSE(*c.isRecording) << "nothing changes until the recorder answers";
  f.queue.drain();
  EXPECT_TRUE(*c.isRecording);
  EXPECT_FALSE(f.recorder->microphone);
  EXPECT_FALSE(f.recorder->camera);
  EXPECT_EQ(*c.statusMessage, "REC (Game Audio)");
  EXPECT_TRUE(c.hasTimer());
  f.tick(9);
  EXPECT_EQ(*c.recordingElapsedSeconds, 9);
  EXPECT_EQ(*c.micActivityLevel, 0);

  // Two stops in the same second: the second gets its own file.
  c.toggleRecording("Three Word Title");
  f.queue.drain();
  EXPECT_FALSE(*c.isRecording);
  EXPECT_FALSE(c.hasTimer()) << "the camera is off, so the stop ends the timer";
  EXPECT_EQ(*c.statusMessage, "Saved Three_Word_Title_CreatorRec_1760000002.mp4");
  EXPECT_EQ(*c.recordingElapsedSeconds, 9) << "kept until the next start";
  c.isMicIncluded = true;
  c.startRecording("Three Word Title");
  f.queue.drain();
  EXPECT_EQ(*c.statusMessage, "REC (Game + Mic + Cam)");
  EXPECT_EQ(*c.recordingElapsedSeconds, 0);
  c.stopRecording("Three Word Title");
  f.queue.drain();
  ASSERT_EQ(f.recorder->outputs.size(), 2u);
  EXPECT_EQ(f.recorder->outputs[1].filename(), "Three_Word_Title_CreatorRec_1760000002-2.mp4");
  EXPECT_EQ(f.revealed, f.recorder->outputs);
  EXPECT_EQ(f.recorder->outputs[0].parent_path(), f.clips.path());

  // With the camera on, a stop leaves the timer running; a failed save says so.
  c.toggleCamera();
  f.settle("Live Camera Active");
  c.startRecording("T");
  f.queue.drain();
  f.recorder->stopError = "disk full";
  c.stopRecording("T");
  f.queue.drain();
  EXPECT_EQ(*c.statusMessage, "Save note: disk full");
  EXPECT_FALSE(*c.isRecording);
  EXPECT_TRUE(c.hasTimer());
  EXPECT_EQ(f.revealed.size(), 2u) << "no file manager for a failed save";
  EXPECT_EQ(*c.recordingNotice, "Save note: disk full") << "the overlay shows the failure";
  EXPECT_FALSE(std::filesystem::exists(f.recorder->outputs.back())) << "no empty movie under the final name";
  f.recorder->stopError.reset();
  c.startRecording("T");
  f.queue.drain();
  EXPECT_EQ(*c.recordingNotice, std::nullopt) << "a new recording clears the notice";
  // A second stop before the first has answered asks nothing more of the recorder.
  const std::size_t stops = f.recorder->outputs.size();
  c.stopRecording("T");
  c.stopRecording("T");
  f.queue.drain();
  EXPECT_EQ(f.recorder->outputs.size(), stops + 1);
}

// With the real recorder and a clips folder that cannot be made, the stop keeps the movie, and the
// notice the overlay shows says where it is.
// PATH with `folder` first, for as long as it lives.
struct PathFirst {
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  explicit PathFirst(const std::filesystem::path& folder) {
    ::setenv("PATH", (folder.string() + ":" + saved).c_str(), 1);
  }
  ~PathFirst() { ::setenv("PATH", saved.c_str(), 1); }
};

// The saved movie's folder opens in the desktop's file manager, and that program is reaped by the
// main queue rather than left a zombie.
TEST(CreatorStudioController, ASavedRecordingOpensItsFolderAndTheFileManagerIsReaped) {
  test_support::TempFolder bin;
  const std::filesystem::path opened = bin / "opened";
  {
    std::ofstream stub(bin / "xdg-open");
    stub << "#!/bin/sh\necho \"$$ $1\" > '" << opened.string() << ".partial' && mv '" << opened.string()
         << ".partial' '" << opened.string() << "'\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  PathFirst path(bin.path());
  Fixture f({}, /*openFolders=*/true);
  Controller& c = *f.controller;
  c.startRecording("T");
  f.queue.drain();
  c.stopRecording("T");
  f.queue.drain();
  // The stub runs on its own; its record appears when it has run.
  for (int wait = 0; wait < 60'000 && !std::filesystem::exists(opened); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(std::filesystem::exists(opened));
  std::string pid, folder;
  std::ifstream(opened) >> pid >> folder;
  EXPECT_EQ(folder, f.clips.path().string());
  // Each second of the queue's clock looks for its exit once.
  const std::filesystem::path process = "/proc/" + pid;
  for (int second = 0; second < 60'000 && std::filesystem::exists(process); ++second) {
    f.clock.advance(1.0);
    f.queue.runDue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(std::filesystem::exists(process)) << "xdg-open was left a zombie";
}

TEST(CreatorStudioController, AFailedSaveTellsThePlayerWhereTheRecordingIs) {
  test_support::TempFolder folder;
  std::ofstream(folder / "file") << "x";
  platform::ManualClock clock{0, 1'760'000'000.0};
  platform::MainQueue queue{clock};
  auto recorder = std::make_shared<StudioScreenRecorder>(StudioScreenRecorder::Options{.clock = &clock});
  recorder->setFrameSize(64, 48);
  Controller::Services services;
  services.queue = &queue;
  services.clock = &clock;
  services.cameraFeed =
      KezCreatorCameraFeedV1045::create(std::make_unique<CountingCamera>(std::make_shared<CameraCalls>()),
                                        std::make_unique<FixedSegmenter>(4, 1, 2));
  services.recorder = recorder;
  services.clipsDirectory = folder / "file" / "clips";
  services.revealFile = [](const std::filesystem::path&) { FAIL() << "a failed save shows no file"; };
  auto c = Controller::create(std::move(services));
  c->startRecording("T");
  queue.drain();
  ASSERT_TRUE(*c->isRecording);
  for (int i = 0; i < 5; ++i) {
    recorder->submitFrame(std::vector<std::uint8_t>(64 * 48 * 4, 128), 64, 48, clock.monotonicSeconds());
    clock.advance(0.1);
  }
  c->stopRecording("T");
  ASSERT_TRUE(queue.runUntil([&] { return !*c->isRecording; }, 60.0));
  ASSERT_TRUE(c->recordingNotice->has_value());
  const std::string& notice = **c->recordingNotice;
  EXPECT_EQ(notice.rfind("Save note: ", 0), 0u) << notice;
  EXPECT_EQ(*c->statusMessage, notice);
  const std::string marker = "it is kept at ";
  ASSERT_NE(notice.find(marker), std::string::npos) << notice;
  const std::filesystem::path kept = notice.substr(notice.find(marker) + marker.size());
  EXPECT_TRUE(std::filesystem::is_regular_file(kept)) << notice;
  EXPECT_GT(std::filesystem::file_size(kept), 0u);
  std::filesystem::remove(kept);
}

// Drops the controller while a camera start and a timer are both outstanding, so whatever they
// left on the queue runs without it.
TEST(CreatorStudioController, AnswersAfterTheControllerIsGoneDoNothing) {
  Fixture f;
  f.controller->toggleCamera();
  f.controller.reset();
  // The condition never holds, so this simply pumps the queue for 0.2 s to let a late camera
  // answer arrive.
  EXPECT_NO_FATAL_FAILURE(f.queue.runUntil([] { return false; }, 0.2));
  // Four intervals pass, enough for a timer left behind to fire.
  EXPECT_NO_FATAL_FAILURE(f.tick(4));
}

}  // namespace
