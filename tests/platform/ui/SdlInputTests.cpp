/*
 * Feeds hand-built SDL events to sdl::translate and checks the UI events that come out, then sends
 * a whole drag through a ViewHost. translate returns an optional variant, so the tests check that
 * there is an event, then its type, then its fields. Its arguments are the view size, the current
 * time in seconds and, where timing matters, SDL's current tick count. That last pair is what
 * turns an event's own timestamp into a time in seconds.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/ui/SdlInput.h"
#include "platform/ui/ViewHost.h"

using namespace platform::ui;

TEST(SdlInput, ScancodesMapToHardwareKeyCodes) {
  struct Case {
    SDL_Scancode scancode;
    std::uint16_t code;
  };
  const Case cases[] = {{SDL_SCANCODE_C, 8},    {SDL_SCANCODE_R, 15},     {SDL_SCANCODE_T, 17},
                        {SDL_SCANCODE_1, 18},   {SDL_SCANCODE_2, 19},     {SDL_SCANCODE_3, 20},
                        {SDL_SCANCODE_4, 21},   {SDL_SCANCODE_L, 37},     {SDL_SCANCODE_SPACE, 49},
                        {SDL_SCANCODE_A, 0},    {SDL_SCANCODE_5, 23},     {SDL_SCANCODE_ESCAPE, 53},
                        {SDL_SCANCODE_UP, 126}, {SDL_SCANCODE_RETURN, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
    EXPECT_EQ(sdl::keyCodeForScancode(c.scancode), c.code);
  }
  // A maps to code 0, so an unmapped key has to come back as an empty optional; a zero could not
  // be told apart from A.
  EXPECT_FALSE(sdl::keyCodeForScancode(SDL_SCANCODE_UNKNOWN).has_value());
}

TEST(SdlInput, KeyEventsCarryModifiersAndRepeat) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  // Only the scancode is set, not the keysym's sym, so the key code has to come from the physical
  // key.
  e.key.keysym.scancode = SDL_SCANCODE_C;
  e.key.keysym.mod = KMOD_LGUI;
  e.key.repeat = 1;
  const auto event = sdl::translate(e, {800, 600}, 1.0);
  ASSERT_TRUE(event.has_value());
  const auto* key = std::get_if<KeyEvent>(&*event);
  // get_if gives null when the variant holds another event type, so this must stop the test before
  // key is used.
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->keyCode, keycode::kC);
  EXPECT_TRUE(key->modifiers.command);
  EXPECT_FALSE(key->modifiers.shift);
  EXPECT_TRUE(key->isRepeat);
}

TEST(SdlInput, WheelAndPinchBecomeScrollAndMagnify) {
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.preciseY = 2;
  // A flipped wheel reports its amounts with the opposite sign, so 2 becomes -2.
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  wheel.wheel.mouseX = 30;
  wheel.wheel.mouseY = 40;
  const auto scroll = sdl::translate(wheel, {800, 600}, 0);
  ASSERT_TRUE(scroll && std::holds_alternative<ScrollEvent>(*scroll));
  EXPECT_EQ(std::get<ScrollEvent>(*scroll).deltaY, -2);
  EXPECT_EQ(std::get<ScrollEvent>(*scroll).location.x, 30);

  SDL_Event pinch{};
  pinch.type = SDL_MULTIGESTURE;
  // SDL gives the gesture centre as a fraction of the surface, so y becomes 0.25 * 600 = 150.
  pinch.mgesture.x = 0.5f;
  pinch.mgesture.y = 0.25f;
  pinch.mgesture.dDist = 0.05f;
  const auto magnify = sdl::translate(pinch, {800, 600}, 0);
  ASSERT_TRUE(magnify && std::holds_alternative<MagnifyEvent>(*magnify));
  // The scale change is twice dDist, 2 * 0.05; the tolerance covers the float input.
  EXPECT_NEAR(std::get<MagnifyEvent>(*magnify).scaleDelta, 0.1, 1e-6);
  EXPECT_EQ(std::get<MagnifyEvent>(*magnify).location.y, 150);

  SDL_Event other{};
  other.type = SDL_WINDOWEVENT;
  EXPECT_FALSE(sdl::translate(other, {800, 600}, 0).has_value());
}

namespace {

// SDL_Event is a union, so only the member that matches the type is written. The timestamp can be
// set through common because it sits at the same place in each event struct. Any type other than
// motion is filled in as a left button event.
SDL_Event mouseEvent(Uint32 type, int x, int y, Uint32 timestampMs) {
  SDL_Event e{};
  e.type = type;
  e.common.timestamp = timestampMs;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
  }
  return e;
}

}  // namespace

TEST(SdlInput, EventsPolledTogetherKeepTheIntervalsAtWhichTheyHappened) {
  // Events 10 ms apart on SDL's clock, all taken from the queue in one frame at 5.0 s.
  const Uint32 ticks = 100'000;
  for (int i = 0; i < 4; ++i) {
    const auto event =
        sdl::translate(mouseEvent(SDL_MOUSEMOTION, 10, 10 * i, ticks - 30 + 10 * i), {800, 600}, 5.0, ticks);
    ASSERT_TRUE(event && std::holds_alternative<PointerEvent>(*event));
    EXPECT_NEAR(std::get<PointerEvent>(*event).timeSec, 5.0 - 0.030 + 0.010 * i, 1e-9);
  }
  // Across the wrap of SDL's 32-bit ticks the age is still 20 ms.
  const auto wrapped = sdl::translate(mouseEvent(SDL_MOUSEMOTION, 0, 0, 0xFFFFFFF6u), {800, 600}, 5.0, 10);
  EXPECT_NEAR(std::get<PointerEvent>(*wrapped).timeSec, 4.98, 1e-9);
  // A timestamp ahead of SDL's clock, or far behind it, dates the event now.
  for (Uint32 timestamp : {ticks + 5, ticks - 3'600'000}) {
    const auto odd = sdl::translate(mouseEvent(SDL_MOUSEBUTTONDOWN, 0, 0, timestamp), {800, 600}, 5.0, ticks);
    EXPECT_EQ(std::get<PointerEvent>(*odd).timeSec, 5.0);
  }
}

TEST(SdlInput, AFlickPolledInOneFrameHasItsSpeed) {
  // A 90-point upward flick over 30 ms, delivered to the view host in one frame: the drag ends
  // with the flick's velocity, not with none.
  std::optional<DragValue> ended;
  // The view builder and the gesture callback capture locals by reference, so ended and drag are
  // declared before the host and outlive it.
  DragGesture drag;
  drag.onEnded = [&ended](const DragValue& v) { ended = v; };
  ViewHost host([&drag] { return ColorView(Color::black()).frame(400, 400).gesture(drag); }, {400, 400});
  host.update();
  const Uint32 ticks = 50'000;
  const std::vector<SDL_Event> frame = {
      mouseEvent(SDL_MOUSEBUTTONDOWN, 200, 300, ticks - 40),
      mouseEvent(SDL_MOUSEMOTION, 200, 270, ticks - 30), mouseEvent(SDL_MOUSEMOTION, 200, 240, ticks - 20),
      mouseEvent(SDL_MOUSEMOTION, 200, 210, ticks - 10), mouseEvent(SDL_MOUSEBUTTONUP, 200, 210, ticks - 10)};
  for (const SDL_Event& e : frame) {
    // All five events share the same current time, yet their ages of 40, 30, 20, 10 and 10 ms date
    // them from 6.96 to 6.99.
    const auto event = sdl::translate(e, {400, 400}, 7.0, ticks);
    ASSERT_TRUE(event);
    host.handle(*event);
  }
  ASSERT_TRUE(ended);
  // 30 points every 10 ms is 3000 points per second, negative because y grows downward. The
  // release has the last move's time and place, so it adds no pause.
  EXPECT_NEAR(ended->velocity.y, -3000, 1e-6);
  EXPECT_NEAR(ended->predictedEndTranslation.height - ended->translation.height,
              -3000 * DragGesture::kProjectionSec, 1e-6);
}
