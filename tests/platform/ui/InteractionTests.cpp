/*
 * Drives a ViewHost without a window: each test gives it a closure that builds the view tree and a
 * size, feeds it pointer, scroll, magnify and key events, and checks what the views' callbacks
 * recorded. The closures capture the test's locals by reference, so those are declared before the
 * host and outlive it. Time comes only from the events and from tick, which makes gesture speeds
 * and idle limits exact. Where positions depend on layout, they are read from the laid-out tree by
 * tag.
 */
#include <gtest/gtest.h>

#include "platform/ui/ViewHost.h"

using namespace platform::ui;

namespace {

// The time defaults to 0, which is enough for clicks; drags pass their own, because velocity is
// worked out from it.
PointerEvent at(PointerPhase phase, double x, double y, double t = 0) {
  return PointerEvent{phase, {x, y}, t, {}};
}

// Press and release at the same point, with no movement in between.
void click(ViewHost& host, double x, double y) {
  host.handle(at(PointerPhase::down, x, y));
  host.handle(at(PointerPhase::up, x, y));
}

View label(const std::string& text) {
  return Text(text).padding(10).background(Color::black(), CapsuleShape());
}

}  // namespace

TEST(ViewHost, ButtonsFireOncePerPressAndOnlyWhenEnabled) {
  int enabledPresses = 0, disabledPresses = 0;
  ViewHost host(
      [&] {
        // Two widths of 80 and a gap of 20 fill 180 of the 200 points, which leaves a strip on the
        // right that belongs to neither button.
        return HStack(
                   VAlign::center, 20,
                   {Button([&] { ++enabledPresses; }, label("Go")).frame(80, 40).tag("go"),
                    Button([&] { ++disabledPresses; }, label("No")).disabled(true).frame(80, 40).tag("no")})
            .frame(200, 40, Alignment::topLeading());
      },
      {200, 40});
  const Rect go = *host.tree().screenFrame("go");
  const Rect no = *host.tree().screenFrame("no");

  click(host, go.midX(), go.midY());
  EXPECT_EQ(enabledPresses, 1);
  // Released outside: no press. Moved off and back on: one press.
  host.handle(at(PointerPhase::down, go.midX(), go.midY()));
  // (199, 39) lies in the empty strip right of both buttons.
  host.handle(at(PointerPhase::up, 199, 39));
  EXPECT_EQ(enabledPresses, 1);
  host.handle(at(PointerPhase::down, go.midX(), go.midY()));
  host.handle(at(PointerPhase::moved, 199, 39));
  host.handle(at(PointerPhase::moved, go.midX(), go.midY()));
  host.handle(at(PointerPhase::up, go.midX(), go.midY()));
  EXPECT_EQ(enabledPresses, 2);
  // Pressed on one button, released on the other: neither fires.
  host.handle(at(PointerPhase::down, go.midX(), go.midY()));
  host.handle(at(PointerPhase::up, no.midX(), no.midY()));
  EXPECT_EQ(enabledPresses, 2);
  // Repeated, so that a disabled button that let even a later press through would be caught.
  for (int i = 0; i < 3; ++i) click(host, no.midX(), no.midY());
  EXPECT_EQ(disabledPresses, 0);
  // A release without a press does nothing.
  host.handle(at(PointerPhase::up, go.midX(), go.midY()));
  EXPECT_EQ(enabledPresses, 2);
}

TEST(ViewHost, TheTopmostViewTakesTheHit) {
  int back = 0, front = 0;
  ViewHost host(
      [&] {
        // The front button covers 40 to 60 on both axes, so (50, 50) hits it and (5, 5) reaches
        // only the back one. The text is on top of both but opts out of hit testing, so it must
        // not swallow the click.
        return ZStack(Alignment::center(),
                      {Button([&] { ++back; }, ColorView(Color::white()).frame(100, 100)),
                       Button([&] { ++front; }, ColorView(Color::black()).frame(20, 20)),
                       Text("label").allowsHitTesting(false)});
      },
      {100, 100});
  click(host, 50, 50);
  click(host, 5, 5);
  EXPECT_EQ(front, 1);
  EXPECT_EQ(back, 1);
  // Outside the host's 100 by 100 points, so neither count moves.
  click(host, 500, 500);
  EXPECT_EQ(front + back, 2);
}

