#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/ui/SdlInput.h"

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
  EXPECT_FALSE(sdl::keyCodeForScancode(SDL_SCANCODE_UNKNOWN).has_value());
}

TEST(SdlInput, KeyEventsCarryModifiersAndRepeat) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_C;
  e.key.keysym.mod = KMOD_LGUI;
  e.key.repeat = 1;
  const auto event = sdl::translate(e, {800, 600}, 1.0);
  ASSERT_TRUE(event.has_value());
  const auto* key = std::get_if<KeyEvent>(&*event);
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
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  wheel.wheel.mouseX = 30;
  wheel.wheel.mouseY = 40;
  const auto scroll = sdl::translate(wheel, {800, 600}, 0);
  ASSERT_TRUE(scroll && std::holds_alternative<ScrollEvent>(*scroll));
  EXPECT_EQ(std::get<ScrollEvent>(*scroll).deltaY, -2);
  EXPECT_EQ(std::get<ScrollEvent>(*scroll).location.x, 30);

  SDL_Event pinch{};
  pinch.type = SDL_MULTIGESTURE;
  pinch.mgesture.x = 0.5f;
  pinch.mgesture.y = 0.25f;
  pinch.mgesture.dDist = 0.05f;
  const auto magnify = sdl::translate(pinch, {800, 600}, 0);
  ASSERT_TRUE(magnify && std::holds_alternative<MagnifyEvent>(*magnify));
  EXPECT_NEAR(std::get<MagnifyEvent>(*magnify).scaleDelta, 0.1, 1e-6);
  EXPECT_EQ(std::get<MagnifyEvent>(*magnify).location.y, 150);

  SDL_Event other{};
  other.type = SDL_WINDOWEVENT;
  EXPECT_FALSE(sdl::translate(other, {800, 600}, 0).has_value());
}
