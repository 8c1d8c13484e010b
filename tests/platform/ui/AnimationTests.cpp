// The UI layer's spring and insertion transitions, against the closed-form motion of a damped
// spring at fixed times.

#include "platform/ui/Animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/ui/Layout.h"

using namespace platform::ui;

namespace {

// A spring of `response` and `damping` (below 1) released at 0 towards 1, at time t.
double underdamped(double response, double damping, double t) {
  const double omega = 2 * std::numbers::pi / response, decay = damping * omega;
  const double omegaD = omega * std::sqrt(1 - damping * damping);
  return 1 - std::exp(-decay * t) * (std::cos(omegaD * t) + decay / omegaD * std::sin(omegaD * t));
}

// The same with a damping fraction of exactly 1.
double critical(double response, double t) {
  const double omega = 2 * std::numbers::pi / response;
  return 1 - std::exp(-omega * t) * (1 + omega * t);
}

// Steps `spring` in window frames of `frameSec` up to `t`, returning its value there.
double valueAt(Spring spring, double t, double frameSec) {
  for (double done = 0; done + 1e-9 < t; done += frameSec) spring.step(std::min(frameSec, t - done));
  return spring.value();
}

}  // namespace

TEST(Animation, TheSpringFollowsTheDampedMotionAtFixedTimes) {
  struct Case {
    double response, damping;
  };
  for (const Case c : {Case{0.28, 0.8}, Case{0.35, 1.0}, Case{0.5, 0.5}}) {
    for (double t : {0.02, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5}) {
      const double expected = c.damping < 1 ? underdamped(c.response, c.damping, t) : critical(c.response, t);
      Spring spring(0, c.response, c.damping);
      spring.setTarget(1);
      // The same curve whatever the window's frame time.
      for (double frame : {1.0 / 120, 1.0 / 30, 0.25}) {
        SCOPED_TRACE(testing::Message() << "response " << c.response << " damping " << c.damping << " t " << t
                                        << " frame " << frame);
        EXPECT_NEAR(valueAt(spring, t, frame), expected, 0.01);
      }
    }
  }
  // The expander's spring overshoots by about 1.5 % and has settled, snapped to its target, by 0.5 s.
  Spring expander(0, 0.28, 0.8);
  expander.setTarget(1);
  double peak = 0;
  for (int i = 0; i < 120; ++i) {
    expander.step(1.0 / 240);
    peak = std::max(peak, expander.value());
  }
  EXPECT_NEAR(peak, 1 + std::exp(-0.8 * std::numbers::pi / std::sqrt(1 - 0.64)), 0.005);
  expander.step(0.5);
  EXPECT_TRUE(expander.isSettled());
  EXPECT_EQ(expander.value(), 1.0);
}

TEST(Animation, APresenceFadesAndScalesInAndOutAndIsDrawnUntilItHasRunOut) {
  AnimatedPresence presence(Transition{0.88}, Spring(0, 0.35, 1.0));
  EXPECT_FALSE(presence.isDrawn());
  presence.setPresent(true);
  EXPECT_TRUE(presence.isDrawn());
  EXPECT_TRUE(presence.isAnimating());
  presence.step(0.1);
  const double p = critical(0.35, 0.1);
  EXPECT_NEAR(presence.progress(), p, 0.01);
  const LayoutTree half = layoutView(
      presence.apply(FilledShape(RectangleShape(), Color::white()).frame(100, 50).tag("t")).frame(200, 100),
      {200, 100});
  const Rect drawn = half.screenFrame("t").value();
  EXPECT_NEAR(drawn.width, 100 * (0.88 + 0.12 * p), 0.5) << "scaled about the centre";
  EXPECT_NEAR(drawn.x + drawn.width / 2, 100, 0.01);
  presence.step(1);
  EXPECT_FALSE(presence.isAnimating());
  EXPECT_EQ(presence.progress(), 1.0);

  presence.setPresent(false);
  presence.step(0.1);
  EXPECT_TRUE(presence.isDrawn()) << "still fading out";
  EXPECT_NEAR(presence.progress(), 1 - p, 0.01);
  presence.step(1);
  EXPECT_FALSE(presence.isDrawn());
  presence.snapPresent(true);
  EXPECT_FALSE(presence.isAnimating());
  EXPECT_EQ(presence.progress(), 1.0);
}
