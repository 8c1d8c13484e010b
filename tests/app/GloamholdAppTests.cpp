// The real program under Xvfb: a scripted player presses keys, turns the wheel, drags, opens the
// mode sheet and takes screenshots; two programs play one match over a loopback SharePlay session.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/XvfbServer.h"
#include "platform/canvas/Png.h"
#include "platform/media/MovieReader.h"
#include "support/LoopbackPort.h"
#include "support/TempFolder.h"

namespace {

const std::filesystem::path kArtifacts = GLOAM_TEST_ARTIFACTS_DIR;

void writeText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

struct Run {
  Run(std::string environment, std::string arguments = {})
      : environment(std::move(environment)), arguments(std::move(arguments)) {}
  std::string environment;  // "NAME=value ..." for this program
  std::string arguments;    // shell words after the program's path
};

using app_test::haveXvfb;
using app_test::readText;
using app_test::shellQuote;
using app_test::XvfbServer;
using test_support::freeLoopbackPort;

// Runs the programs side by side on a virtual X server of their own (Xvfb picks a free display
// itself and says which), each with its own loopback ports for SharePlay and co-op and its own
// home folder unless its environment sets them; the exit status of the whole run: 0 when every
// program ended with 0, 124 when the run outlived `timeoutSec` (a guard against a hang only).
// The server and the programs are one process group, ended together.
int runUnderXvfb(const std::vector<Run>& programs, const std::filesystem::path& folder,
                 int timeoutSec = 1800) {
  using Clock = XvfbServer::Clock;
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSec);
  XvfbServer server(folder, deadline);
  if (!server.ok()) return -1;
  std::vector<pid_t> running;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    // SDL unloads the X11 and GL driver libraries before exit, so the leak checker of sanitizer
    // builds can no longer tell their process-lifetime caches from ours; leaks are checked by the
    // unit tests, errors still abort here.
    const std::filesystem::path home = folder / ("home" + std::to_string(i));
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* ownHome = std::getenv("HOME");
    const std::string cacheHome = cache && *cache       ? cache
                                  : ownHome && *ownHome ? std::string(ownHome) + "/.cache"
                                                        : "";
    std::filesystem::create_directories(home);
    const std::string command =
        "exec env SDL_VIDEODRIVER=x11 ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 DISPLAY=:" +
        server.display() + " HOME=" + shellQuote(home.string()) +
        " XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_STATE_HOME= XDG_CACHE_HOME=" + shellQuote(cacheHome) +
        " GLOAMHOLD_SHAREPLAY_PORT=" + std::to_string(freeLoopbackPort()) +
        " GLOAMHOLD_COOP_PORT=" + std::to_string(freeLoopbackPort()) + " " + programs[i].environment + " '" +
        GLOAMHOLD_EXECUTABLE + "' " + programs[i].arguments;
    const pid_t pid = server.start(command, folder / ("program" + std::to_string(i) + ".log"));
    if (pid < 0) return -1;
    running.push_back(pid);
  }
  int status = 0;
  while (!running.empty()) {
    if (Clock::now() >= deadline) return 124;
    const std::size_t before = running.size();
    std::erase_if(running, [&](pid_t pid) {
      int code = 0;
      if (!server.ended(pid, code)) return false;
      if (code != 0) status = 1;
      return true;
    });
    if (running.size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

// Pixels of an image that differ clearly from its top-left pixel: a uniform image has none.
double variedFraction(const platform::canvas::Bitmap& image) {
  const auto first = image.pixel(0, 0);
  std::int64_t varied = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      const auto p = image.pixel(x, y);
      if (std::abs(p.red - first.red) + std::abs(p.green - first.green) + std::abs(p.blue - first.blue) > 0.1)
        ++varied;
    }
  }
  return static_cast<double>(varied) / ((image.width() / 4) * (image.height() / 4));
}

std::string programLogs(const std::filesystem::path& folder, int count) {
  std::string logs;
  for (int i = 0; i < count; ++i) logs += readText(folder / ("program" + std::to_string(i) + ".log"));
  return logs;
}

