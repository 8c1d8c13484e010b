/*
 * Builds the sheet anew from the host's current state whenever body() runs: four private builders
 * each return one section, and body() stacks them in a scrolling column. Nothing is cached here,
 * so a change becomes visible when the sheet is built again. The button closures run long after
 * their builder has returned; they hold the host weakly and do nothing once it is gone. The tags
 * name the sheet and its buttons, so that a script's tap command can find them in the laid-out
 * tree.
 */
#include "engine/shell/VistrelModeSharePlaySheet.h"

#include "engine/core/VistrelLanguage.h"
#include "engine/host/VistrelUniversalSessionHost.h"
#include "engine/shareplay/VistrelSharePlayCoordinator.h"
#include "platform/ui/Colors.h"

using namespace platform::ui;

namespace {

// Stands in as the card's caption while the coordinator has no status banner of its own.
constexpr const char* kDefaultSharePlayCaption = "Sync every 3D roll and move live over FaceTime";

// The caption style in bold.
FontSpec boldCaption() {
  FontSpec font = TextStyleFont::caption();
  font.weight = FontWeight::bold;
  return font;
}

// The padding is applied before the background, so the fill also covers the 12-point margin around
// the content; in the other order the colour would hug the content.
View card(View content, Color fill) {
  return content.padding(12).background(fill, RoundedRectangleShape(14, true));
}

}  // namespace

// The frame gives the sheet a lower bound of 460 by 400 and no upper bound, and the top-leading
// alignment keeps the column in the corner when there is room to spare.
View VistrelModeSharePlaySheet::body() const {
  const View column = VStack(HAlign::leading, 14, {header(), sharePlayCard(), languageRow(), modeRows()});
  return ScrollView("modeSheet", column.padding(24), true)
      .frame(kMinWidth, kInfinity, kMinHeight, kInfinity, Alignment::topLeading())
      .tag("modeSheet");
}

View VistrelModeSharePlaySheet::header() const {
  std::weak_ptr<VistrelUniversalSessionHost> weak = host_;
  const View label =
      HStack(VAlign::center, 8,
             {SymbolImage("person.2.wave.2.fill"), Text("Tabletop Modes, SharePlay & Language")})
          .font(19, FontWeight::heavy, FontDesign::rounded);
  // Done just clears the host's flag. The shell reads that flag when it builds its own body, and
  // that is what takes the sheet away.
  const View done = Button(
      [weak] {
        if (auto host = weak.lock()) host->showModeSheet = false;
      },
      Text("Done"), ButtonStyle::borderedProminent);
  return HStack(VAlign::center, 8, {label, Spacer(), done.tag("modeSheet.done")});
}

// The whole card is the button. The badge merely reports the state: a tap calls startSharePlay()
// whether it reads LIVE or Invite.
View VistrelModeSharePlaySheet::sharePlayCard() const {
  const auto& coordinator = host_->sharePlay();
  const bool live = coordinator.isSharePlayActive();
  const std::string caption = coordinator.statusBanner().value_or(kDefaultSharePlayCaption);
  const View texts = VStack(HAlign::leading, 2,
                            {Text("Play Over FaceTime SharePlay").font(TextStyleFont::headline()),
                             Text(caption).font(TextStyleFont::caption()).foreground(colors::secondary())});
  const View badge = Text(live ? "LIVE" : "Invite")
                         .font(boldCaption())
                         .padding(10, 5)
                         .background(colors::green().opacity(0.22), CapsuleShape());
  const View row = HStack(VAlign::center, 8,
                          {SymbolImage("shareplay").font(TextStyleFont::title2()).foreground(colors::green()),
                           texts, Spacer(), badge});
  std::weak_ptr<VistrelUniversalSessionHost> weak = host_;
  return Button(
             [weak] {
               if (auto host = weak.lock()) host->startSharePlay();
             },
             card(row, colors::green().opacity(0.1)))
      .tag("modeSheet.sharePlay");
}

View VistrelModeSharePlaySheet::languageRow() const {
  // Read once, so that the highlighted chip and the name at the end of the row agree within one
  // build.
  const VistrelLanguage current = *host_->language;
  std::vector<View> items;
  std::weak_ptr<VistrelUniversalSessionHost> weak = host_;
  for (const VistrelLanguage language : VistrelLanguages::allCases) {
    const bool selected = language == current;
    const View chip =
        Text(std::string(shortBadge(language)))
            .font(boldCaption())
            .foreground(selected ? colors::black() : colors::primary())
            .padding(12, 6)
            .background(selected ? colors::yellow() : colors::primary().opacity(0.08), CapsuleShape());
    // The language is captured by value because the closure outlives the loop variable. It is
    // assigned before syncHUD() so that the sync starts from the new choice. The sheet stays open,
    // unlike after picking a mode.
    items.push_back(Button(
                        [weak, language] {
                          if (auto host = weak.lock()) {
                            host->language = language;
                            host->syncHUD();
                          }
                        },
                        chip)
                        .tag("modeSheet.language." + std::string(rawValue(language))));
  }
  items.push_back(Spacer());
  items.push_back(
      Text(std::string(displayName(current))).font(TextStyleFont::caption()).foreground(colors::secondary()));
  return HStack(VAlign::center, 8, std::move(items));
}

View VistrelModeSharePlaySheet::modeRows() const {
  std::vector<View> rows;
  std::weak_ptr<VistrelUniversalSessionHost> weak = host_;
  for (const VistrelModePreset& preset : host_->world()->modePresets()) {
    const View texts =
        VStack(HAlign::leading, 3,
               {Text(preset.fullTitle).font(TextStyleFont::headline()),
                Text(preset.subtitle).font(TextStyleFont::caption()).foreground(colors::secondary())});
    const View row =
        HStack(VAlign::center, 8,
               {texts, Spacer(),
                SymbolImage("play.circle.fill").font(TextStyleFont::title2()).foreground(colors::yellow())});
    // Copied out of the preset, since the closure runs after the loop and must not refer to the
    // loop's element. The tag uses the same id: preset 3 becomes "modeSheet.mode.3".
    const std::int64_t id = preset.id;
    rows.push_back(Button(
                       [weak, id] {
                         if (auto host = weak.lock()) {
                           host->selectMode(id);
                           host->showModeSheet = false;
                         }
                       },
                       card(row, colors::primary().opacity(0.06)))
                       .tag("modeSheet.mode." + std::to_string(id)));
  }
  return VStack(HAlign::leading, 14, std::move(rows));
}
