// The HUD with the game's own texts: states taken from real matches of every mode, in every
// language, at the default window, the minimum window and every size between and above.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/hud/HudLayoutChecks.h"
#include "engine/hud/VistrelHUDView.h"
#include "game/GloamholdWorld.h"
#include "platform/ui/Layout.h"

using namespace platform::ui;
using hudtest::expectPanelsApart;
using hudtest::expectTextsWhole;
using hudtest::writeArtifact;

namespace {

constexpr std::uint64_t kSeed = 0xE4BE20267711;

// A point of a real match: the HUD state the host would build from the world there, in each
// language (in the order of VistrelLanguages::allCases).
struct MatchPoint {
  std::string label;
  std::vector<VistrelHUDViewState> states;
};

MatchPoint pointOf(std::string label, const GloamholdWorld& world, bool tabletopFlip = false) {
  MatchPoint point{std::move(label), {}};
  for (VistrelLanguage language : VistrelLanguages::allCases)
    point.states.emplace_back(world, language, false, tabletopFlip, false, false);
  return point;
}

// Points of one match per mode: the opening, every turn, a throw of the combat dice while they
// roll, the flip on the second seat's turn, and the victory card at the end.
const std::vector<MatchPoint>& matchPoints() {
  static const std::vector<MatchPoint> points = [] {
    std::vector<MatchPoint> out;
    for (std::int64_t mode = 0; mode < 4; ++mode) {
      GloamholdWorld world(mode, kSeed);
      const std::string m = "mode " + std::to_string(mode);
      out.push_back(pointOf(m + " opening", world));
      bool rolled = false, flipped = false;
      for (int turn = 1; turn <= 400 && !world.winnerText().has_value(); ++turn) {
        // The first throw is made as a player would, and shown while the dice still roll; the
        // automatic turn then lets them settle.
        if (!rolled && world.canExecutePrimaryAction() && world.primaryActionTitle() == "ROLL COMBAT DICE" &&
            world.executeAction(0)) {
          out.push_back(pointOf(m + " dice rolling", world));
          rolled = true;
        }
        world.stepSimulatedPlaytestTurn();
        out.push_back(pointOf(m + " turn " + std::to_string(turn), world));
        if (!flipped && world.seats().size() == 2 && world.activePlayerIndex() == 1) {
          out.push_back(pointOf(m + " flipped", world, true));
          flipped = true;
        }
      }
      EXPECT_TRUE(world.winnerText().has_value()) << m << " was not decided";
      out.push_back(pointOf(m + " victory", world));
      out.push_back(pointOf(m + " victory flipped", world, true));
    }
    return out;
  }();
  return points;
}

VistrelHUDView hudOf(const MatchPoint& point, VistrelLanguage language) {
  return VistrelHUDView(point.states[static_cast<std::size_t>(language)]);
}

// The panels the layout shows for this state, all of which must be whole and apart.
std::vector<std::string> panelsOf(const VistrelHUDView& view) {
  std::vector<std::string> tags = {"hud.titleBlock", "hud.chips", "hud.icons", "hud.banner"};
  if (view.state().winnerName.has_value()) {
    tags.push_back("hud.victory");
    if (view.flipApplies()) tags.back() = "hud.victory", tags[3] = "hud.dock";
  } else {
    tags.push_back("hud.dock");
  }
  return tags;
}

void expectLaysOut(const VistrelHUDView& view, Size size) {
  SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
  const LayoutTree tree = layoutView(view.body(), size);
  expectTextsWhole(tree);
  expectPanelsApart(tree, panelsOf(view));
}

std::string slug(VistrelLanguage language) { return std::string(rawValue(language)); }

std::string sizeName(Size size) {
  return std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height));
}

Size maxSize(Size a, Size b) { return {std::max(a.width, b.width), std::max(a.height, b.height)}; }

}  // namespace

TEST(VistrelHUDRealMatch, EveryPointFitsTheDefaultWindowInBothLayouts) {
  for (const MatchPoint& point : matchPoints()) {
    SCOPED_TRACE(point.label);
    for (VistrelLanguage language : VistrelLanguages::allCases) {
      SCOPED_TRACE(slug(language));
      const VistrelHUDView view = hudOf(point, language);
      // 720 high is the regular layout, 480 the compact one.
      for (const Size size : {Size{1280, 720}, Size{1280, 480}}) expectLaysOut(view, size);
    }
  }
}

