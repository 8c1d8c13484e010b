/*
 * Measures a HUD state's layout and raises the stored minimum on each axis separately: with
 * 800x600 held, a need of 900x500 returns 900x600.
 */
#include "engine/shell/VistrelWindowMinimumSize.h"

#include <algorithm>

#include "engine/hud/VistrelHUDView.h"

std::optional<platform::canvas::Size> VistrelWindowMinimumSize::grow(const VistrelHUDViewState& state) {
  if (measured_ == state) return std::nullopt;
  measured_ = state;
  const platform::canvas::Size need = VistrelHUDView(state).minimumSize();
  if (need.width <= current_.width && need.height <= current_.height) return std::nullopt;
  current_ = {std::max(current_.width, need.width), std::max(current_.height, need.height)};
  return current_;
}
