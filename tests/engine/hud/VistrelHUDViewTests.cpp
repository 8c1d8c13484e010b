#include <gtest/gtest.h>

#include <filesystem>
#include <numbers>

#include "engine/hud/HudSample.h"
#include "engine/hud/VistrelHUDView.h"
#include "platform/canvas/Png.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Layout.h"
#include "platform/ui/ViewHost.h"

using namespace platform::ui;
using hudtest::sampleState;

namespace {

LayoutTree layOut(const VistrelHUDViewState& state, Size size, VistrelHUDCallbacks callbacks = {}) {
  return layoutView(VistrelHUDView(state, std::move(callbacks)).body(), size);
}

bool has(const LayoutTree& tree, const std::string& tag) { return !tree.findTag(tag).empty(); }

// Reads only the first box with the tag. A missing tag gives an empty list, so a contains() check
// on it fails as an ordinary expectation instead of calling front() on an empty vector.
std::vector<std::string> texts(const LayoutTree& tree, const std::string& tag) {
  const auto found = tree.findTag(tag);
  return found.empty() ? std::vector<std::string>{} : tree.textsUnder(found.front());
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Presses the centre of a tagged view: down and up, as a click.
void press(ViewHost& host, const std::string& tag) {
  // The frame comes from the host's current tree, so after a state change the host has to be
  // updated before the next press.
  const auto frame = host.tree().screenFrame(tag);
  // A fatal assertion leaves only this helper: the calling test is marked failed but carries on
  // with its next line.
  ASSERT_TRUE(frame.has_value()) << tag;
  const Point p = frame->center();
  host.handle(PointerEvent{PointerPhase::down, p, 0, {}});
  host.handle(PointerEvent{PointerPhase::up, p, 0, {}});
}

// Writes each callback down as text, in call order. The lambdas hold a pointer to this object, so
// it must stay in place and outlive every view or host that was given its callbacks.
struct Recorder {
  std::vector<std::string> calls;
  VistrelHUDCallbacks callbacks() {
    VistrelHUDCallbacks c;
    // The id is part of the text, so a right callback with a wrong id still shows up as a
    // difference, such as "mode 1" against "mode 2".
    c.onSelectMode = [this](std::int64_t id) { calls.push_back("mode " + std::to_string(id)); };
    c.onExecuteAction = [this](std::int64_t id) { calls.push_back("action " + std::to_string(id)); };
    c.onToggleFlip = [this] { calls.push_back("flip"); };
    c.onCycleLens = [this] { calls.push_back("lens"); };
    c.onCycleCamera = [this] { calls.push_back("camera"); };
    c.onToggleSimulcam = [this] { calls.push_back("simulcam"); };
    c.onCycleRealm = [this] { calls.push_back("realm"); };
    c.onOpenModeSheet = [this] { calls.push_back("sheet"); };
    c.onToggleMute = [this] { calls.push_back("mute"); };
    c.onNextRealmRematch = [this] { calls.push_back("next realm"); };
    return c;
  }
};

}  // namespace

TEST(VistrelHUDView, CompactIsDecidedByTheHeightBelow520) {
  struct Case {
    Size size;
    bool compact;
  };
  // 520 itself is still regular and 519.5 is compact, which pins the limit as strictly below. The
  // 1000 wide case is compact and the 400 wide one is not, so width plays no part.
  const Case cases[] = {{{1000, 500}, true}, {{400, 600}, false}, {{800, 520}, false}, {{1280, 519.5}, true}};
  VistrelHUDViewState state = sampleState();
  state.players = {{0, "A", "s", {1, 0, 0}, true},
                   {1, "B", "s", {0, 1, 0}, true},
                   {2, "C", "s", {0, 0, 1}, true},
                   {3, "D", "s", {1, 1, 0}, true}};
  state.activePlayerIndex = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.height);
    EXPECT_EQ(VistrelHUDView::isCompact(c.size), c.compact);
    const LayoutTree tree = layOut(state, c.size);
    EXPECT_EQ(has(tree, "hud.icon.Tilt"), !c.compact);
    EXPECT_EQ(has(tree, "hud.chip.2"), !c.compact);  // the active third seat is cut in compact
    EXPECT_TRUE(has(tree, "hud.chip.0") && has(tree, "hud.chip.1"));
    EXPECT_EQ(has(tree, "hud.chip.3"), !c.compact);
    // Compact fonts: the game title is 13.5 points there and 15 otherwise.
    const auto title = tree.findTag("hud.titleBlock");
    ASSERT_FALSE(title.empty());
    // Starts at 0, which matches neither expected size, so a title that is never found fails the
    // check below.
    double titleSize = 0;
    for (std::size_t i = 0; i < tree.boxes.size(); ++i) {
      if (tree.boxes[i].text && tree.boxes[i].text->text() == "GLOAMHOLD")
        titleSize = tree.boxes[i].env.font.size;
    }
    EXPECT_EQ(titleSize, c.compact ? 13.5 : 15);
  }
}