TEST(GloamholdApp, APlayerSeesTheBoardFiguresAndHUDAndPlays) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  test_support::TempFolder folder;
  const auto opening = kArtifacts / "app_opening.png";
  const auto played = kArtifacts / "app_after_keys.png";
  const auto sheet = kArtifacts / "app_mode_sheet.png";
  const auto atExit = folder.path() / "exit.png";
  std::filesystem::remove(opening);
  std::filesystem::remove(played);
  std::filesystem::remove(sheet);
  writeText(folder.path() / "script.txt",
            "await-turn 0 600\n"
            "screenshot " +
                opening.string() +
                "\n"
                "key space\n"  // the primary action
                "frames 2\n"
                "await-turn 0 600\n"  // it has been played out
                "wait 1.5\n"
                "key c\n"                     // next camera preset
                "key l\n"                     // a 24 mm lens
                "key c cmd\n"                 // a Command chord does nothing
                "scroll 3\n"                  // zoom in
                "drag 640 400 560 380 0.4\n"  // orbit
                "wait 1.5\n"
                "screenshot " +
                played.string() +
                "\n"
                "wait 0.3\n"
                "tap hud.icon.Mode\n"
                "wait 0.8\n"
                "screenshot " +
                sheet.string() +
                "\n"
                "wait 0.3\n"
                "key escape\n"
                "wait 0.5\n"
                "quit\n");
  const auto dump = folder.path() / "state.txt";
  const int status = runUnderXvfb(
      {{"GLOAMHOLD_SCRIPT='" + (folder.path() / "script.txt").string() + "' GLOAMHOLD_SCREENSHOT='" +
        atExit.string() + "' GLOAMHOLD_STATE_DUMP='" + dump.string() + "'"}},
      folder.path());
  ASSERT_EQ(status, 0) << programLogs(folder.path(), 1);

  for (const auto& path : {opening, played, sheet, atExit}) {
    auto image = platform::canvas::readPng(path);
    ASSERT_TRUE(image.ok()) << path;
    EXPECT_EQ(image.value().width(), 1280);
    EXPECT_EQ(image.value().height(), 720);
    EXPECT_GT(variedFraction(image.value()), 0.5) << "a real frame, not an empty window: " << path;
  }
  // The Space press was the opening hero's accepted primary action: it moved and looted.
  const std::string state = readText(dump);
  EXPECT_NE(state.find("ap=1"), std::string::npos) << state;
  EXPECT_NE(state.find("cue=1,"), std::string::npos) << state;
}

// Frame `index` of a movie, extracted by FFmpeg's own tool as a PNG.
std::optional<platform::canvas::Bitmap> movieFrame(const std::filesystem::path& movie, std::int64_t index,
                                                   const std::filesystem::path& png) {
  const std::string command = "ffmpeg -v error -y -i " + shellQuote(movie.string()) + " -vf " +
                              shellQuote("select=eq(n\\," + std::to_string(index) + ")") + " -frames:v 1 " +
                              shellQuote(png.string());
  if (std::system(command.c_str()) != 0) return std::nullopt;
  auto image = platform::canvas::readPng(png);
  if (!image.ok()) return std::nullopt;
  return std::move(image.value());
}

// The root mean square of a movie's sound track, decoded by FFmpeg's own tool to mono floats.
double soundTrackRms(const std::filesystem::path& movie, const std::filesystem::path& raw) {
  const std::string command = "ffmpeg -v error -y -i " + shellQuote(movie.string()) +
                              " -map 0:a -ac 1 -f f32le " + shellQuote(raw.string());
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(raw, std::ios::binary);
  double sum = 0;
  std::int64_t count = 0;
  float sample = 0;
  while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
    sum += double{sample} * sample;
    ++count;
  }
  return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : -1;
}

// A 440 Hz tone of `seconds`, as raw mono floats for SDL's disk audio driver to capture.
void writeTone(const std::filesystem::path& path, int rateHz, double seconds) {
  std::ofstream out(path, std::ios::binary);
  const auto frames = static_cast<std::int64_t>(rateHz * seconds);
  for (std::int64_t i = 0; i < frames; ++i) {
    const float v =
        static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * 440.0 * static_cast<double>(i) / rateHz));
    out.write(reinterpret_cast<const char*>(&v), sizeof v);
  }
}

