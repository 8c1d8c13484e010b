#include "engine/shell/VistrelWindowMinimumSize.h"

#include <algorithm>
#include <cmath>

#include "engine/hud/VistrelHUDView.h"
#include "platform/ui/Layout.h"

platform::canvas::Size VistrelWindowMinimumSize::sheetNeed(const platform::ui::View& sheet) {
  // Offered no height, a sheet's card takes its minimum frame; a scrolling sheet scrolls beyond it.
  const platform::canvas::Size card = platform::ui::measureView(sheet, std::nullopt, 0.0);
  return {std::ceil(card.width + 2 * platform::ui::kSheetMargin),
          std::ceil(card.height + 2 * platform::ui::kSheetMargin)};
}

std::optional<platform::canvas::Size> VistrelWindowMinimumSize::grow(const VistrelHUDViewState& state,
                                                                     const platform::ui::View& sheet) {
  if (measured_ == state) return std::nullopt;
  measured_ = state;
  const platform::canvas::Size hud = VistrelHUDView(state).minimumSize(kBoardRoom);
  const platform::canvas::Size card = sheetNeed(sheet);
  const platform::canvas::Size need{std::max(hud.width, card.width), std::max(hud.height, card.height)};
  if (need.width <= current_.width && need.height <= current_.height) return std::nullopt;
  current_ = {std::max(current_.width, need.width), std::max(current_.height, need.height)};
  return current_;
}
