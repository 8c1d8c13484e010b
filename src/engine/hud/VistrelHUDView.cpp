#include "engine/hud/VistrelHUDView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/Colors.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Render.h"

using namespace platform::ui;
using platform::canvas::Color;

namespace {

constexpr FontDesign kRounded = FontDesign::rounded;

// The column's left and right inset, and the least room its spacer keeps between the two slots.
constexpr double kColumnSideInset = 22;
constexpr double kColumnSpacerMin = 10;

// A panel background and its border: a fill in a rounded rectangle, the same shape stroked over it.
View panel(const View& content, double radius, Color fill, Color border, double borderWidth) {
  const Shape shape = RoundedRectangleShape(radius);
  View v = content.background(fill, shape);
  if (borderWidth > 0) v = v.border(shape, border, borderWidth);
  return v;
}

// The width is not fixed here, so the layout may give this text less room than it asks for;
// unclipped below rules that out.
View oneLine(const std::string& text, double size, FontWeight weight, FontDesign design = kRounded) {
  return Text(text).font(size, weight, design).lineLimit(1);
}

// A one-line text that takes the width it needs and is never truncated horizontally.
View unclipped(const std::string& text, double size, FontWeight weight, FontDesign design = kRounded) {
  return oneLine(text, size, weight, design).fixedSize(true, false);
}

Color accentOf(const VistrelPlayerBadge& badge) {
  return Color::rgb(badge.accentRGB.x, badge.accentRGB.y, badge.accentRGB.z);
}

// Calls a callback that may have been replaced by an empty function.
template <class F, class... Args>
void fire(const F& f, Args... args) {
  // Calling an empty std::function throws std::bad_function_call, so a callback that was set to
  // nothing is skipped instead.
  if (f) f(args...);
}

}  // namespace

// Both records are constant and held by shared pointer, so copying the view shares them rather
// than copying player names and button lists. Body relies on this when it captures a copy of the
// view.
VistrelHUDView::VistrelHUDView(VistrelHUDViewState state, VistrelHUDCallbacks callbacks)
    : state_(std::make_shared<const VistrelHUDViewState>(std::move(state))),
      callbacks_(std::make_shared<const VistrelHUDCallbacks>(std::move(callbacks))) {}

void VistrelHUDView::setCallbacks(VistrelHUDCallbacks callbacks) {
  // The pointer is swapped and the old record is left untouched. A tree built earlier keeps
  // calling the callbacks it captured, so body has to be built again for the new ones to take
  // effect.
  callbacks_ = std::make_shared<const VistrelHUDCallbacks>(std::move(callbacks));
}

bool VistrelHUDView::flipApplies() const {
  // The flip needs exactly two players and the second one active. With three players, or while
  // index 0 is active, the setting may be on but the slots stay the normal way round.
  return state_->tabletopFlip && state_->players.size() == 2 && state_->activePlayerIndex == 1;
}

Color VistrelHUDView::activeAccent() const {
  const auto& players = state_->players;
  const std::int64_t i = state_->activePlayerIndex;
  // The index is tested while still signed, because -1 cast to size_t would become a huge
  // position. With no players, or an index past the end, the accent falls back to a fixed yellow.
  if (i >= 0 && i < static_cast<std::int64_t>(players.size()))
    return accentOf(players[static_cast<std::size_t>(i)]);
  return Color::rgb(0.96, 0.78, 0.26);
}

View VistrelHUDView::body() const {
  // The closure takes a copy of the view rather than this, so it stays valid if the view is
  // destroyed before the size is known.
  const VistrelHUDView self = *this;
  return GeometryReader([self](Size size) { return self.layout(size); });
}