TEST(VistrelHUDView, ChipsAreMatchedToTheActiveSeatById) {
  VistrelHUDViewState state = sampleState();
  state.players = {{5, "Ash", "HP 3", {1, 0, 0}, true},
                   {9, "Bram", "HP 4", {0, 1, 0}, true},
                   {2, "Cole", "HP 5", {0, 0, 1}, true}};
  state.activePlayerIndex = 9;
  const LayoutTree tree = layOut(state, {1280, 800});
  EXPECT_TRUE(contains(texts(tree, "hud.chip.9"), "HP 4 \u00B7 YOUR TURN"));
  EXPECT_TRUE(contains(texts(tree, "hud.chip.5"), "HP 3"));
  EXPECT_TRUE(contains(texts(tree, "hud.chip.2"), "HP 5"));
  state.language = VistrelLanguage::hindi;
  EXPECT_TRUE(contains(texts(layOut(state, {1280, 800}), "hud.chip.9"), "HP 4 \u00B7 आपकी बारी"));
  // In a session a seat the partner's machine plays is the partner's turn, an AI seat nobody's.
  state.language = VistrelLanguage::english;
  state.players[2].isHuman = false;
  struct TurnCase {
    std::int64_t active;
    std::vector<std::int64_t> local;
    const char* chip;
    const char* expected;
  };
  const TurnCase turns[] = {{9, {9}, "hud.chip.9", "HP 4 \u00B7 YOUR TURN"},
                            {9, {5}, "hud.chip.9", "HP 4 \u00B7 PARTNER'S TURN"},
                            {9, {}, "hud.chip.9", "HP 4 \u00B7 PARTNER'S TURN"},
                            {2, {5}, "hud.chip.2", "HP 5"}};
  for (const auto& t : turns) {
    state.activePlayerIndex = t.active;
    state.localSeats = t.local;
    EXPECT_TRUE(contains(texts(layOut(state, {1280, 800}), t.chip), t.expected)) << t.expected;
  }
  state.localSeats.reset();
  // The accent for the banner and dock is taken by position, falling back to gold outside the list.
  struct AccentCase {
    std::int64_t active;
    platform::canvas::Color expected;
  };
  const AccentCase accents[] = {{1, platform::canvas::Color::rgb(0, 1, 0)},
                                {-1, platform::canvas::Color::rgb(0.96, 0.78, 0.26)},
                                {3, platform::canvas::Color::rgb(0.96, 0.78, 0.26)}};
  for (const auto& a : accents) {
    state.activePlayerIndex = a.active;
    EXPECT_EQ(VistrelHUDView(state).activeAccent(), a.expected) << a.active;
  }
}

TEST(VistrelHUDView, EmptyListsLeaveTheRestOfTheLayout) {
  VistrelHUDViewState state = sampleState();
  state.modePills.clear();
  state.players.clear();
  state.tacticalButtons.clear();
  const LayoutTree tree = layOut(state, {1280, 800});
  for (const char* tag :
       {"hud.titleBlock", "hud.icons", "hud.banner", "hud.dock", "hud.primary", "hud.status"}) {
    EXPECT_TRUE(has(tree, tag)) << tag;
  }
  EXPECT_FALSE(has(tree, "hud.tacticalRow"));
  EXPECT_FALSE(has(tree, "hud.chip.0"));
  // Without a tactical row the status panel and the primary button are 12 points apart.
  const Rect status = *tree.screenFrame("hud.status");
  const Rect primary = *tree.screenFrame("hud.primary");
  // The gap runs from the right edge of the status panel to the left edge of the primary button,
  // so this also fixes their order from left to right.
  EXPECT_NEAR(primary.x - status.maxX(), 12, 0.01);
}

TEST(VistrelHUDView, TacticalRowShowsFourOrThreeButtons) {
  VistrelHUDViewState state = sampleState();
  state.tacticalButtons.push_back({5, "Skill", "2 AP", true, false});
  const LayoutTree regular = layOut(state, {1280, 800});
  const LayoutTree compact = layOut(state, {1280, 480});
  // Id 5 is expected in neither layout. At a height of 800 the ids 1 to 4 remain, and at 480,
  // which is below the compact limit, id 4 goes as well.
  for (int id = 1; id <= 5; ++id) {
    EXPECT_EQ(has(regular, "hud.tactical." + std::to_string(id)), id <= 4) << id;
    EXPECT_EQ(has(compact, "hud.tactical." + std::to_string(id)), id <= 3) << id;
  }
}

