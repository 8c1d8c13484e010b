// A device bound to a real SDL2 window on a private Xvfb display: frames render into the window's
// drawable, present, and follow the window's size.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpuwindow/GpuWindow.h"

// After the test headers: Xlib defines macros (None, Bool, Status) that they use as names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace gpu = platform::gpu;

// Starts Xvfb on a display of its own for the test's lifetime: the server picks a free display
// and says which once it accepts clients, and it is killed with this process however that ends.
class XvfbDisplay {
 public:
  bool start() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
      return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      return false;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) {
        _exit(127);
      }
      if (fds[1] == 3) {
        fcntl(3, F_SETFD, 0);
      } else {
        dup2(fds[1], 3);
      }
      close_range(4, ~0u, 0);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    // A guard against a server that hangs: it starts in well under a second on a quiet machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (char c = 0; pid_ > 0 && (number.empty() || number.back() != '\n');) {
      pollfd ready{fds[0], POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
          read(fds[0], &c, 1) != 1) {
        break;
      }
      number += c;
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
      stop();
      return false;
    }
    display_ = std::stoi(number);
    return true;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  ~XvfbDisplay() { stop(); }
  std::string name() const { return ":" + std::to_string(display_); }

 private:
  pid_t pid_ = -1;
  int display_ = 0;
};

TEST(GpuWindow, FramesRenderIntoTheWindowAndFollowItsSize) {
  XvfbDisplay x;
  if (!x.start()) {
    GTEST_SKIP() << "Xvfb is not installed or would not start, so no window can exist here";
  }
  setenv("DISPLAY", x.name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  gpu::prepareWindowAttributes();
  SDL_Window* window = SDL_CreateWindow("gpu test", 0, 0, 160, 120, SDL_WINDOW_OPENGL);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    SDL_Window* noGl = SDL_CreateWindow("no gl", 0, 0, 32, 32, 0);
    EXPECT_FALSE(gpu::createWindowDevice(noGl)) << "a window made without SDL_WINDOW_OPENGL has no device";
    SDL_DestroyWindow(noGl);
    EXPECT_FALSE(gpu::createWindowDevice(nullptr));

    auto bound = gpu::createWindowDevice(window);
    ASSERT_TRUE(bound);
    EXPECT_FALSE(bound->device->info().renderer.empty());
    auto queue = bound->device->makeCommandQueue();
    EXPECT_EQ(bound->surface->drawableWidth(), 160u);
    EXPECT_EQ(bound->surface->drawableHeight(), 120u);

    auto frame = [&](gpu::ClearColor clear) {
      auto drawable = bound->surface->nextDrawable();
      EXPECT_NE(drawable, nullptr);
      if (!drawable) return std::shared_ptr<gpu::Drawable>();
      gpu::RenderPassDescriptor pass;
      pass.colorAttachments[0].texture = drawable->texture().get();
      pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
      pass.colorAttachments[0].clearColor = clear;
      auto commands = queue->makeCommandBuffer();
      auto encoder = commands->makeRenderCommandEncoder(pass);
      EXPECT_NE(encoder, nullptr);
      encoder->endEncoding();
      bool presented = false;
      commands->addCompletedHandler([&presented] { presented = true; });
      commands->present(drawable);
      commands->waitUntilCompleted();
      EXPECT_TRUE(presented);
      return drawable;
    };
    auto first = frame({1, 0, 0, 1});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->texture()->pixelFormat(), gpu::PixelFormat::bgra8Unorm);
    std::uint8_t texel[4] = {};
    ASSERT_TRUE(first->texture()->getBytes(texel, 4, {159, 119, 1, 1}, 0, 0));
    EXPECT_EQ(texel[2], 255);
    EXPECT_EQ(texel[0], 0);

    // The image's top rows must reach the top of the window: fill the drawable's upper half red and
    // its lower half blue, present, and read the window back from the X server.
    {
      auto drawable = bound->surface->nextDrawable();
      ASSERT_NE(drawable, nullptr);
      std::vector<std::uint8_t> halves(160 * 120 * 4);
      for (std::size_t i = 0; i < 160 * 120; ++i) {
        const bool top = i < 160 * 60;
        halves[i * 4 + 0] = top ? 0 : 255;
        halves[i * 4 + 2] = top ? 255 : 0;
        halves[i * 4 + 3] = 255;
      }
      ASSERT_TRUE(drawable->texture()->replaceRegion({0, 0, 160, 120}, 0, 0, halves, 160 * 4));
      auto commands = queue->makeCommandBuffer();
      commands->present(drawable);
      commands->waitUntilCompleted();
      // What the X server shows in the window, read straight from it.
      SDL_SysWMinfo wm;
      SDL_VERSION(&wm.version);
      ASSERT_TRUE(SDL_GetWindowWMInfo(window, &wm));
      auto shown = [&](int wx, int wy) {
        XImage* image = XGetImage(wm.info.x11.display, wm.info.x11.window, wx, wy, 1, 1, AllPlanes, ZPixmap);
        EXPECT_NE(image, nullptr);
        if (image == nullptr) return std::array<int, 3>{-1, -1, -1};
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return std::array<int, 3>{static_cast<int>((pixel >> 16) & 0xff),
                                  static_cast<int>((pixel >> 8) & 0xff), static_cast<int>(pixel & 0xff)};
      };
      // X rows count from the top, like the image's.
      const auto topRow = shown(80, 5);
      const auto bottom = shown(80, 114);
      EXPECT_EQ(topRow, (std::array<int, 3>{255, 0, 0})) << "the window's top shows the image's first rows";
      EXPECT_EQ(bottom, (std::array<int, 3>{0, 0, 255}));
    }

    SDL_SetWindowSize(window, 200, 100);
    SDL_PumpEvents();
    for (int i = 0; i < 3000 && bound->surface->drawableWidth() != 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      SDL_PumpEvents();
    }
    auto second = frame({0, 0, 1, 1});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->texture()->width(), bound->surface->drawableWidth());
    EXPECT_EQ(second->texture()->height(), bound->surface->drawableHeight());
  }
  SDL_DestroyWindow(window);
  // SDL_Quit would unload the GL driver while its process-long caches are still allocated, and
  // the leak checker could then no longer tell whose they are; the process ends soon anyway.
}

}  // namespace
