#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/SdlInput.h"
#include "platform/ui/ViewHost.h"

using namespace platform::ui;

namespace {

// A field and a button beside it in a window, driven by SDL events as the window loop gets them.
struct FieldWindow {
  std::string text = "NYC-6AVE";
  int commits = 0;
  int keysSeen = 0;
  int dismissed = 0;
  std::string pressedWith;
  bool inSheet = false;
  ViewHost host;

  explicit FieldWindow(bool sheet = false) : inSheet(sheet), host([this] { return body(); }, Size{400, 300}) {
    host.setClipboardReader(sdl::clipboardText);
  }

  View body() {
    View row =
        HStack(VAlign::center, 10,
               {TextField(
                    "Room Code", text, [this](std::string t) { text = std::move(t); }, [this] { ++commits; })
                    .padding(6)
                    .frame(160, std::nullopt)
                    .tag("field"),
                Button([this] { pressedWith = text; }, Text("Join")).tag("join")});
    View root = VStack(HAlign::center, 0, {row, Spacer()}).onKeyDown([this](const KeyEvent&) {
      ++keysSeen;
      return true;
    });
    if (!inSheet) return root;
    return ColorView(Color::black())
        .sheet(
            true, [root] { return root; }, [this] { ++dismissed; });
  }

  void send(const SDL_Event& e) {
    if (auto event = sdl::translate(e, host.size(), 1.0)) host.handle(*event);
    host.update();
  }
  void click(const std::string& tag) {
    const auto frame = host.tree().screenFrame(tag);
    ASSERT_TRUE(frame.has_value()) << tag;
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event e{};
      e.type = type;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = static_cast<int>(frame->midX());
      e.button.y = static_cast<int>(frame->midY());
      send(e);
    }
  }
  void key(SDL_Scancode scancode, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    send(e);
  }
  void type(const std::string& utf8, bool composing = false) {
    SDL_Event e{};
    if (composing) {
      e.type = SDL_TEXTEDITING;
      std::strncpy(e.edit.text, utf8.c_str(), sizeof e.edit.text - 1);
    } else {
      e.type = SDL_TEXTINPUT;
      std::strncpy(e.text.text, utf8.c_str(), sizeof e.text.text - 1);
    }
    send(e);
  }
  std::string shown() const {
    std::string all;
    for (const auto& t : host.tree().textsUnder(host.tree().findTag("field").front())) all += t;
    return all;
  }
};

class TextField : public ::testing::Test {
 protected:
  // The dummy video driver keeps a clipboard of its own, so Ctrl+V runs through SDL's real calls.
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

TEST_F(TextField, AClickFocusesTypingEditsAndEnterCommits) {
  FieldWindow w;
  EXPECT_FALSE(w.host.isEditingText());
  // Keys before focus reach the window's handler.
  w.key(SDL_SCANCODE_A);
  EXPECT_EQ(w.keysSeen, 1);

  w.click("field");
  ASSERT_TRUE(w.host.isEditingText());
  for (int i = 0; i < 4; ++i) w.key(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(w.text, "NYC-");
  w.type("abc");
  w.type(" 1");
  EXPECT_EQ(w.text, "NYC-abc 1");
  EXPECT_EQ(w.shown(), "NYC-abc 1");
  // A key typed into the field is no shortcut.
  w.key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(w.keysSeen, 1);

  w.key(SDL_SCANCODE_RETURN);
  EXPECT_FALSE(w.host.isEditingText());
  EXPECT_EQ(w.commits, 1);
  EXPECT_EQ(w.text, "NYC-abc 1");
  w.key(SDL_SCANCODE_A);
  EXPECT_EQ(w.keysSeen, 2);
  w.type("ignored");
  EXPECT_EQ(w.text, "NYC-abc 1");
}

TEST_F(TextField, EscapeGivesBackTheTextAndLeavesTheSheetOpen) {
  FieldWindow w(true);
  w.click("field");
  w.type("-XYZ");
  EXPECT_EQ(w.text, "NYC-6AVE-XYZ");
  w.key(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(w.text, "NYC-6AVE");
  EXPECT_FALSE(w.host.isEditingText());
  EXPECT_EQ(w.dismissed, 0);
  EXPECT_EQ(w.commits, 0);
  // Not editing, Escape dismisses the sheet as before.
  w.key(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(w.dismissed, 1);
}

TEST_F(TextField, BackspaceRemovesOneWholeCharacterAndAnEmptyFieldShowsItsPlaceholder) {
  FieldWindow w;
  w.text = "";
  w.host.update();
  EXPECT_EQ(w.shown(), "Room Code");
  w.click("field");
  EXPECT_EQ(w.shown(), "");
  // e + combining acute, then a Devanagari syllable of two code points: one character each.
  w.type("ne\xCC\x81");
  w.type("\xE0\xA4\xA8\xE0\xA4\xBE");
  w.key(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(w.text, "ne\xCC\x81");
  w.key(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(w.text, "n");
  w.key(SDL_SCANCODE_BACKSPACE);
  w.key(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(w.text, "");
}

TEST_F(TextField, AnInputMethodsCompositionShowsInPlaceUntilCommitted) {
  FieldWindow w;
  w.text = "A";
  w.click("field");
  w.type("k", true);
  w.type("ka", true);
  EXPECT_EQ(w.text, "A");
  EXPECT_EQ(w.shown(), "Aka");
  // Backspace belongs to the input method while it composes.
  w.key(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(w.text, "A");
  w.type("\xE3\x81\x8B");  // the committed kana
  EXPECT_EQ(w.text, "A\xE3\x81\x8B");
  EXPECT_EQ(w.shown(), "A\xE3\x81\x8B");
  // An emptied composition is cancelled.
  w.type("x", true);
  w.type("", true);
  EXPECT_EQ(w.shown(), "A\xE3\x81\x8B");
}

TEST_F(TextField, ControlVPastesTheClipboardOnOneLine) {
  FieldWindow w;
  w.text = "";
  ASSERT_EQ(SDL_SetClipboardText("abc-12\nnext"), 0) << SDL_GetError();
  w.click("field");
  w.key(SDL_SCANCODE_V, KMOD_LCTRL);
  EXPECT_EQ(w.text, "abc-12 next");
  // Plain V is a typed letter (it arrives as text input), not a paste.
  w.key(SDL_SCANCODE_V);
  EXPECT_EQ(w.text, "abc-12 next");
}

TEST_F(TextField, AClickElsewhereKeepsTheTypedTextForTheButtonItPresses) {
  FieldWindow w;
  w.click("field");
  w.key(SDL_SCANCODE_BACKSPACE);
  w.type("X");
  w.click("join");
  EXPECT_FALSE(w.host.isEditingText());
  EXPECT_EQ(w.pressedWith, "NYC-6AVX");
  EXPECT_EQ(w.commits, 0);
}

}  // namespace
