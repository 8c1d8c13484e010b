#pragma once

// The window's minimum size: the HUD's own layout (VistrelHUDView::minimumSize) of each state it
// shows with room for the board between its panels, and room for every sheet the window presents
// (the mode sheet) at its own minimum. It only grows while the window lives, so a window at its
// minimum is not resized to and fro as each turn's texts change length.

#include <optional>

#include "engine/hud/VistrelHUDViewState.h"
#include "platform/canvas/Geometry.h"
#include "platform/ui/View.h"

class VistrelWindowMinimumSize {
 public:
  // Points kept free for the board between the HUD's upper and lower panels: its near and far
  // rows stay in sight at the smallest window.
  static constexpr double kBoardRoom = 240;

  // The new minimum (whole points) when this state, or the sheet the window would present with it,
  // needs more room than any before. The state last asked about is not measured again.
  std::optional<platform::canvas::Size> grow(const VistrelHUDViewState& state,
                                             const platform::ui::View& sheet);
  platform::canvas::Size current() const { return current_; }

  // The window a presented sheet needs: its card at its own minimum height and natural width, and
  // the margin the view host keeps around the card.
  static platform::canvas::Size sheetNeed(const platform::ui::View& sheet);

 private:
  platform::canvas::Size current_{0, 0};
  std::optional<VistrelHUDViewState> measured_;
};
