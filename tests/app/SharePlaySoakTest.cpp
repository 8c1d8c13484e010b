// The real game hosts a SharePlay table for a few minutes under attack: a participant that floods
// match resets and actions, one that joins and falls silent, and a storm of callers that connect
// and say nothing. Its resident memory stays within a fixed bound, its frame loop keeps running
// (the script writes a marker screenshot every few seconds), and after each attack a good guest,
// an in-process session host of its own, joins and plays whole rounds with it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/XvfbServer.h"
#include "engine/host/SessionHostTestSupport.h"
#include "game/GloamholdWorld.h"
#include "platform/net/GroupSessionFrames.h"
#include "support/LoopbackPort.h"
#include "support/TempFolder.h"

namespace {

namespace frames = platform::net::frames;
using app_test::readText;
using Clock = std::chrono::steady_clock;

// Its own port, so two runs on one machine never meet.
const std::uint16_t kPort = static_cast<std::uint16_t>(test_support::freeLoopbackPort());
constexpr const char* kCode = "soak-test-table";
// The host may grow by this much over what it holds once the first guest has played.
constexpr long kRssGrowthBoundKiB = 256 * 1024;
// Hang guard of every wait below; none of them decides a verdict by how long it took.
constexpr auto kHangGuard = std::chrono::minutes(5);

// The game hosting under its own virtual X server; both end with the test, however it ends.
class HostProgram {
 public:
  explicit HostProgram(const std::filesystem::path& folder)
      : folder_(folder), server_(folder, Clock::now() + kHangGuard) {
    std::string script =
        "wait 1.5\ntap hud.icon.Mode\nwait 0.6\ntap modeSheet.sharePlay\nwait 0.3\nkey escape\n"
        "await-shareplay 60\nfixed-dt 0.0166667\n";
    // Space now and then plays the host's own seat when it is up (and does nothing otherwise); a
    // marker after every few presses shows the frame loop going on.
    for (int i = 0; i < 600; ++i) {
      for (int k = 0; k < 4; ++k) script += "key space\nwait 0.3\n";
      script += "screenshot " + (folder / ("mark-" + std::to_string(i) + ".png")).string() + "\n";
    }
    script += "quit\n";
    std::ofstream(folder / "host.txt") << script;
    const std::string command = "echo $$ > " + app_test::shellQuote((folder / "pid").string()) +
                                "; exec env SDL_VIDEODRIVER=x11 DISPLAY=:" + server_.display() +
                                " GLOAMHOLD_SHAREPLAY_CODE=" + kCode +
                                " GLOAMHOLD_SHAREPLAY_PORT=" + std::to_string(kPort) +
                                " GLOAMHOLD_SCRIPT=" + app_test::shellQuote((folder / "host.txt").string()) +
                                " " + app_test::shellQuote(GLOAMHOLD_EXECUTABLE);
    child_ = server_.start(command, folder / "host.log");
  }
  // The game's own process id, once it has started.
  std::optional<pid_t> gamePid() const {
    const std::string text = readText(folder_ / "pid");
    if (text.empty()) return std::nullopt;
    return static_cast<pid_t>(std::stol(text));
  }
  bool running() {
    int code = 0;
    if (child_ > 0 && server_.ended(child_, code)) child_ = -1;
    return child_ > 0;
  }
  // The highest marker written so far; -1 before the first.
  int lastMarker() const {
    int last = -1;
    while (std::filesystem::exists(folder_ / ("mark-" + std::to_string(last + 1) + ".png"))) ++last;
    return last;
  }
  std::string log() const { return readText(folder_ / "host.log"); }