// Pixels of the facecam bubble's studio preview (its cyan-to-blue person symbol) inside the box
// around where the bubble starts: 16 pt left of and 96 pt above the window's centre.
int facecamPixels(const platform::canvas::Bitmap& frame) {
  const int cx = frame.width() / 2 - 16, cy = frame.height() / 2 - 96;
  int found = 0;
  for (int y = std::max(cy - 66, 0); y < std::min(cy + 66, frame.height()); ++y)
    for (int x = std::max(cx - 88, 0); x < std::min(cx + 88, frame.width()); ++x) {
      const auto p = frame.pixel(x, y);
      if (p.blue > 0.78 && p.red < 0.59 && p.blue > p.red + 0.31) ++found;
    }
  return found;
}

// Script steps that open the creator pill, switch the facecam on and start a recording.
constexpr const char* kStartRecordingWithFacecam =
    "wait 2\n"
    "tap creator.expand\n"
    "wait 0.5\n"
    "tap creator.facecam\n"
    "wait 0.5\n"
    "tap creator.record\n";

// The movies a run left in the clips folder.
std::vector<std::filesystem::path> moviesIn(const std::filesystem::path& videos) {
  std::vector<std::filesystem::path> movies;
  for (const auto& entry : std::filesystem::directory_iterator(videos / "VornhollowClips"))
    movies.push_back(entry.path());
  return movies;
}

// The creator overlay's record button, tapped by a script with the facecam on and a tone as the
// microphone (SDL's disk audio driver), records the composited window into the clips folder: what
// the movie holds is read back from its streams, whatever the machine's speed.
TEST(GloamholdApp, TheRecordButtonRecordsTheWindowIntoTheClipsFolder) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  test_support::TempFolder folder;
  const auto videos = folder.path() / "Videos";
  const auto recording = kArtifacts / "app_recording.png";
  std::filesystem::remove(recording);
  writeTone(folder.path() / "tone.raw", 48000, 120);
  writeText(folder.path() / "script.txt", std::string(kStartRecordingWithFacecam) + "wait 1.5\n" +
                                              "screenshot " + recording.string() +
                                              "\n"
                                              "wait 1.5\n"
                                              "tap creator.record\n"
                                              "wait 3\n"
                                              "quit\n");
  ASSERT_EQ(
      runUnderXvfb({{"XDG_VIDEOS_DIR='" + videos.string() + "' GLOAMHOLD_SCRIPT='" +
                     (folder.path() / "script.txt").string() + "' SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" +
                     (folder.path() / "out.raw").string() + "' SDL_DISKAUDIOFILEIN='" +
                     (folder.path() / "tone.raw").string() + "'"}},
                   folder.path()),
      0)
      << programLogs(folder.path(), 1);

  const auto movies = moviesIn(videos);
  ASSERT_EQ(movies.size(), 1u);
  const std::string name = movies.front().filename().string();
  EXPECT_EQ(name.rfind("GLOAMHOLD_CreatorRec_", 0), 0u) << name;
  EXPECT_EQ(movies.front().extension(), ".mp4");

  const platform::MovieInfo info = platform::readMovieInfo(movies.front());
  const auto* video = info.firstStream(platform::MediaStreamKind::video);
  const auto* audio = info.firstStream(platform::MediaStreamKind::audio);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(video->codec, "h264");
  EXPECT_EQ(video->width, 1280);
  EXPECT_EQ(video->height, 720);
  EXPECT_EQ(audio->codec, "aac");
  ASSERT_GE(video->packetCount, 3) << "frames were recorded";
  EXPECT_NEAR(audio->durationSeconds, video->durationSeconds, 0.1) << name;
  EXPECT_GT(soundTrackRms(movies.front(), folder.path() / "sound.raw"), 0.05)
      << "the microphone's tone is heard";

  const std::pair<std::int64_t, const char*> ends[] = {{0, "app_recording_first.png"},
                                                       {video->packetCount - 1, "app_recording_last.png"}};
  for (const auto& [index, png] : ends) {
    SCOPED_TRACE(png);
    const auto frame = movieFrame(movies.front(), index, kArtifacts / png);
    ASSERT_TRUE(frame.has_value());
    EXPECT_GT(variedFraction(*frame), 0.5) << "the game, not an empty window";
    EXPECT_GT(facecamPixels(*frame), 500) << "the facecam bubble";
  }
  auto shot = platform::canvas::readPng(recording);
  ASSERT_TRUE(shot.ok());
}

