#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/canvas/Geometry.h"

namespace platform::ui {

using canvas::Point;

// Hardware key codes of the ANSI keyboard layout, the numbering the game's key handling is written
// in. Backends map their own key identifiers onto these (for SDL: SdlInput.cpp) by physical
// position, so other layouts use the same physical keys.
namespace keycode {
inline constexpr std::uint16_t kA = 0, kS = 1, kD = 2, kF = 3, kH = 4, kG = 5, kZ = 6, kX = 7, kC = 8, kV = 9;
inline constexpr std::uint16_t kB = 11, kQ = 12, kW = 13, kE = 14, kR = 15, kY = 16, kT = 17;
inline constexpr std::uint16_t k1 = 18, k2 = 19, k3 = 20, k4 = 21, k6 = 22, k5 = 23, kEqual = 24, k9 = 25,
                               k7 = 26;
inline constexpr std::uint16_t kMinus = 27, k8 = 28, k0 = 29, kRightBracket = 30, kO = 31, kU = 32,
                               kLeftBracket = 33;
inline constexpr std::uint16_t kI = 34, kP = 35, kReturn = 36, kL = 37, kJ = 38, kQuote = 39, kK = 40;
inline constexpr std::uint16_t kSemicolon = 41, kBackslash = 42, kComma = 43, kSlash = 44, kN = 45, kM = 46;
inline constexpr std::uint16_t kPeriod = 47, kTab = 48, kSpace = 49, kGrave = 50, kDelete = 51, kEscape = 53;
inline constexpr std::uint16_t kCommand = 55, kShift = 56, kCapsLock = 57, kOption = 58, kControl = 59;
inline constexpr std::uint16_t kRightCommand = 54, kRightShift = 60, kRightOption = 61, kRightControl = 62;
inline constexpr std::uint16_t kF1 = 122, kF2 = 120, kF3 = 99, kF4 = 118, kF5 = 96, kF6 = 97, kF7 = 98,
                               kF8 = 100;
inline constexpr std::uint16_t kF9 = 101, kF10 = 109, kF11 = 103, kF12 = 111;
inline constexpr std::uint16_t kHome = 115, kPageUp = 116, kForwardDelete = 117, kEnd = 119, kPageDown = 121;
inline constexpr std::uint16_t kLeftArrow = 123, kRightArrow = 124, kDownArrow = 125, kUpArrow = 126;
}  // namespace keycode

// Modifier flags of a key, pointer or scroll event.
struct Modifiers {
  bool shift = false;
  bool control = false;
  bool option = false;   // Alt
  bool command = false;  // the Super/Windows key stands in for Command
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyEvent {
  std::uint16_t keyCode = 0;
  Modifiers modifiers;
  bool isRepeat = false;
};

enum class PointerPhase { down, moved, up, cancelled };

// Mouse or single touch; `timeSec` is a monotonic time used for velocities.
struct PointerEvent {
  PointerPhase phase = PointerPhase::moved;
  Point location;  // points, window coordinates
  double timeSec = 0;
  Modifiers modifiers;
};

// Scroll deltas in points; positive y scrolls content down (the wheel turned away from the user).
struct ScrollEvent {
  Point location;
  double deltaX = 0;
  double deltaY = 0;
  bool precise = false;  // a trackpad rather than a notched wheel
  Modifiers modifiers;
  double timeSec = 0;
};

// A pinch from the platform (a touch device or trackpad), as a relative scale change.
struct MagnifyEvent {
  Point location;
  double scaleDelta = 0;  // new scale = old scale * (1 + scaleDelta)
  bool ended = false;
  double timeSec = 0;
};

// Text from the keyboard or an input method, in UTF-8. A composition is the input method's
// uncommitted text: it replaces the previous one and is shown in place until the committed text
// (composing = false) or an empty composition ends it.
struct TextInputEvent {
  std::string text;
  bool composing = false;
};

using InputEvent = std::variant<KeyEvent, PointerEvent, ScrollEvent, MagnifyEvent, TextInputEvent>;

}  // namespace platform::ui
