#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/canvas/Geometry.h"
#include "platform/ui/Input.h"

union SDL_Event;

// The SDL2 backend of the input model: SDL events in, our events out. Only this file pair knows SDL.
namespace platform::ui::sdl {

// The hardware key code for an SDL scancode (physical key position), from one table.
std::optional<std::uint16_t> keyCodeForScancode(int scancode);

// Translates one SDL event. Mouse coordinates of SDL are already in window points. `windowSize`
// (points) places touch pinches, whose coordinates SDL normalises to 0-1.
//
// Magnification: SDL2 reports a pinch only for touch devices (SDL_MULTIGESTURE); its distance change
// is a fraction of the device's diagonal, and twice that fraction is taken as the relative scale
// change. Trackpads on Linux report no pinch through SDL2, so Control with the wheel magnifies
// instead (handled by the ViewHost from the scroll event's modifiers).
//
// Time: `nowSec` is the caller's clock as the event is taken from SDL's queue, `nowTicksMs` SDL's
// clock (SDL_GetTicks) at the same moment. Each event is dated back from `nowSec` by its own age on
// SDL's clock (its timestamp), so the motions of a flick polled together in one slow frame keep the
// intervals at which they happened, and the drag's velocity with them. A timestamp that is not in
// the last minute (unset, or ahead of SDL's clock) dates the event at `nowSec`.
std::optional<InputEvent> translate(const SDL_Event& event, canvas::Size windowSize, double nowSec,
                                    std::uint32_t nowTicksMs);
// The same with SDL's clock read now.
std::optional<InputEvent> translate(const SDL_Event& event, canvas::Size windowSize, double nowSec);

// The clipboard's text (empty when it holds none); needs SDL's video subsystem.
std::string clipboardText();

}  // namespace platform::ui::sdl