View VistrelHUDView::layout(Size size) const {
  const bool compact = isCompact(size);
  const bool flip = flipApplies();
  const bool hasWinner = state_->winnerName.has_value();
  // When flipped, the dock and the banner trade slots and each is turned by half a circle, so both
  // read upside down from the near side. The top bar is not turned.
  const View upper = flip ? bottomDock(compact).rotation(std::numbers::pi) : calloutBanner(compact);
  // A winner empties the lower slot whichever way round the slots are, which leaves that room to
  // the victory card. minimumSize counts on this and leaves the lower slot out of its height when
  // there is a winner.
  const View lower = hasWinner ? View()
                     : flip    ? calloutBanner(compact).rotation(std::numbers::pi)
                               : bottomDock(compact);
  const double vertical = compact ? 12 : 16;
  const View column = VStack(HAlign::center, compact ? 6 : 10,
                             {topBar(compact), upper.tag("hud.upperSlot"), Spacer(kColumnSpacerMin),
                              lower.tag("hud.lowerSlot")})
                          .padding(EdgeInsets{vertical, kColumnSideInset, vertical, kColumnSideInset})
                          .frame(size.width, size.height);
  // The card is centred in the whole window, not in the space left under the upper slot. That is
  // why minimumSize doubles the distance from the top edge to the bottom of the upper slot.
  return ZStack(Alignment::center(), {column, hasWinner ? victoryCard(*state_->winnerName) : View()})
      .frame(size.width, size.height);
}

View VistrelHUDView::topBar(bool compact) const {
  // The chips are offered their width before the title block: an even split would cut a long seat
  // name while the spacers beside it still have room.
  return HStack(VAlign::top, 8,
                {titleBlock(compact), Spacer(4), playerChips(compact).layoutPriority(1), Spacer(4),
                 iconPanel(compact)})
      .tag("hud.topBar");
}

View VistrelHUDView::titleBlock(bool compact) const {
  // The lens badge keeps its full width, so when the row is short of room it is the game title
  // that gives way.
  const View row1 = HStack(VAlign::center, 6,
                           {SymbolImage("sparkles").foreground(colors::yellow()),
                            Text(state_->gameTitle)
                                .font(compact ? 13.5 : 15, FontWeight::black, kRounded)
                                .foreground(colors::white()),
                            Text("\u00B7 " + state_->lensBadge)
                                .font(10.5, FontWeight::bold, FontDesign::monospaced)
                                .foreground(colors::yellow())
                                .fixedSize(true, false)})
                        .lineLimit(1);
  std::vector<View> pills;
  // Each action captures the shared record and its own copy of the id. A reference to pill would
  // dangle, since the press comes long after this loop has ended.
  const auto callbacks = callbacks_;
  for (const auto& pill : state_->modePills) {
    const std::int64_t id = pill.id;
    const View label =
        unclipped(pill.title, 9.5, FontWeight::heavy)
            .foreground(pill.active ? colors::black() : colors::white().opacity(0.9))
            .padding(8, 4)
            .background(pill.active ? colors::yellow() : colors::white().opacity(0.12), CapsuleShape());
    pills.push_back(Button([callbacks, id] { fire(callbacks->onSelectMode, id); }, label)
                        .tag("hud.pill." + std::to_string(id)));
  }
  const View row2 = HStack(VAlign::center, 6, std::move(pills));
  return panel(VStack(HAlign::leading, 7, {row1, row2}).padding(12, 9), 16, colors::black().opacity(0.74),
               colors::yellow().opacity(0.42), 1)
      .tag("hud.titleBlock");
}

View VistrelHUDView::playerChips(bool compact) const {
  const std::size_t shown = std::min<std::size_t>(state_->players.size(), compact ? 2 : 4);
  std::vector<View> chips;
  for (std::size_t i = 0; i < shown; ++i) {
    const VistrelPlayerBadge& badge = state_->players[i];
    const bool active = badge.id == state_->activePlayerIndex;
    const Color accent = accentOf(badge);
    std::string stat = badge.subtitleStat;
    if (active) {
      const auto& local = state_->localSeats;
      if (!local || std::find(local->begin(), local->end(), badge.id) != local->end()) {
        stat += " \u00B7 " + std::string(yourTurnWord(state_->language));
      } else if (badge.isHuman) {
        stat += " \u00B7 " + std::string(partnerTurnWord(state_->language));
      }
    }
    const View nameRow =
        HStack(VAlign::center, 6,
               {FilledShape(CircleShape(), accent).frame(9, 9),
                oneLine(badge.name, compact ? 10.5 : 11.5, FontWeight::heavy).foreground(colors::white())});
    const View statLine = unclipped(stat, compact ? 10 : 10.5, FontWeight::bold)
                              .foreground(active ? colors::yellow() : colors::white().opacity(0.84));
    const Color fill = active ? Color::rgb(0.24 * accent.red + 0.05, 0.24 * accent.green + 0.05,
                                           0.24 * accent.blue + 0.06, 0.92)
                              : colors::black().opacity(0.74);
    chips.push_back(panel(VStack(HAlign::leading, 6, {nameRow, statLine}).padding(10, 8), 14, fill,
                          active ? accent : colors::white().opacity(0.18), active ? 2 : 1)
                        .tag("hud.chip." + std::to_string(badge.id)));
  }
  return HStack(VAlign::center, 7, std::move(chips)).tag("hud.chips");
}