 private:
  std::filesystem::path folder_;
  app_test::XvfbServer server_;
  pid_t child_ = -1;
};

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Samples the game's resident memory until stopped and keeps the highest value.
class RssWatch {
 public:
  explicit RssWatch(pid_t pid)
      : thread_([this, pid] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), residentKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~RssWatch() {
    stop_ = true;
    thread_.join();
  }
  long peakKiB() const { return peak_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

int connectToHost() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The host's first frame on a link; none when it closes the link without one.
std::optional<frames::Frame> firstFrame(int fd, std::string& bytes) {
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until) {
    frames::Frame frame;
    std::size_t consumed = 0;
    if (frames::read(bytes, 1 << 20, frame, consumed) == frames::ReadResult::frame) return frame;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char b[4096];
    const ssize_t n = ::recv(fd, b, sizeof b, 0);
    if (n <= 0) return std::nullopt;
    bytes.append(b, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// A raw participant with the right code: hello, invitation, join. -1 when not let in.
int joinRawOnce() {
  const int fd = connectToHost();
  if (fd < 0) return -1;
  std::string hello;
  frames::append(hello, frames::kHello, frames::encodeHello({"com.vornhollow.vistrel.tabletop", kCode}));
  std::string bytes;
  if (!sendAll(fd, hello)) return ::close(fd), -1;
  const auto invitation = firstFrame(fd, bytes);
  if (!invitation || invitation->kind != frames::kSession) return ::close(fd), -1;
  std::string join;
  frames::append(join, frames::kJoin, "");
  if (!sendAll(fd, join)) return ::close(fd), -1;
  return fd;
}

// The same, knocking again while the host still holds the seat of a participant that has gone.
int joinRaw() {
  const auto until = Clock::now() + kHangGuard;
  while (Clock::now() < until) {
    const int fd = joinRawOnce();
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return -1;
}

bool humanSeatReady(const GloamholdWorld& w, std::int64_t seat) {
  const auto badges = w.playerBadges();
  return !w.winnerHeadlineName() && w.activePlayerIndex() == seat &&
         seat < static_cast<std::int64_t>(badges.size()) && badges[static_cast<std::size_t>(seat)].isHuman &&
         w.canExecutePrimaryAction();
}

// A good guest: its own session host and world join the table and play the second player's seat
// until two whole rounds have been played together (the guest's world only gets past the host's
// seats on the host's actions). A split that is found and healed starts the count again.
bool goodGuestJoinsAndPlays(std::string& why) {
  hosttest::HostRig rig;
  auto world = std::make_shared<GloamholdWorld>(0, 0xE4BE20267711ULL);
  auto services = rig.services();
  services.sharePlaySettings.joinCode = kCode;
  services.sharePlaySettings.port = 0;
  services.sharePlayPeer = std::make_pair(std::string("127.0.0.1"), kPort);
  auto& guest = rig.make(world, std::move(services));
  const auto until = Clock::now() + kHangGuard;
  // The round the count starts from; 0 while not in a session.
  std::int64_t startRound = 0;
  while (Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    rig.clock.advance(1.0 / 60);
    guest.pollSharePlay();
    rig.frame(1.0f / 60);
    if (!guest.sharePlay().isSharePlayActive()) {
      // Refused for now (the seat is about to come free, or the table is busy): knock again.
      if (!guest.sharePlay().isAutoJoining())
        guest.sharePlay().setAutoJoin(std::make_pair(std::string("127.0.0.1"), kPort));
      startRound = 0;
      continue;
    }
    if (startRound == 0 || world->roundNumber() < startRound) startRound = world->roundNumber();
    if (world->roundNumber() >= startRound + 2) return true;
    if (humanSeatReady(*world, 1)) guest.userExecuteAction(0);
  }
  why = "the guest did not play two rounds; active " + std::to_string(guest.sharePlay().isSharePlayActive()) +
        ", round " + std::to_string(world->roundNumber());
  return false;
}

// Waits until the game has written a marker after `marker`: its frame loop is running.
bool frameLoopGoesOn(HostProgram& host, int marker) {
  const auto until = Clock::now() + kHangGuard;
  while (Clock::now() < until && host.running()) {
    if (host.lastMarker() > marker) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string packetJSON(std::mt19937_64& random) {
  if (random() % 2 == 0) {
    return R"({"matchReset":{"seed":)" + std::to_string(random()) + R"(,"modeIndex":)" +
           std::to_string(random() % 4) + R"(,"realmIndex":)" + std::to_string(random() % 4) + "}}";
  }
  return R"({"gameAction":{"turnNumber":)" + std::to_string(random() % 1000000) + R"(,"seatIndex":)" +
         std::to_string(random() % 3) + R"(,"actionID":)" + std::to_string(random() % 5) +
         R"(,"rngStateBefore":)" + std::to_string(random()) + "}}";
}

}  // namespace

TEST(SharePlaySoak, TheHostHoldsUpAgainstFloodingSilentAndStormingCallers) {
  if (!app_test::haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  test_support::TempFolder folder;
  HostProgram host(folder.path());
  const auto until = Clock::now() + kHangGuard;
  while (Clock::now() < until && host.running() && !host.gamePid())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(host.gamePid()) << host.log();
  const pid_t pid = *host.gamePid();

  std::string why;
  ASSERT_TRUE(goodGuestJoinsAndPlays(why)) << why << "\n" << host.log();
  const long baseline = residentKiB(pid);
  ASSERT_GT(baseline, 0);
  RssWatch rss(pid);

  // 1. A participant floods match resets and game actions, reading what it is sent.
  {
    const int fd = joinRaw();
    ASSERT_GE(fd, 0) << host.log();
    std::mt19937_64 random(7);
    std::string pending;
    std::int64_t packets = 0;
    const auto floodUntil = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < floodUntil) {
      while (pending.size() < 64 * 1024) {
        frames::append(pending, frames::kMessage, packetJSON(random));
        ++packets;
      }
      pollfd p{fd, POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (p.revents & POLLIN) {
        char b[16384];
        if (::recv(fd, b, sizeof b, MSG_DONTWAIT) == 0) break;  // the host may drop it
      }
      if (p.revents & POLLOUT) {
        const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
      }
      if (p.revents & (POLLERR | POLLHUP)) break;
    }
    ::close(fd);
    EXPECT_GT(packets, 1000);
    std::printf("flooding participant: %lld packets queued for the host\n", static_cast<long long>(packets));
  }
  EXPECT_LE(rss.peakKiB(), baseline + kRssGrowthBoundKiB) << "flood: baseline " << baseline << " KiB";
  ASSERT_TRUE(frameLoopGoesOn(host, host.lastMarker())) << host.log();
  ASSERT_TRUE(goodGuestJoinsAndPlays(why)) << "after the flood: " << why << "\n" << host.log();

  // 2. A participant joins and falls silent, its link left open: the guest gets the seat anyway.
  const int silent = joinRaw();
  ASSERT_GE(silent, 0) << host.log();
  ASSERT_TRUE(goodGuestJoinsAndPlays(why)) << "after the silent one: " << why << "\n" << host.log();
  ASSERT_TRUE(frameLoopGoesOn(host, host.lastMarker())) << host.log();

  // 3. Sixteen callers connect, say nothing and connect again, while good joiners say hello: every
  // good joiner is answered, none is evicted.
  {
    std::atomic<bool> storming{true};
    std::vector<std::thread> storm;
    for (int t = 0; t < 16; ++t) {
      storm.emplace_back([&storming, t] {
        std::mt19937 random(static_cast<unsigned>(t));
        while (storming) {
          const int fd = connectToHost();
          std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
          if (fd >= 0) ::close(fd);
        }
      });
    }
    int answered = 0, evicted = 0;
    const auto stormGuard = Clock::now() + kHangGuard;
    for (int i = 0; i < 10 && Clock::now() < stormGuard;) {
      const int fd = connectToHost();
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      ++i;
      std::string hello, bytes;
      frames::append(hello, frames::kHello, frames::encodeHello({"com.vornhollow.vistrel.tabletop", kCode}));
      sendAll(fd, hello);
      const auto answer = firstFrame(fd, bytes);
      ::close(fd);
      if (!answer) {
        ++evicted;
        continue;
      }
      ++answered;
      // A refusal (the host has not yet seen the previous joiner go) is an answer, not an eviction.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    storming = false;
    for (auto& thread : storm) thread.join();
    EXPECT_EQ(evicted, 0);
    EXPECT_EQ(answered, 10);
  }
  ASSERT_TRUE(frameLoopGoesOn(host, host.lastMarker())) << host.log();
  ASSERT_TRUE(goodGuestJoinsAndPlays(why)) << "after the storm: " << why << "\n" << host.log();
  ::close(silent);

  EXPECT_LE(rss.peakKiB(), baseline + kRssGrowthBoundKiB) << "baseline " << baseline << " KiB";
  EXPECT_TRUE(host.running()) << host.log();
  std::printf("host resident memory: %ld KiB after the first guest, at most %ld KiB under attack\n", baseline,
              rss.peakKiB());
}