TEST(ViewHost, DragStartsAfterItsMinimumDistanceAndPredictsItsEnd) {
  std::vector<DragValue> changes;
  std::optional<DragValue> ended;
  DragGesture drag;
  drag.minimumDistance = 4;
  drag.onChanged = [&](const DragValue& v) { changes.push_back(v); };
  drag.onEnded = [&](const DragValue& v) { ended = v; };
  ViewHost host([&] { return ColorView(Color::clear()).contentShape().gesture(drag).frame(400, 400); },
                {400, 400});

  // Under the minimum distance: nothing at all, not even an end.
  host.handle(at(PointerPhase::down, 100, 100, 0.0));
  // Moving 2 points on each axis is a distance of about 2.83, below the minimum of 4.
  host.handle(at(PointerPhase::moved, 102, 102, 0.01));
  host.handle(at(PointerPhase::up, 102, 102, 0.02));
  EXPECT_TRUE(changes.empty());
  EXPECT_FALSE(ended);

  // A flick upward at 1000 points per second, released while moving.
  host.handle(at(PointerPhase::down, 100, 300, 1.0));
  // Ten points every 0.01 seconds make 1000 points per second, negative because y grows downwards.
  for (int i = 1; i <= 10; ++i) host.handle(at(PointerPhase::moved, 100, 300 - 10.0 * i, 1.0 + 0.01 * i));
  host.handle(at(PointerPhase::up, 100, 200, 1.1));
  ASSERT_TRUE(ended);
  ASSERT_FALSE(changes.empty());
  // The first move already passes the minimum, and the change reports the full distance from the
  // press, 10 points, not just the part beyond 4.
  EXPECT_NEAR(changes.front().translation.height, -10, 1e-9);
  EXPECT_NEAR(ended->translation.height, -100, 1e-9);
  EXPECT_NEAR(ended->velocity.y, -1000, 1);
  // The prediction is the translation so far plus velocity times the projection time.
  EXPECT_NEAR(ended->predictedEndTranslation.height, -100 - 1000 * DragGesture::kProjectionSec, 1);
  EXPECT_NEAR(ended->predictedEndTranslation.width, 0, 1e-9);

  // The same drag held still before release has no velocity: its predicted end is where it is.
  ended.reset();
  host.handle(at(PointerPhase::down, 100, 300, 2.0));
  for (int i = 1; i <= 10; ++i) host.handle(at(PointerPhase::moved, 100, 300 - 10.0 * i, 2.0 + 0.01 * i));
  // The last move was at 2.1, so the pointer rested for 0.4 seconds; the speed of the earlier
  // moves must not carry over into the release.
  host.handle(at(PointerPhase::up, 100, 200, 2.5));
  ASSERT_TRUE(ended);
  EXPECT_NEAR(ended->predictedEndTranslation.height, ended->translation.height, 1e-9);
}

TEST(ViewHost, ControlWheelMagnifiesAndEndsWhenIdle) {
  std::vector<double> scales;
  std::optional<double> final;
  MagnificationGesture pinch;
  pinch.onChanged = [&](double s) { scales.push_back(s); };
  pinch.onEnded = [&](double s) { final = s; };
  ViewHost host([&] { return ColorView(Color::clear()).contentShape().gesture(pinch).frame(200, 200); },
                {200, 200});
  ScrollEvent wheel;
  wheel.location = {100, 100};
  wheel.deltaY = 1;
  wheel.modifiers.control = true;
  wheel.timeSec = 0;
  host.handle(wheel);
  wheel.timeSec = 0.1;
  host.handle(wheel);
  ASSERT_EQ(scales.size(), 2u);
  // Each wheel step of 1 multiplies the scale by 1.1, so two steps give 1.1 * 1.1 = 1.21.
  EXPECT_NEAR(scales.back(), 1.21, 1e-9);
  // Only 0.1 seconds after the last wheel event, so the gesture is still open.
  host.tick(0.2);
  EXPECT_FALSE(final);
  // The idle time counts from the last event at 0.1, and the extra 0.01 puts the tick just past
  // it. A wheel has no release, so this is the only way its gesture ends.
  host.tick(0.11 + MagnificationGesture::kWheelIdleSec);
  ASSERT_TRUE(final);
  EXPECT_NEAR(*final, 1.21, 1e-9);
  // A platform pinch reaches the same gesture.
  scales.clear();
  final.reset();
  // A new gesture starts again from 1 and not from the earlier 1.21: 1 - 0.2 = 0.8. The second
  // event adds nothing and only marks the end.
  host.handle(MagnifyEvent{{100, 100}, -0.2, false, 1.0});
  host.handle(MagnifyEvent{{100, 100}, 0.0, true, 1.1});
  EXPECT_NEAR(scales.back(), 0.8, 1e-9);
  EXPECT_NEAR(*final, 0.8, 1e-9);
}

