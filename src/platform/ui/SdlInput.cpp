#include "platform/ui/SdlInput.h"

#include <SDL.h>

#include <utility>

namespace platform::ui::sdl {
namespace {

using namespace keycode;

// Physical key positions: SDL scancode -> hardware key code of the ANSI layout.
constexpr std::pair<int, std::uint16_t> kScancodes[] = {
    {SDL_SCANCODE_A, kA},
    {SDL_SCANCODE_B, kB},
    {SDL_SCANCODE_C, kC},
    {SDL_SCANCODE_D, kD},
    {SDL_SCANCODE_E, kE},
    {SDL_SCANCODE_F, kF},
    {SDL_SCANCODE_G, kG},
    {SDL_SCANCODE_H, kH},
    {SDL_SCANCODE_I, kI},
    {SDL_SCANCODE_J, kJ},
    {SDL_SCANCODE_K, kK},
    {SDL_SCANCODE_L, kL},
    {SDL_SCANCODE_M, kM},
    {SDL_SCANCODE_N, kN},
    {SDL_SCANCODE_O, kO},
    {SDL_SCANCODE_P, kP},
    {SDL_SCANCODE_Q, kQ},
    {SDL_SCANCODE_R, kR},
    {SDL_SCANCODE_S, kS},
    {SDL_SCANCODE_T, kT},
    {SDL_SCANCODE_U, kU},
    {SDL_SCANCODE_V, kV},
    {SDL_SCANCODE_W, kW},
    {SDL_SCANCODE_X, kX},
    {SDL_SCANCODE_Y, kY},
    {SDL_SCANCODE_Z, kZ},
    {SDL_SCANCODE_1, k1},
    {SDL_SCANCODE_2, k2},
    {SDL_SCANCODE_3, k3},
    {SDL_SCANCODE_4, k4},
    {SDL_SCANCODE_5, k5},
    {SDL_SCANCODE_6, k6},
    {SDL_SCANCODE_7, k7},
    {SDL_SCANCODE_8, k8},
    {SDL_SCANCODE_9, k9},
    {SDL_SCANCODE_0, k0},
    {SDL_SCANCODE_RETURN, kReturn},
    {SDL_SCANCODE_ESCAPE, kEscape},
    {SDL_SCANCODE_BACKSPACE, kDelete},
    {SDL_SCANCODE_TAB, kTab},
    {SDL_SCANCODE_SPACE, kSpace},
    {SDL_SCANCODE_MINUS, kMinus},
    {SDL_SCANCODE_EQUALS, kEqual},
    {SDL_SCANCODE_LEFTBRACKET, kLeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, kRightBracket},
    {SDL_SCANCODE_BACKSLASH, kBackslash},
    {SDL_SCANCODE_SEMICOLON, kSemicolon},
    {SDL_SCANCODE_APOSTROPHE, kQuote},
    {SDL_SCANCODE_GRAVE, kGrave},
    {SDL_SCANCODE_COMMA, kComma},
    {SDL_SCANCODE_PERIOD, kPeriod},
    {SDL_SCANCODE_SLASH, kSlash},
    {SDL_SCANCODE_CAPSLOCK, kCapsLock},
    {SDL_SCANCODE_F1, kF1},
    {SDL_SCANCODE_F2, kF2},
    {SDL_SCANCODE_F3, kF3},
    {SDL_SCANCODE_F4, kF4},
    {SDL_SCANCODE_F5, kF5},
    {SDL_SCANCODE_F6, kF6},
    {SDL_SCANCODE_F7, kF7},
    {SDL_SCANCODE_F8, kF8},
    {SDL_SCANCODE_F9, kF9},
    {SDL_SCANCODE_F10, kF10},
    {SDL_SCANCODE_F11, kF11},
    {SDL_SCANCODE_F12, kF12},
    {SDL_SCANCODE_HOME, kHome},
    {SDL_SCANCODE_PAGEUP, kPageUp},
    {SDL_SCANCODE_DELETE, kForwardDelete},
    {SDL_SCANCODE_END, kEnd},
    {SDL_SCANCODE_PAGEDOWN, kPageDown},
    {SDL_SCANCODE_RIGHT, kRightArrow},
    {SDL_SCANCODE_LEFT, kLeftArrow},
    {SDL_SCANCODE_DOWN, kDownArrow},
    {SDL_SCANCODE_UP, kUpArrow},
    {SDL_SCANCODE_LCTRL, kControl},
    {SDL_SCANCODE_LSHIFT, kShift},
    {SDL_SCANCODE_LALT, kOption},
    {SDL_SCANCODE_LGUI, kCommand},
    {SDL_SCANCODE_RCTRL, kRightControl},
    {SDL_SCANCODE_RSHIFT, kRightShift},
    {SDL_SCANCODE_RALT, kRightOption},
    {SDL_SCANCODE_RGUI, kRightCommand},
    {SDL_SCANCODE_KP_ENTER, kReturn},
    {SDL_SCANCODE_NONUSBACKSLASH, kGrave},
    {SDL_SCANCODE_INTERNATIONAL1, kSlash},
    {SDL_SCANCODE_KP_SPACE, kSpace},
};

// The KMOD masks cover the left and right key together, so either one sets the flag. Lock bits are
// dropped: left Shift with Num Lock on gives shift alone.
Modifiers modifiersFrom(std::uint16_t mod) {
  Modifiers m;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.control = (mod & KMOD_CTRL) != 0;
  m.option = (mod & KMOD_ALT) != 0;
  m.command = (mod & KMOD_GUI) != 0;
  return m;
}

}  // namespace

std::optional<std::uint16_t> keyCodeForScancode(int scancode) {
  // Linear search by scancode. Several scancodes share a code, such as Return and keypad Enter, so
  // the table cannot be inverted to recover the physical key.
  for (const auto& [sdl, code] : kScancodes) {
    if (sdl == scancode) return code;
  }
  return std::nullopt;
}

std::string clipboardText() {
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return {};
  std::string copy = text;
  SDL_free(text);
  return copy;
}

// A delay between the caller reading nowSec and this call makes the event look older by that
// delay.
std::optional<InputEvent> translate(const SDL_Event& e, canvas::Size windowSize, double nowSec) {
  return translate(e, windowSize, nowSec, SDL_GetTicks());
}

std::optional<InputEvent> translate(const SDL_Event& e, canvas::Size windowSize, double nowSec,
                                    std::uint32_t nowTicksMs) {
  constexpr std::uint32_t kMaxEventAgeMs = 60'000;
  // Unsigned difference: right across the 49-day wrap of SDL's 32-bit ticks.
  const std::uint32_t ageMs = nowTicksMs - e.common.timestamp;
  const double timeSec = ageMs <= kMaxEventAgeMs ? nowSec - ageMs / 1000.0 : nowSec;
  switch (e.type) {
    case SDL_KEYDOWN: {
      const auto code = keyCodeForScancode(e.key.keysym.scancode);
      if (!code) return std::nullopt;
      return KeyEvent{*code, modifiersFrom(e.key.keysym.mod), e.key.repeat != 0};
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      return PointerEvent{e.type == SDL_MOUSEBUTTONDOWN ? PointerPhase::down : PointerPhase::up,
                          {static_cast<double>(e.button.x), static_cast<double>(e.button.y)},
                          timeSec,
                          modifiersFrom(static_cast<std::uint16_t>(SDL_GetModState()))};
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      return PointerEvent{PointerPhase::moved,
                          {static_cast<double>(e.motion.x), static_cast<double>(e.motion.y)},
                          timeSec,
                          modifiersFrom(static_cast<std::uint16_t>(SDL_GetModState()))};
    case SDL_MOUSEWHEEL: {
      const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      ScrollEvent s;
      s.location = {static_cast<double>(e.wheel.mouseX), static_cast<double>(e.wheel.mouseY)};
      s.deltaX = e.wheel.preciseX * flip;
      s.deltaY = e.wheel.preciseY * flip;
      s.precise = false;
      s.modifiers = modifiersFrom(static_cast<std::uint16_t>(SDL_GetModState()));
      s.timeSec = timeSec;
      return s;
    }
    case SDL_TEXTINPUT:
      return TextInputEvent{e.text.text, false};
    case SDL_TEXTEDITING:
      return TextInputEvent{e.edit.text, true};
    case SDL_MULTIGESTURE: {
      MagnifyEvent m;
      m.location = {e.mgesture.x * windowSize.width, e.mgesture.y * windowSize.height};
      m.scaleDelta = 2.0 * e.mgesture.dDist;
      m.timeSec = timeSec;
      return m;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace platform::ui::sdl