// Resized twice while recording, then sent SIGTERM: the recording is saved as STOP would, at the
// size it started with, with picture and sound of the same length.
TEST(GloamholdApp, ARecordingSurvivesResizesAndIsSavedWhenTheProgramIsTerminated) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  test_support::TempFolder folder;
  const auto videos = folder.path() / "Videos";
  writeText(folder.path() / "script.txt", std::string(kStartRecordingWithFacecam) + "wait 1.5\n" +
                                              "resize 1000 700\n"
                                              "wait 1.5\n"
                                              "resize 1280 600\n"
                                              "wait 1.5\n"
                                              "signal term\n"
                                              "wait 60\n");
  ASSERT_EQ(runUnderXvfb({{"XDG_VIDEOS_DIR='" + videos.string() + "' GLOAMHOLD_SCRIPT='" +
                           (folder.path() / "script.txt").string() + "'"}},
                         folder.path()),
            0)
      << programLogs(folder.path(), 1);

  const auto movies = moviesIn(videos);
  ASSERT_EQ(movies.size(), 1u) << "the recording was saved at the exit";
  const platform::MovieInfo info = platform::readMovieInfo(movies.front());
  const auto* video = info.firstStream(platform::MediaStreamKind::video);
  const auto* audio = info.firstStream(platform::MediaStreamKind::audio);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(video->width, 1280);
  EXPECT_EQ(video->height, 720);
  ASSERT_GE(video->packetCount, 3);
  EXPECT_NEAR(audio->durationSeconds, video->durationSeconds, 0.1);
  // The last frame was drawn after both resizes: the picture is letterboxed into the recording.
  const auto last = movieFrame(movies.front(), video->packetCount - 1, kArtifacts / "app_resized_last.png");
  ASSERT_TRUE(last.has_value());
  EXPECT_GT(variedFraction(*last), 0.3);
  // Frames from before and between the resizes, for a look.
  movieFrame(movies.front(), 0, kArtifacts / "app_resized_first.png");
  movieFrame(movies.front(), video->packetCount / 2, kArtifacts / "app_resized_middle.png");
}

TEST(GloamholdApp, EveryStartShowsTheSameOpeningBoard) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  test_support::TempFolder folder;
  writeText(folder.path() / "script.txt", "wait 0.5\nquit\n");
  std::vector<std::string> dumps;
  for (int run = 0; run < 2; ++run) {
    const auto dump = folder.path() / ("state" + std::to_string(run) + ".txt");
    ASSERT_EQ(runUnderXvfb({{"GLOAMHOLD_SCRIPT='" + (folder.path() / "script.txt").string() +
                             "' GLOAMHOLD_STATE_DUMP='" + dump.string() + "'"}},
                           folder.path()),
              0)
        << programLogs(folder.path(), 1);
    dumps.push_back(readText(dump));
  }
  EXPECT_EQ(dumps[0], dumps[1]);
  EXPECT_EQ(dumps[0].rfind("rng=0000e4be20267711 act=0 rnd=1 ap=2", 0), 0u) << dumps[0];
}

// What an automated run asks to be written is written, every screenshot of a run of them; what
// cannot be written is said, and the program ends with a failure status.
TEST(GloamholdApp, AutomationHooksWriteEveryScreenshotAndReportWhatTheyCannotWrite) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  test_support::TempFolder folder;
  const auto first = folder.path() / "first.png", second = folder.path() / "second.png";
  const auto missing = folder.path() / "no-such-folder";
  writeText(folder.path() / "both.txt", "wait 0.5\nscreenshot " + first.string() + "\nscreenshot " +
                                            second.string() + "\nwait 0.3\nquit\n");
  writeText(folder.path() / "unwritable.txt",
            "wait 0.5\nscreenshot " + (missing / "shot.png").string() + "\nwait 0.3\nquit\n");
  const std::string script = "GLOAMHOLD_SCRIPT='" + (folder.path() / "both.txt").string() + "'";

  ASSERT_EQ(runUnderXvfb({{script}}, folder.path()), 0) << programLogs(folder.path(), 1);
  for (const auto& path : {first, second}) {
    auto image = platform::canvas::readPng(path);
    ASSERT_TRUE(image.ok()) << path;
    EXPECT_EQ(image.value().width(), 1280);
  }

  struct Case {
    const char* what;
    std::string environment;
    const char* said;
  };
  const Case cases[] = {
      {"a script's screenshot", "GLOAMHOLD_SCRIPT='" + (folder.path() / "unwritable.txt").string() + "'",
       "GLOAMHOLD_SCRIPT: the screenshot"},
      {"the exit screenshot", script + " GLOAMHOLD_SCREENSHOT='" + (missing / "exit.png").string() + "'",
       "GLOAMHOLD_SCREENSHOT: the screenshot"},
      {"the state dump", script + " GLOAMHOLD_STATE_DUMP='" + (missing / "state.txt").string() + "'",
       "GLOAMHOLD_STATE_DUMP: the state could not be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(runUnderXvfb({{c.environment}}, folder.path()), 0);
    const std::string log = programLogs(folder.path(), 1);
    EXPECT_NE(log.find(c.said), std::string::npos) << log;
  }
}