// The label is both the visible text and the end of the tag, so "Lens" gives "hud.icon.Lens" and
// rewording a button also changes its tag. The hi flag affects only the colours, not whether the
// button can be pressed.
View VistrelHUDView::iconBtn(const char* icon, const char* label, bool hi,
                             std::function<void()> action) const {
  const View content = VStack(HAlign::center, 4,
                              {SymbolImage(icon).font(11, FontWeight::bold, FontDesign::standard),
                               unclipped(label, 8.5, FontWeight::bold)})
                           .foreground(hi ? colors::yellow() : colors::white())
                           .padding(6.5, 4.5)
                           .background(colors::white().opacity(hi ? 0.18 : 0.08), RoundedRectangleShape(9));
  return Button(std::move(action), content).tag(std::string("hud.icon.") + label);
}

View VistrelHUDView::iconPanel(bool compact) const {
  // The actions below capture c and not s: s is a reference into the state record, used only while
  // the icons are being built.
  const auto c = callbacks_;
  const VistrelHUDViewState& s = *state_;
  std::vector<View> icons;
  icons.push_back(
      iconBtn("arrow.up.arrow.down.square", "Flip", s.tabletopFlip, [c] { fire(c->onToggleFlip); }));
  icons.push_back(iconBtn("camera.aperture", "Lens", false, [c] { fire(c->onCycleLens); }));
  icons.push_back(iconBtn("video.fill", "Cam", false, [c] { fire(c->onCycleCamera); }));
  // The compact form leaves this button out and shows six icons instead of seven, which also
  // lowers the width that the compact top bar needs.
  if (!compact) icons.push_back(iconBtn("gyroscope", "Tilt", s.simulcam, [c] { fire(c->onToggleSimulcam); }));
  icons.push_back(iconBtn("globe.americas.fill", "Realm", false, [c] { fire(c->onCycleRealm); }));
  icons.push_back(iconBtn("person.2.fill", "Mode", false, [c] { fire(c->onOpenModeSheet); }));
  // The mute state is shown by the choice of symbol alone; the highlight stays off either way.
  icons.push_back(iconBtn(s.muted ? "speaker.slash.fill" : "speaker.wave.2.fill", "Sound", false,
                          [c] { fire(c->onToggleMute); }));
  return panel(HStack(VAlign::center, 6, std::move(icons)).padding(9, 7), 15, colors::black().opacity(0.74),
               colors::white().opacity(0.16), 1)
      .tag("hud.icons");
}

View VistrelHUDView::calloutBanner(bool compact) const {
  // Both lines may shrink to 0.8 of their size when the banner is narrow, so the regular headline
  // can go from 13.5 down to 10.8.
  const View content = VStack(HAlign::center, 6,
                              {oneLine(state_->bannerHeadline, compact ? 12 : 13.5, FontWeight::black)
                                   .minimumScaleFactor(0.8)
                                   .foreground(colors::yellow()),
                               oneLine(state_->bannerSubline, compact ? 10.5 : 11.5, FontWeight::semibold)
                                   .minimumScaleFactor(0.8)
                                   .foreground(Color::rgb(0.72, 0.98, 0.86))});
  return panel(content.padding(EdgeInsets{compact ? 6.0 : 8.0, 18, compact ? 6.0 : 8.0, 18}), 15,
               colors::black().opacity(0.74), activeAccent().opacity(0.68), 1.2)
      .tag("hud.banner");
}