TEST(ViewHost, ScrollViewsClampTheirOffsetAndHandlersGetDeltas) {
  std::vector<ScrollEvent> scrolls;
  ViewHost host(
      [&] {
        // Twenty rows of 50 points make 1000 points of content in a viewport of 200, so the offset
        // can run from 0 to 800.
        std::vector<View> rows;
        for (int i = 0; i < 20; ++i)
          rows.push_back(ColorView(Color::white()).frame(100, 50).tag("row" + std::to_string(i)));
        return HStack(VAlign::top, 0,
                      {ScrollView("list", VStack(HAlign::leading, 0, rows)).frame(100, 200),
                       ColorView(Color::black())
                           .contentShape()
                           .onScroll([&](const ScrollEvent& e) { scrolls.push_back(e); })
                           .frame(100, 200)});
      },
      {200, 200});
  ScrollEvent e;
  e.location = {50, 100};
  e.deltaY = -3;  // towards the user: content moves up
  host.handle(e);
  // Three wheel steps move 48 points, 16 for each step, and the rows' screen frames shift up by
  // the same amount.
  EXPECT_NEAR(host.scrollOffset("list"), 48, 1e-9);
  EXPECT_NEAR(host.tree().screenFrame("row0")->y, -48, 1e-9);
  e.deltaY = -1000;
  host.handle(e);
  EXPECT_NEAR(host.scrollOffset("list"), 1000 - 200, 1e-9);
  e.deltaY = 1000;
  host.handle(e);
  EXPECT_NEAR(host.scrollOffset("list"), 0, 1e-9);
  // Rows scrolled out of the viewport take no hits.
  e.location = {150, 100};
  // The point is now over the right half, whose handler gets the raw 2.5 steps, not converted into
  // points. The three earlier events over the list must not have reached it, hence one entry.
  e.deltaY = 2.5;
  host.handle(e);
  ASSERT_EQ(scrolls.size(), 1u);
  EXPECT_EQ(scrolls[0].deltaY, 2.5);
}

TEST(ViewHost, SheetsAreModalAndEscapeDismissesThem) {
  bool presented = true;
  int underneath = 0, inside = 0, keys = 0;
  ViewHost host(
      [&] {
        return Button([&] { ++underneath; }, ColorView(Color::white()).frame(400, 300))
            .onKeyDown([&](const KeyEvent&) {
              ++keys;
              return true;
            })
            .sheet(
                presented, [&] { return Button([&] { ++inside; }, label("Done")).tag("done"); },
                [&] { presented = false; });
      },
      {400, 300});
  // Beside the sheet's content: the click is swallowed and does not dismiss the sheet either, as
  // the done button is still found afterwards.
  click(host, 5, 5);
  EXPECT_EQ(underneath, 0);
  const Rect done = *host.tree().screenFrame("done");
  click(host, done.midX(), done.midY());
  EXPECT_EQ(inside, 1);
  host.handle(KeyEvent{keycode::kSpace, {}, false});
  EXPECT_EQ(keys, 0);  // the handler under a sheet does not get keys
  // Escape runs the dismiss closure, which clears the flag that the next build of the tree reads.
  host.handle(KeyEvent{keycode::kEscape, {}, false});
  EXPECT_FALSE(presented);
  click(host, 5, 5);
  EXPECT_EQ(underneath, 1);
  host.handle(KeyEvent{keycode::kSpace, {}, false});
  // One and not two: the Escape that closed the sheet did not reach this handler either.
  EXPECT_EQ(keys, 1);
}
