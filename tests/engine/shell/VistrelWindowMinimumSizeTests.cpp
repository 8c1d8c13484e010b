// The window's minimum size follows what the HUD needs for the states it has shown, growing only.

#include <gtest/gtest.h>

#include "engine/host/SessionHostTestSupport.h"
#include "engine/hud/VistrelHUDView.h"
#include "engine/shell/VistrelModeSharePlaySheet.h"
#include "engine/shell/VistrelUniversalAppShellView.h"
#include "engine/shell/VistrelWindowMinimumSize.h"
#include "game/GloamholdSelfPlay.h"
#include "game/GloamholdWorld.h"
#include "platform/ui/ViewHost.h"

namespace {

VistrelHUDViewState stateOf(const GloamholdWorld& world, VistrelLanguage language) {
  return VistrelHUDViewState(world, language, false, false, false, false);
}

// A sheet whose card is 300 x 200 points at least.
platform::ui::View smallSheet() {
  return platform::ui::Text("sheet").frame(300, platform::ui::kInfinity, 200, platform::ui::kInfinity,
                                           platform::ui::Alignment::topLeading());
}

}  // namespace

TEST(WindowMinimumSize, GrowsToWhatEachNewStateNeedsAndNeverShrinks) {
  GloamholdWorld world(0, 0xE4BE20267711);
  VistrelWindowMinimumSize minimum;
  const VistrelHUDViewState english = stateOf(world, VistrelLanguage::english);
  const auto first = minimum.grow(english, smallSheet());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, VistrelHUDView(english).minimumSize(VistrelWindowMinimumSize::kBoardRoom));
  EXPECT_FALSE(minimum.grow(english, smallSheet())) << "the same state asks for nothing new";

  // Spanish takes a longer title: the window must widen for it, and keep that width afterwards.
  const auto spanish = minimum.grow(stateOf(world, VistrelLanguage::spanish), smallSheet());
  ASSERT_TRUE(spanish);
  EXPECT_GT(spanish->width, first->width);
  EXPECT_FALSE(minimum.grow(english, smallSheet()));
  EXPECT_EQ(minimum.current(), *spanish);

  // The victory card needs more height than the compact column.
  GloamholdSelfPlay::playMatch(world, 400);
  ASSERT_TRUE(world.winnerText());
  const auto victory = minimum.grow(stateOf(world, VistrelLanguage::spanish), smallSheet());
  ASSERT_TRUE(victory);
  EXPECT_GT(victory->height, spanish->height);
  EXPECT_GE(victory->width, spanish->width);
}

// A fresh window at its minimum, in every language, the tabletop flipped or not: the board has its
// room between the HUD's panels, and the mode sheet opens whole, at its own minimum, inside the
// window.
TEST(WindowMinimumSize, AFreshWindowAtItsMinimumHoldsTheBoardAndTheModeSheet) {
  for (const VistrelLanguage language : VistrelLanguages::allCases) {
    for (const bool flip : {false, true}) {
      SCOPED_TRACE(std::string(rawValue(language)) + (flip ? ", flipped" : ""));
      hosttest::HostRig rig;
      auto world = std::make_shared<GloamholdWorld>(0, 0xE4BE20267711);
      VistrelUniversalAppShellView shell{[&] {
        rig.make(world);
        return rig.host;
      }};
      VistrelUniversalSessionHost& host = *shell.host();
      host.language = language;
      if (flip) host.toggleTabletopFlip();
      host.syncHUD();
      VistrelWindowMinimumSize minimum;
      const auto size = minimum.grow(*host.hudState, VistrelModeSharePlaySheet(shell.host()).body());
      ASSERT_TRUE(size);
      platform::ui::ViewHost ui{[&shell] { return shell.body(); }, *size};
      ui.update();
      const auto upper = ui.tree().screenFrame("hud.upperSlot");
      const auto lower = ui.tree().screenFrame("hud.lowerSlot");
      ASSERT_TRUE(upper && lower);
      const double top = std::max(upper->y + upper->height, ui.tree().screenFrame("hud.topBar")->y +
                                                                ui.tree().screenFrame("hud.topBar")->height);
      EXPECT_GE(lower->y - top, VistrelWindowMinimumSize::kBoardRoom - 0.5)
          << size->width << "x" << size->height;

      host.showModeSheet = true;
      ui.update();
      const auto sheet = ui.tree().screenFrame("modeSheet");
      ASSERT_TRUE(sheet);
      EXPECT_GE(sheet->width, VistrelModeSharePlaySheet::kMinWidth);
      EXPECT_GE(sheet->height, VistrelModeSharePlaySheet::kMinHeight) << size->width << "x" << size->height;
      EXPECT_GE(sheet->x, 0);
      EXPECT_GE(sheet->y, 0);
      EXPECT_LE(sheet->x + sheet->width, size->width);
      EXPECT_LE(sheet->y + sheet->height, size->height);
      const auto done = ui.tree().screenFrame("modeSheet.done");
      ASSERT_TRUE(done);
      EXPECT_LE(done->x + done->width, sheet->x + sheet->width) << "the Done button is cut off";
    }
  }
}