View VistrelHUDView::bottomDock(bool compact) const {
  const VistrelHUDViewState& s = *state_;
  const auto c = callbacks_;
  const View status =
      VStack(HAlign::leading, 6,
             {oneLine(s.leftHeadline, compact ? 11.5 : 12.5, FontWeight::black).foreground(colors::white()),
              oneLine(s.leftSubline, 10, FontWeight::bold).foreground(colors::mint())})
          .padding(12, 9)
          .background(colors::black().opacity(0.62), RoundedRectangleShape(14))
          .tag("hud.status");

  // With no tactical buttons this stays a default View, and the dock is built without a
  // "hud.tacticalRow" tag.
  View tactical;
  if (!s.tacticalButtons.empty()) {
    // Buttons past the cap are left out, so the order of the list decides which ones can be
    // reached: the first three in the compact form, the first four in the regular one.
    const std::size_t shown = std::min<std::size_t>(s.tacticalButtons.size(), compact ? 3 : 4);
    std::vector<View> buttons;
    for (std::size_t i = 0; i < shown; ++i) {
      const VistrelTacticalButton& b = s.tacticalButtons[i];
      // Highlighting is tested before the enabled flag, so a highlighted button is black on yellow
      // even while it is disabled. The fill below follows the same order, which keeps text and
      // background matched.
      const Color text = b.isHighlighted ? colors::black()
                         : b.isEnabled   ? colors::white()
                                         : colors::white().opacity(0.42);
      const Color fill =
          b.isHighlighted ? colors::yellow() : colors::white().opacity(b.isEnabled ? 0.12 : 0.05);
      const View label = VStack(HAlign::center, 4,
                                {unclipped(b.title, 10.5, FontWeight::heavy),
                                 unclipped(b.costOrHint, 8.5, FontWeight::semibold).opacity(0.86)})
                             .foreground(text)
                             .padding(10, 7)
                             .background(fill, RoundedRectangleShape(11));
      // The id and the flag are copied out because b refers to an element of the state's list,
      // while the action runs later.
      const std::int64_t id = b.id;
      const bool enabled = b.isEnabled;
      buttons.push_back(Button(
                            [c, id, enabled] {
                              // The flag is checked again inside the action, so a disabled button
                              // reports nothing even if its action is run directly.
                              if (enabled) fire(c->onExecuteAction, id);
                            },
                            label)
                            .disabled(!enabled)
                            .tag("hud.tactical." + std::to_string(id)));
    }
    tactical = HStack(VAlign::center, 6, std::move(buttons)).tag("hud.tacticalRow");
  }

  // The face number becomes part of the symbol's name: a dieFace of 5 gives "die.face.5.fill".
  const std::string die = "die.face." + std::to_string(s.dieFace) + ".fill";
  const LinearGradient gradient =
      s.canPrimary ? LinearGradient::evenly({activeAccent(), Color::rgb(1.0, 0.88, 0.36)},
                                            UnitPoint::topLeading(), UnitPoint::bottomTrailing())
                   : LinearGradient::evenly({colors::gray().opacity(0.65), colors::gray().opacity(0.48)},
                                            UnitPoint::topLeading(), UnitPoint::bottomTrailing());
  const View primaryLabel =
      HStack(VAlign::center, 10,
             {SymbolImage(die).font(compact ? 20 : 22, FontWeight::bold, FontDesign::standard),
              VStack(HAlign::leading, 5,
                     {oneLine(s.primaryTitle, compact ? 12.5 : 14, FontWeight::black),
                      oneLine(s.primarySubtitle, 9.5, FontWeight::bold).opacity(0.86)})})
          .foreground(colors::black())
          .padding(EdgeInsets{compact ? 9.0 : 11.0, 17, compact ? 9.0 : 11.0, 17})
          .background(gradient, CapsuleShape());
  // The primary button reports action id 0 through the same callback as the tactical buttons. A
  // tactical button with id 0 could not be told apart from it, so that id has to stay reserved.
  const View primary = Button([c] { fire(c->onExecuteAction, std::int64_t{0}); }, primaryLabel)
                           .disabled(!s.canPrimary)
                           .tag("hud.primary");

  return panel(HStack(VAlign::center, 12, {status, tactical, primary})
                   .padding(EdgeInsets{compact ? 8.0 : 10.0, 14, compact ? 8.0 : 10.0, 14}),
               22, colors::black().opacity(0.74), activeAccent().opacity(0.72), 1.5)
      .tag("hud.dock");
}

