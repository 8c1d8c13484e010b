#pragma once

#include "platform/canvas/Color.h"

// The platform's named colours, in their dark-appearance values: the game's views sit on dark
// translucent panels over a torch-lit table.
namespace platform::ui::colors {

using canvas::Color;

inline constexpr Color white() { return Color::white(); }
inline constexpr Color black() { return Color::black(); }
inline constexpr Color yellow() { return Color::rgb8(255, 214, 10); }
inline constexpr Color mint() { return Color::rgb8(99, 230, 226); }
inline constexpr Color gray() { return Color::rgb8(142, 142, 147); }
inline constexpr Color green() { return Color::rgb8(48, 209, 88); }
inline constexpr Color cyan() { return Color::rgb8(100, 210, 255); }
inline constexpr Color orange() { return Color::rgb8(255, 159, 10); }
inline constexpr Color red() { return Color::rgb8(255, 69, 58); }
inline constexpr Color blue() { return Color::rgb8(10, 132, 255); }
// Text colours of the dark appearance.
inline constexpr Color primary() { return Color::white(); }
inline constexpr Color secondary() { return Color::white().opacity(0.55); }

}  // namespace platform::ui::colors