TEST(VistrelHUDRealMatch, EverySizeFromTheMinimumUpLaysOut) {
  // Widths and heights from the minimum in uneven steps, across the compact limit and to a large
  // display; the limit itself and the point below it are always among them.
  const auto sweep = [](double from, double to, double step, std::vector<double> also) {
    std::vector<double> values;
    for (double v = from; v < to; v += step) values.push_back(v);
    values.push_back(to);
    for (double v : also) {
      if (v >= from) values.push_back(v);
    }
    return values;
  };
  for (const MatchPoint& point : matchPoints()) {
    // The opening, the rolling dice, the flip and the victory card, and every tenth turn.
    const bool turn = point.label.find(" turn ") != std::string::npos;
    if (turn && std::stoi(point.label.substr(point.label.rfind(' ') + 1)) % 10 != 0) continue;
    SCOPED_TRACE(point.label);
    for (VistrelLanguage language : VistrelLanguages::allCases) {
      SCOPED_TRACE(slug(language));
      const VistrelHUDView view = hudOf(point, language);
      const Size minimum = view.minimumSize();
      ASSERT_GT(minimum.width, 0);
      ASSERT_GT(minimum.height, 0);
      for (double w : sweep(minimum.width, 2560, 263, {1280, 1920})) expectLaysOut(view, {w, minimum.height});
      for (double h : sweep(minimum.height, 1440, 97,
                            {VistrelHUDView::kCompactHeightLimit - 1, VistrelHUDView::kCompactHeightLimit}))
        expectLaysOut(view, {minimum.width, h});
      expectLaysOut(view, {minimum.width + 97, minimum.height + 53});
    }
  }
}

TEST(VistrelHUDRealMatch, TheMinimumIsWhatTheContentNeeds) {
  // Two points narrower (at a regular height) or lower than the minimum a text is cut or pushed
  // out of the window; so the minimum is no looser than the layout.
  const auto problems = [](const VistrelHUDView& view, Size size) {
    const LayoutTree tree = layoutView(view.body(), size);
    const Rect window{0, 0, size.width, size.height};
    int found = 0;
    for (std::size_t i = 0; i < tree.boxes.size(); ++i) {
      const LayoutBox& box = tree.boxes[i];
      if (box.text &&
          (box.text->isTruncated() || !window.containsRect(tree.screenFrame(static_cast<int>(i)))))
        ++found;
    }
    const std::vector<std::string> panels = panelsOf(view);
    for (std::size_t a = 0; a < panels.size(); ++a) {
      const Rect frame = *tree.screenFrame(panels[a]);
      if (!hudtest::hudContentArea(size).containsRect(frame)) ++found;
      for (std::size_t b = a + 1; b < panels.size(); ++b)
        found += frame.intersects(*tree.screenFrame(panels[b]));
    }
    return found;
  };
  for (VistrelLanguage language : VistrelLanguages::allCases) {
    SCOPED_TRACE(slug(language));
    const VistrelHUDView view = hudOf(matchPoints().front(), language);
    const Size minimum = view.minimumSize();
    EXPECT_EQ(problems(view, minimum), 0);
    EXPECT_GT(problems(view, {minimum.width - 2, std::max(minimum.height, 720.0)}), 0);
    EXPECT_GT(problems(view, {minimum.width, minimum.height - 2}), 0);
  }
}

TEST(VistrelHUDRealMatch, ArtifactsAtTheDefaultTheFullHdAndTheMinimumWindow) {
  for (VistrelLanguage language : VistrelLanguages::allCases) {
    SCOPED_TRACE(slug(language));
    // The window's minimum after a whole match: it never shrinks below what any state needed.
    Size windowMinimum{0, 0};
    for (const MatchPoint& point : matchPoints())
      windowMinimum = maxSize(windowMinimum, hudOf(point, language).minimumSize());
    for (const char* label : {"mode 0 turn 2", "mode 0 victory", "mode 1 flipped"}) {
      const auto found = std::find_if(matchPoints().begin(), matchPoints().end(),
                                      [&](const MatchPoint& p) { return p.label == label; });
      ASSERT_NE(found, matchPoints().end()) << label;
      const VistrelHUDView view = hudOf(*found, language);
      std::string name = found->label;
      std::replace(name.begin(), name.end(), ' ', '-');
      for (const Size size : {Size{1280, 720}, Size{1920, 1080}, windowMinimum}) {
        expectLaysOut(view, size);
        writeArtifact(view, size, 1,
                      "hud-game-" + slug(language) + "-" + name + "-" + sizeName(size) + ".png");
      }
    }
  }
}
