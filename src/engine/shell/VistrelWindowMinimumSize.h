#pragma once

// The window's minimum size, taken from the HUD's own layout (VistrelHUDView::minimumSize) of each
// state it shows. It only grows while the window lives, so a window at its minimum is not resized
// to and fro as each turn's texts change length.

#include <optional>

#include "engine/hud/VistrelHUDViewState.h"
#include "platform/canvas/Geometry.h"

class VistrelWindowMinimumSize {
 public:
  // The new minimum (whole points) when this state needs more room than any before it. The state
  // last asked about is not measured again.
  std::optional<platform::canvas::Size> grow(const VistrelHUDViewState& state);
  platform::canvas::Size current() const { return current_; }

 private:
  platform::canvas::Size current_{0, 0};
  std::optional<VistrelHUDViewState> measured_;
};
