#pragma once

// The HUD overlay stacked over the 3D stage: a pure function of one state snapshot, one callbacks
// record and the size offered to it. It keeps no state and declares no animation.

#include <memory>

#include "engine/hud/VistrelHUDCallbacks.h"
#include "engine/hud/VistrelHUDViewState.h"
#include "platform/canvas/Bitmap.h"
#include "platform/canvas/Color.h"
#include "platform/ui/View.h"

class VistrelHUDView {
 public:
  // Below this offered height (points) the layout is compact; the width does not count.
  static constexpr double kCompactHeightLimit = 520;

  VistrelHUDView(VistrelHUDViewState state, VistrelHUDCallbacks callbacks = {});

  const VistrelHUDViewState& state() const { return *state_; }
  const VistrelHUDCallbacks& callbacks() const { return *callbacks_; }
  void setCallbacks(VistrelHUDCallbacks callbacks);

  // The view tree; it reads the size offered to it and lays itself out for that size.
  platform::ui::View body() const;

  static bool isCompact(platform::ui::Size offered) { return offered.height < kCompactHeightLimit; }

  // Whether the tabletop flip applies: asked for, exactly two players, and player index 1's turn.
  bool flipApplies() const;
  // The accent colour of the player whose turn it is, or gold when no seat is active.
  platform::canvas::Color activeAccent() const;

  // The smallest size (points, whole) in which this state lays out with every panel whole and
  // apart, at that size and every larger one, leaving at least `stageRoom` points free between
  // the upper and the lower panel for the stage: the window's minimum size.
  platform::ui::Size minimumSize(double stageRoom = 0) const;

  // The HUD drawn offscreen over a transparent background at `scale` pixels per point.
  platform::canvas::Bitmap renderOffscreen(platform::ui::Size size, double scale) const;

 private:
  platform::ui::View layout(platform::ui::Size size) const;
  platform::ui::View topBar(bool compact) const;
  platform::ui::View titleBlock(bool compact) const;
  platform::ui::View playerChips(bool compact) const;
  platform::ui::View iconPanel(bool compact) const;
  platform::ui::View iconBtn(const char* icon, const char* label, bool hi,
                             std::function<void()> action) const;
  platform::ui::View calloutBanner(bool compact) const;
  platform::ui::View bottomDock(bool compact) const;
  platform::ui::View victoryCard(const std::string& champion) const;

  std::shared_ptr<const VistrelHUDViewState> state_;
  std::shared_ptr<const VistrelHUDCallbacks> callbacks_;
};