TEST(VistrelHUDView, IconsFollowTheStateFlags) {
  VistrelHUDViewState state = sampleState();
  state.muted = true;
  LayoutTree tree = layOut(state, {1280, 800});
  const auto sound = tree.findTag("hud.icon.Sound");
  ASSERT_FALSE(sound.empty());
  EXPECT_EQ(tree.symbolsUnder(sound.front()), std::vector<std::string>{"speaker.slash.fill"});
  state.muted = false;
  state.dieFace = 6;
  tree = layOut(state, {1280, 800});
  // The tag is looked up again because the indexes in "sound" belong to the earlier tree.
  EXPECT_EQ(tree.symbolsUnder(tree.findTag("hud.icon.Sound").front()),
            std::vector<std::string>{"speaker.wave.2.fill"});
  EXPECT_EQ(tree.symbolsUnder(tree.findTag("hud.primary").front()),
            std::vector<std::string>{"die.face.6.fill"});
  const std::vector<std::string> order = {"Flip", "Lens", "Cam", "Tilt", "Realm", "Mode", "Sound"};
  // Starts left of the screen so that a first icon at x = 0 would pass. Every later icon must then
  // begin strictly to the right of the one before it.
  double x = -1;
  for (const std::string& label : order) {
    const Rect r = *tree.screenFrame("hud.icon." + label);
    EXPECT_GT(r.x, x) << label;
    x = r.x;
    EXPECT_TRUE(contains(texts(tree, "hud.icon." + label), label));
  }
}