// The host starts a SharePlay session from the mode sheet and plays seat 0; the guest joins over
// loopback and plays seat 1; each machine plays the AI overlord itself. Each program steps its
// world with its own frame times, as a player's machine does; the dice tray keeps its own time
// step, so both see the same faces, and the match ends with both worlds equal. A release build
// plays the whole match; under the sanitizers, where a frame takes many times longer, the host
// stops after its first moves, once the guest and the AI have answered them, and both worlds are
// compared there, at the host's next turn.
#ifdef GLOAMHOLD_SHORT_SHAREPLAY_MATCH
constexpr bool kWholeMatch = false;
#else
constexpr bool kWholeMatch = true;
#endif
constexpr int kShortMatchHostPresses = 5;

TEST(GloamholdApp, TwoProgramsPlayOneMatchOverLoopbackSharePlay) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  test_support::TempFolder folder;
  // The times are guards against a hang, long enough for a machine ten times slower than a quiet one.
  const std::string hostPlays =
      kWholeMatch ? "play-seat 0 0.4\nawait-winner 3600\n"
                  : "play-seat 0 0.4 " + std::to_string(kShortMatchHostPresses) + "\nawait-turn 0 1200\n";
  const std::string guestPlays = kWholeMatch ? "play-seat 1 0.4\nawait-winner 3600\nawait-solo 600\n"
                                             : "play-seat 1 0.4\nawait-solo 600\nawait-turn 0 1200\n";
  writeText(folder.path() / "host.txt",
            "wait 1.5\n"
            "tap hud.icon.Mode\n"
            "wait 0.6\n"
            "tap modeSheet.sharePlay\n"
            "wait 0.3\n"
            "key escape\n"
            "await-shareplay 600\n"
            "wait 3\n" +
                hostPlays +
                "wait 1\n"
                "screenshot " +
                (kArtifacts / "app_shareplay_host.png").string() +
                "\n"
                "wait 0.3\n"
                "quit\n");
  writeText(folder.path() / "guest.txt", "await-shareplay 1200\n" + guestPlays + "screenshot " +
                                             (kArtifacts / "app_shareplay_guest.png").string() +
                                             "\n"
                                             "wait 0.3\n"
                                             "quit\n");
  const auto hostDump = folder.path() / "host.dump", guestDump = folder.path() / "guest.dump";
  const std::string code = "GLOAMHOLD_SHAREPLAY_CODE=app-test-table ";
  const std::string hostPort = std::to_string(freeLoopbackPort());
  const int status = runUnderXvfb(
      {{code + "GLOAMHOLD_SHAREPLAY_PORT=" + hostPort + " GLOAMHOLD_SCRIPT='" +
        (folder.path() / "host.txt").string() + "' GLOAMHOLD_STATE_DUMP='" + hostDump.string() + "'"},
       {code + "GLOAMHOLD_SHAREPLAY_PEER=127.0.0.1:" + hostPort + " GLOAMHOLD_SCRIPT='" +
        (folder.path() / "guest.txt").string() + "' GLOAMHOLD_STATE_DUMP='" + guestDump.string() + "'"}},
      folder.path(), 5400);
  ASSERT_EQ(status, 0) << programLogs(folder.path(), 2);
  // The cue counter counts each machine's own cues since it started, across matches (a host that
  // played alone before the guest joined has heard more); it is not part of the match.
  const auto match = [](std::string dump) {
    const auto at = dump.find(" cue=");
    if (at != std::string::npos) dump.erase(at, dump.find(' ', at + 1) - at);
    return dump;
  };
  const std::string a = match(readText(hostDump)), b = match(readText(guestDump));
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  // Rounds were played in which both seats and the AI acted; the whole match has its winner.
  EXPECT_EQ(a.find("rnd=1 "), std::string::npos) << a;
  if (kWholeMatch) {
    EXPECT_NE(a.find(" | WIN "), std::string::npos) << a;
  }
}

}  // namespace

