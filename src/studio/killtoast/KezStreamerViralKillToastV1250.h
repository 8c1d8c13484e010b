#pragma once

#include <optional>
#include <string>

#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

// A capsule banner for streamed play: a short callout with an icon and, once the moment has been
// bookmarked for a clip, a red "CLIP READY" badge. It holds no state; the host overlay decides
// where and when it is shown, and inserts and removes it through the presenter below.
struct KezStreamerViralKillToastV1250 {
  std::optional<std::string> callout;  // absent or empty: no toast
  bool clipBookmarked = false;

  // The toast, or the empty view (which takes no space).
  platform::ui::View body() const;
};

// What a host overlay keeps to insert and remove the toast with its transition, a fade combined
// with a scale from 0.88 about the centre, carried by a spring without overshoot: show() inserts a
// toast (or replaces the one shown), hide() removes it, step() runs the transition by the host's
// frame time, and body() is the toast as drawn now; a removed toast stays until it has faded out.
// Main thread.
class KezStreamerViralKillToastPresenterV1250 {
 public:
  static constexpr double kInsertionScale = 0.88;
  static constexpr double kSpringResponse = 0.35;

  // A toast with no callout (absent or empty) removes the one shown.
  void show(KezStreamerViralKillToastV1250 toast);
  void hide() { presence_.setPresent(false); }
  void step(double dt) { presence_.step(dt); }
  bool isAnimating() const { return presence_.isAnimating(); }
  const platform::ui::AnimatedPresence& presence() const { return presence_; }

  platform::ui::View body() const;

 private:
  KezStreamerViralKillToastV1250 toast_;
  platform::ui::AnimatedPresence presence_{platform::ui::Transition{kInsertionScale},
                                           platform::ui::Spring(0, kSpringResponse, 1.0)};
};
