// The real window on a virtual X server: what it is given before the player can touch it.

#include <SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/host/SessionHostTestSupport.h"
#include "engine/shell/VistrelModeSharePlaySheet.h"
#include "engine/shell/VistrelUniversalAppShellView.h"
#include "engine/shell/VistrelWindowLoop.h"
#include "engine/shell/VistrelWindowMinimumSize.h"
#include "game/GloamholdWorld.h"
#include "support/ChildTest.h"

namespace {

// An Xvfb server on a display it picks itself; stopped with the object.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1600x1000x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const bool spawned =
        ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (!spawned) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

bool haveXvfb() { return std::system("command -v Xvfb > /dev/null 2>&1") == 0; }

}  // namespace

// A click that brings the window to the front must act, and the window's minimum holds the board
// and the mode sheet as soon as the first frame is drawn. The window opens in a child process:
// SDL unloads the X11 and GL drivers before exit, so the leak checker of sanitizer builds cannot
// tell their caches from ours there.
TEST(WindowLoop, AFreshWindowTakesFocusClicksAndHoldsTheBoardAndTheSheetFromItsFirstFrame) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  VirtualDisplay server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const int status = test_support::runChildTest(
      "WindowLoopChild.DISABLED_OpensAWindowAndDrawsAFewFrames",
      {"DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
  ASSERT_TRUE(WIFEXITED(status)) << "the window's process ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the window's checks failed (their output is above)";
}

TEST(WindowLoopChild, DISABLED_OpensAWindowAndDrawsAFewFrames) {
  hosttest::HostRig rig;
  const auto script = rig.folder.path() / "script.txt";
  std::ofstream(script) << "frames 1\nquit\n";
  VistrelWindowOptions options;
  options.scriptPath = script;
  auto loop = VistrelWindowLoop::open(options);
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(SDL_GetHintBoolean(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, SDL_FALSE));
  // The window's device only: a headless one beside it would take the thread's GL context.
  auto services = rig.services({"gloamhold"}, {}, loop->device());
  auto world = std::make_shared<GloamholdWorld>(0, 0xE4BE20267711);
  VistrelUniversalAppShellView shell{[&] {
    rig.make(world, std::move(services));
    return rig.host;
  }};
  ASSERT_EQ(loop->run(shell), 0);

  SDL_Window* window = SDL_GL_GetCurrentWindow();
  ASSERT_NE(window, nullptr);
  VistrelWindowMinimumSize expected;
  const auto need = expected.grow(*rig.host->hudState, VistrelModeSharePlaySheet(shell.host()).body());
  ASSERT_TRUE(need);
  int width = 0, height = 0;
  SDL_GetWindowMinimumSize(window, &width, &height);
  EXPECT_GE(width, static_cast<int>(need->width));
  EXPECT_GE(height, static_cast<int>(need->height));
  EXPECT_GE(height, VistrelModeSharePlaySheet::kMinHeight + 2 * platform::ui::kSheetMargin);
  // The host's GPU objects go while the window's context is still there.
  rig.host.reset();
}