namespace {

// The live-device QA run of the real program: started with the switch under Xvfb, with HOME in a
// temporary folder so that its Documents folder is the test's. The run renders its burst, writes
// the composited frame and the report into Documents/VornhollowRealismQA and prints one summary
// line; the program goes on running until the script quits.
TEST(GloamholdApp, LiveDeviceQARunWritesItsFrameAndReportAndPrintsOneSummaryLine) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  test_support::TempFolder folder;
  const auto home = folder.path() / "home";
  std::filesystem::create_directories(home);
  // The run starts 1.1 s in and holds the main thread until it is done; the script waits for it
  // (the time is only a guard against a hang), then quits.
  writeText(folder.path() / "script.txt",
            "await-live-qa 1200\nscreenshot " + (folder.path() / "after.png").string() + "\nquit\n");
  const int status = runUnderXvfb(
      {{"XDG_DOCUMENTS_DIR= XDG_CONFIG_HOME='" + (home / ".config").string() + "' HOME='" + home.string() +
            "' GLOAMHOLD_SCRIPT='" + (folder.path() / "script.txt").string() + "'",
        "--live-device-qa"}},
      folder.path());
  const std::string log = programLogs(folder.path(), 1);
  ASSERT_EQ(status, 0) << log;

  // One summary line, in the bridge's format.
  const std::string prefix = "LIVE_DEVICE_QA_SUMMARY: ";
  const auto first = log.find(prefix);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(prefix, first + 1), std::string::npos) << "printed more than once";
  const std::string line = log.substr(first, log.find('\n', first) - first);
  EXPECT_EQ(line.rfind(prefix + "[GLOAMHOLD] Linux ", 0), 0u) << line;
  EXPECT_NE(line.find(" FPS ("), std::string::npos) << line;
  EXPECT_NE(line.find("| Anat=CLEAN -> "), std::string::npos) << line;

  const auto qa = home / "Documents" / "VornhollowRealismQA";
  const std::string report = readText(qa / "kez_live_device_realism_report.json");
  ASSERT_FALSE(report.empty()) << "no report in " << qa;
  for (const char* key : {"\"telemetry\"", "\"ocrReport\"", "\"photorealReport\"", "\"anatomicalReport\"",
                          "\"fpsGatePassed\"", "\"thermalGatePassed\"", "\"passedAllLiveDeviceGates\""}) {
    EXPECT_NE(report.find(key), std::string::npos) << key;
  }
  EXPECT_NE(report.find("\"summaryLine\": \"" + line.substr(prefix.size()) + "\""), std::string::npos)
      << "the report's summary line is the printed one";
  EXPECT_NE(report.find("\"gameTitle\": \"GLOAMHOLD\""), std::string::npos);
  EXPECT_NE(report.find("\"imageName\": \"kez_live_device_realism_frame.png\""), std::string::npos);

  // The frame: the offscreen size, opaque, a real composited picture.
  const auto framePath = qa / "kez_live_device_realism_frame.png";
  auto frame = platform::canvas::readPng(framePath);
  ASSERT_TRUE(frame.ok()) << framePath;
  EXPECT_EQ(frame.value().width(), 2266);
  EXPECT_EQ(frame.value().height(), 1488);
  const std::string frameBytes = readText(framePath);
  ASSERT_GT(frameBytes.size(), 25u);
  EXPECT_EQ(frameBytes[25], 2) << "colour type: RGB without an alpha channel";
  std::int64_t translucent = 0;
  for (int y = 0; y < frame.value().height(); y += 3) {
    for (int x = 0; x < frame.value().width(); x += 3) translucent += frame.value().pixel(x, y).alpha < 1.0;
  }
  EXPECT_EQ(translucent, 0);
  EXPECT_GT(variedFraction(frame.value()), 0.5);
  std::filesystem::create_directories(kArtifacts);
  std::filesystem::copy_file(framePath, kArtifacts / "app_live_device_qa_frame.png",
                             std::filesystem::copy_options::overwrite_existing);
  // The program kept running after the run: the script's screenshot came after it.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "after.png"));
}

}  // namespace