// The champion's name is passed in, so callers test winnerName before they dereference it; both
// layout and minimumSize do so.
View VistrelHUDView::victoryCard(const std::string& champion) const {
  const auto c = callbacks_;
  const VistrelLanguage language = state_->language;
  // A rematch has no callback of its own: it arrives as onSelectMode with mode id 0, and whoever
  // handles that callback has to expect it. The next-realm button below has a separate callback.
  const View rematch =
      Button([c] { fire(c->onSelectMode, std::int64_t{0}); },
             HStack(VAlign::center, 6,
                    {SymbolImage("arrow.clockwise.circle.fill"), Text(std::string(rematchWord(language)))})
                 .font(14.5, FontWeight::heavy, kRounded)
                 .lineLimit(1)
                 .foreground(colors::black())
                 .padding(18, 10)
                 .background(colors::yellow(), CapsuleShape()))
          .tag("hud.rematch");
  const View nextRealm =
      Button([c] { fire(c->onNextRealmRematch); },
             HStack(VAlign::center, 6, {SymbolImage("sparkles"), Text(std::string(nextRealmWord(language)))})
                 .font(14.5, FontWeight::bold, kRounded)
                 .lineLimit(1)
                 .foreground(colors::white())
                 .padding(18, 10)
                 .background(colors::white().opacity(0.18), CapsuleShape()))
          .tag("hud.nextRealm");
  // The row of two buttons keeps its ideal width, so a narrow window cannot squeeze the rematch
  // labels.
  const View content =
      VStack(HAlign::center, 14,
             {SymbolImage("crown.fill").font(44).foreground(colors::yellow()),
              Text("VICTORY!").font(24, FontWeight::black, kRounded).foreground(colors::white()),
              Text(champion).font(14.5, FontWeight::semibold, kRounded).foreground(colors::mint()),
              HStack(VAlign::center, 14, {rematch, nextRealm}).fixedSize(true, false)});
  return panel(content.padding(26), 26, colors::black().opacity(0.86), colors::yellow(), 2)
      .tag("hud.victory");
}

Size VistrelHUDView::minimumSize(double stageRoom) const {
  const double gap = std::max(stageRoom, kColumnSpacerMin);
  const auto ideal = [](const View& v) { return measureView(v, std::nullopt, std::nullopt); };
  const bool flip = flipApplies();
  const bool hasWinner = state_->winnerName.has_value();
  const Size card = hasWinner ? ideal(victoryCard(*state_->winnerName)) : Size{};
  // What the column needs at a height that gives the layout `compact`.
  const auto need = [&](bool compact) {
    const double inset = compact ? 12 : 16;
    const double spacing = compact ? 6 : 10;
    const Size bar = ideal(topBar(compact));
    const Size banner = ideal(calloutBanner(compact));
    const Size dock = ideal(bottomDock(compact));
    const Size upper = flip ? dock : banner;
    const Size lower = flip ? banner : dock;
    const double upperBottom = inset + bar.height + spacing + upper.height;
    // The card is centred in the window and must stay clear of the upper slot above it; without
    // it the lower slot sits below the column's spacer.
    const double height = hasWinner ? 2 * upperBottom + card.height
                                    : upperBottom + spacing + gap + spacing + lower.height + inset;
    const double width = std::max({bar.width, banner.width, dock.width, card.width}) + 2 * kColumnSideInset;
    return Size{width, height};
  };
  const Size regular = need(false);
  const Size compact = need(true);
  // Every height from the minimum up must fit: the compact layout below the limit, the regular one
  // from the limit on. A regular layout taller than the limit sets the minimum on its own.
  double height = compact.height;
  if (regular.height > kCompactHeightLimit) height = std::max(height, regular.height);
  if (compact.height >= kCompactHeightLimit) height = std::max(height, regular.height);
  return {std::ceil(std::max(regular.width, compact.width)), std::ceil(height)};
}

platform::canvas::Bitmap VistrelHUDView::renderOffscreen(Size size, double scale) const {
  // The call is qualified because the plain name would find this member instead of the library
  // function. Going through body means the offscreen image gets its layout from the given size,
  // just as a window does.
  return platform::ui::renderOffscreen(body(), size, scale);
}
