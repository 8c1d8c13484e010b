// Haptics over SDL2 game-controller rumble.

#include <SDL.h>

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/haptics/ControllerRumble.h"
#include "platform/haptics/HapticEngine.h"

namespace platform::haptics {

namespace {

// Remembers the last rumble SDL accepted and when it ends, so play() can merge a new event into it
// before replacing it.
class SdlControllerRumble final : public HapticDevice {
 public:
  ~SdlControllerRumble() override {
    // The controller must be closed before its subsystem is shut down.
    if (controller_ != nullptr) SDL_GameControllerClose(controller_);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  bool play(const HapticEvent& event) override {
    SDL_GameController* controller = currentController();
    if (controller == nullptr) return false;
    const double now = clock_.monotonicSeconds();
    const double remainingSec = std::max(runningEndSec_ - now, 0.0);
    // Rounded up so that a last fraction of a millisecond, say 0.4, counts as 1; overlay() takes 0
    // as nothing running.
    const auto remainingMs = static_cast<std::uint32_t>(std::ceil(remainingSec * 1000.0));
    const ControllerRumble rumble = overlay(running_, remainingMs, rumbleFor(event));
    if (SDL_GameControllerRumble(controller, rumble.lowFrequency, rumble.highFrequency, rumble.durationMs) !=
        0) {
      return false;
    }
    // Stores the merged rumble, not the event's own, and only on success: a 100 ms pulse over 300
    // ms remaining is kept as 300 ms, which the next pulse then builds on.
    running_ = rumble;
    runningEndSec_ = now + rumble.durationMs / 1000.0;
    return true;
  }

 private:
  // The open controller if it is still attached, else the first game controller present.
  SDL_GameController* currentController() {
    if (controller_ != nullptr && SDL_GameControllerGetAttached(controller_) == SDL_TRUE) return controller_;
    if (controller_ != nullptr) {
      SDL_GameControllerClose(controller_);
      controller_ = nullptr;
      // Leaves no time remaining, so the old controller's levels in running_ are not carried to
      // the next one.
      runningEndSec_ = 0.0;
    }
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
      if (SDL_IsGameController(index) == SDL_TRUE) {
        controller_ = SDL_GameControllerOpen(index);
        if (controller_ != nullptr) break;
      }
    }
    return controller_;
  }

  const Clock& clock_ = systemClock();
  SDL_GameController* controller_ = nullptr;
  ControllerRumble running_;
  double runningEndSec_ = 0.0;
};

}  // namespace

std::unique_ptr<HapticDevice> makeControllerRumbleDevice() {
  // Balanced by the quit in the destructor; on failure no object exists to make that call.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return nullptr;
  return std::make_unique<SdlControllerRumble>();
}

}  // namespace platform::haptics