TEST(VistrelHUDView, TabletopFlipTurnsDockAndBannerOnlyForSeatOneOfTwo) {
  struct Case {
    const char* name;
    std::size_t players;
    std::int64_t active;
    bool flip;
    bool winner;
    const char* upper;
    const char* lower;  // null: the lower slot is gone
  };
  // The second to fifth rows each break one condition of the first: the active seat, the flip
  // flag, or the player count in both directions. The last two add a winner, which removes the
  // lower slot but leaves the upper panel as the flip decides.
  const Case cases[] = {
      {"seat 1 of 2", 2, 1, true, false, "hud.dock", "hud.banner"},
      {"seat 0 of 2", 2, 0, true, false, "hud.banner", "hud.dock"},
      {"flip off", 2, 1, false, false, "hud.banner", "hud.dock"},
      {"three players", 3, 1, true, false, "hud.banner", "hud.dock"},
      {"one player", 1, 1, true, false, "hud.banner", "hud.dock"},
      {"flipped with a winner", 2, 1, true, true, "hud.dock", nullptr},
      {"winner unflipped", 2, 0, true, true, "hud.banner", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VistrelHUDViewState state = sampleState();
    while (state.players.size() < c.players) state.players.push_back({2, "Third", "s", {1, 1, 1}, true});
    // The loop above only lengthens the list; this shortens it where a case wants fewer players
    // than the sample has.
    state.players.resize(c.players);
    state.activePlayerIndex = c.active;
    state.tabletopFlip = c.flip;
    if (c.winner) state.winnerName = "Ember Knight claims the hold";
    const LayoutTree tree = layOut(state, {1280, 800});
    const auto upper = tree.findTag("hud.upperSlot");
    ASSERT_EQ(upper.size(), 1u);
    EXPECT_FALSE(tree.findTag(c.upper).empty());
    const Rect upperFrame = tree.screenFrame(upper.front());
    const Rect shown = *tree.screenFrame(c.upper);
    // Equal top edges show that the expected panel is really the one placed in the upper slot, not
    // merely present somewhere in the tree.
    EXPECT_NEAR(upperFrame.y, shown.y, 0.01);
    const bool turned = std::string(c.upper) == "hud.dock";
    // A turned panel maps its top-left corner to its bottom-right.
    const LayoutBox& box = tree.boxes[static_cast<std::size_t>(tree.findTag(c.upper).front())];
    // A half turn scales x by cos 180° = -1, so the sign of this matrix entry tells a turned panel
    // from an upright one.
    EXPECT_EQ(box.toScreen.xx < 0, turned);
    if (c.lower) {
      const auto lower = tree.findTag("hud.lowerSlot");
      ASSERT_EQ(lower.size(), 1u);
      // In a layout 800 points high, the lower slot has to start below y = 500.
      EXPECT_GT(tree.screenFrame(lower.front()).y, 700 - 200);
      EXPECT_EQ(tree.findTag(c.lower).size(), 1u);
    } else {
      EXPECT_TRUE(tree.findTag("hud.lowerSlot").empty());
      EXPECT_TRUE(has(tree, "hud.victory"));
    }
    EXPECT_TRUE(has(tree, "hud.topBar"));
    // The Flip button is lit whenever the flip is asked for, also when it does not apply.
    const int flipButton = tree.findTag("hud.icon.Flip").front();
    for (std::size_t i = 0; i < tree.boxes.size(); ++i) {
      if (tree.boxes[i].text && tree.boxes[i].text->text() == "Flip" &&
          tree.ancestorOfKind(static_cast<int>(i), -2) == -1) {
        const auto* color = std::get_if<platform::canvas::Color>(&tree.boxes[i].env.foreground);
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(*color == colors::yellow(), c.flip);
      }
    }
    (void)flipButton;
  }
}

TEST(VistrelHUDView, EveryControlCallsItsCallbackOncePerPress) {
  Recorder recorder;
  VistrelHUDViewState state = sampleState();
  // The pill ids 0 and 2 are not their positions, so "mode 2" proves that the id is passed on and
  // not the index.
  state.modePills = {{0, "Co-op", false}, {2, "Solo", true}};
  state.tacticalButtons = {{3, "Loot", "1 AP", true, false}, {4, "Skill", "Locked", false, true}};
  // The body closure captures the state and the recorder by reference. Both are declared before
  // the host and so outlive it, and later edits to the state reach the view when the body is built
  // again.
  ViewHost host([&] { return VistrelHUDView(state, recorder.callbacks()).body(); }, {1280, 800});
  // The primary button shares the action callback with the tactical buttons and reports id 0,
  // while those report their own ids.
  const std::pair<std::string, std::string> presses[] = {
      {"hud.pill.2", "mode 2"},       {"hud.pill.0", "mode 0"},      {"hud.primary", "action 0"},
      {"hud.tactical.3", "action 3"}, {"hud.icon.Flip", "flip"},     {"hud.icon.Lens", "lens"},
      {"hud.icon.Cam", "camera"},     {"hud.icon.Tilt", "simulcam"}, {"hud.icon.Realm", "realm"},
      {"hud.icon.Mode", "sheet"},     {"hud.icon.Sound", "mute"},
  };
  for (const auto& [tag, call] : presses) {
    recorder.calls.clear();
    press(host, tag);
    // Comparing the whole list catches a missing call, a second call and a call to some other
    // callback alike.
    EXPECT_EQ(recorder.calls, std::vector<std::string>{call}) << tag;
  }
  // The disabled (even highlighted) tactical button and a disabled primary never fire.
  recorder.calls.clear();
  press(host, "hud.tactical.4");
  state.canPrimary = false;
  // Rebuilds the view with the primary disabled before it is pressed; the single check below then
  // covers both disabled buttons.
  host.update();
  press(host, "hud.primary");
  EXPECT_TRUE(recorder.calls.empty());

  // The victory card: rematch asks for mode 0 whatever was played; the top bar stays pressable.
  state.winnerName = "Rune Warden holds the gate";
  host.update();
  for (const auto& [tag, call] : {std::pair<std::string, std::string>{"hud.rematch", "mode 0"},
                                  {"hud.nextRealm", "next realm"},
                                  {"hud.pill.2", "mode 2"}}) {
    recorder.calls.clear();
    press(host, tag);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{call}) << tag;
  }
}

TEST(VistrelHUDView, DefaultCallbacksCanBePressedAnywhere) {
  VistrelHUDViewState state = sampleState();
  state.winnerName = "Nobody";
  VistrelHUDCallbacks emptied;
  emptied.onSelectMode = nullptr;  // a replaced, empty callback must not fail either
  for (const auto& callbacks : {VistrelHUDCallbacks{}, emptied}) {
    ViewHost host([&] { return VistrelHUDView(state, callbacks).body(); }, {1000, 500});
    // Steps of 13 by 17 points give 39 rows of 59 points, 2301 clicks for each set of callbacks.
    // Any control at least 17 wide and 13 high, and not near the edge, is hit. No callback here
    // changes the state, so the layout stays the same throughout.
    for (double y = 5; y < 500; y += 13) {
      for (double x = 5; x < 1000; x += 17) {
        host.handle(PointerEvent{PointerPhase::down, {x, y}, 0, {}});
        host.handle(PointerEvent{PointerPhase::up, {x, y}, 0, {}});
      }
    }
  }
  // There is nothing to compare: the test passes by reaching this line without an exception or a
  // crash.
  SUCCEED();
}
