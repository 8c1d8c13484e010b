#include "studio/sheet/KezMurkfallCoopAndUGCSheetV1175.h"

#include "platform/ui/Colors.h"

using namespace platform::ui;

namespace {

// The system's default inset.
constexpr double kInset = 16;

// Works on its own copy of the font, so a text style can be given another weight inline.
FontSpec styled(FontSpec font, FontWeight weight) {
  font.weight = weight;
  return font;
}

// The unlimited maximum width lets every card fill the row whatever its text length, with the
// content held at the leading edge.
View card(View content) {
  return content.padding(kInset)
      .frame(std::nullopt, kInfinity, std::nullopt, std::nullopt, Alignment::leading())
      .background(Material::ultraThin, RoundedRectangleShape(14, true));
}

// The bordered-prominent style in a tint of the caller's (the layer's own prominent style has one
// fixed accent): white text on a filled rounded rectangle.
View prominentButton(std::function<void()> action, const std::string& title, Color tint, FontSpec font) {
  // The padding is applied before the background, so the fill covers the padded area and not just
  // the text.
  const View label = Text(title)
                         .font(font)
                         .foreground(colors::white())
                         .padding(12, 6)
                         .background(tint, RoundedRectangleShape(6, true));
  return Button(std::move(action), label);
}

// A bordered button: the tint's text on a faint fill of the same colour.
View borderedButton(std::function<void()> action, View label) {
  return Button(std::move(action),
                label.foreground(colors::cyan())
                    .padding(10, 4)
                    .background(colors::cyan().opacity(0.15), RoundedRectangleShape(6, true)));
}

// A switch: a capsule track with a round knob, green when on.
View toggleSwitch(bool on, std::function<void(bool)> changed) {
  // The knob is 18 wide with 2 of padding on each side, 22 in all, which matches the track's
  // height. In a track 40 wide that leaves 18 of travel between off and on.
  const View track =
      ZStack(Alignment{on ? HAlign::trailing : HAlign::leading, VAlign::center},
             {FilledShape(CapsuleShape(), on ? colors::green() : colors::white().opacity(0.22)),
              FilledShape(CircleShape(), colors::white()).frame(18, 18).padding(2)})
          .frame(40, 22);
  // Reports the opposite of the value this view was built with; the switch keeps no state, so it
  // has to be rebuilt to show the change.
  return Button([on, changed = std::move(changed)] { changed(!on); }, track);
}

}  // namespace

// Uses the process-wide manager and store. The owning pointers stay empty, as the sheet has no
// share in their lifetime.
KezMurkfallCoopAndUGCSheetV1175::KezMurkfallCoopAndUGCSheetV1175(
    std::function<void(const KezUGCRaidMapRecordV1175&)> onDeployMap, std::function<void()> onDismiss)
    : coopRaw_(&KezLiveMultipeerCoopManagerV1170::shared()),
      ugcRaw_(&KezCloudKitUGCBrowserStoreV1175::shared()),
      onDeployMap_(std::move(onDeployMap)),
      onDismiss_(std::move(onDismiss)) {}

// Keeps the given manager and store alive through the owning pointers, while the rest of the code
// uses the raw ones. The raw pointers must be initialised before the moves empty the parameters,
// and members are initialised in the order the class declares them, not the order written here.
KezMurkfallCoopAndUGCSheetV1175::KezMurkfallCoopAndUGCSheetV1175(
    std::shared_ptr<KezLiveMultipeerCoopManagerV1170> coop,
    std::shared_ptr<KezCloudKitUGCBrowserStoreV1175> ugc,
    std::function<void(const KezUGCRaidMapRecordV1175&)> onDeployMap, std::function<void()> onDismiss)
    : coopRaw_(coop.get()),
      ugcRaw_(ugc.get()),
      coopOwned_(std::move(coop)),
      ugcOwned_(std::move(ugc)),
      onDeployMap_(std::move(onDeployMap)),
      onDismiss_(std::move(onDismiss)) {}

View KezMurkfallCoopAndUGCSheetV1175::body() {
  // Only the chosen section is built. Any tab value other than 0 shows the map browser, and
  // tabPicker() highlights by the same rule.
  const View section = state_->selectedTab == 0 ? ScrollView("coopSheet.coop", coopLobbySection(), true)
                                                : ScrollView("coopSheet.ugc", ugcBrowserSection(), true);
  return VStack(HAlign::center, 14, {header(), tabPicker(), section})
      .padding(EdgeInsets{8, 0, 0, 0})
      .frame(kMinWidth, kInfinity, kMinHeight, kInfinity, Alignment::top())
      .tag("coopSheet");
}

View KezMurkfallCoopAndUGCSheetV1175::header() {
  // The action holds its own copy of the callback, which may be empty; the button then does
  // nothing.
  auto dismiss = onDismiss_;
  const View done = prominentButton(
      [dismiss] {
        if (dismiss) dismiss();
      },
      "Done", colors::cyan(), styled(TextStyleFont::body(), FontWeight::semibold));
  // Title and button are separate layers, so the title stays centred on the whole width however
  // wide the button is. The spacer pushes the button to the trailing edge.
  return ZStack(Alignment::center(), {Text("Murkfall Squad & Raids").font(TextStyleFont::headline()),
                                      HStack(VAlign::center, 0, {Spacer(), done.tag("coopSheet.done")})})
      .padding(kInset, 4);
}

View KezMurkfallCoopAndUGCSheetV1175::tabPicker() {
  std::vector<View> segments;
  const std::pair<int, const char*> tabs[] = {{0, "4P Co-Op & 3D Voice"}, {1, "Community Raid Maps"}};
  for (const auto& [value, title] : tabs) {
    // Compares "is it tab 0" on both sides instead of the numbers, so exactly one segment is
    // highlighted even for an unexpected value: a selectedTab of 2 still marks tab 1.
    const bool selected = (state_->selectedTab == 0) == (value == 0);
    auto state = state_;
    const int tab = value;
    // The press writes through the shared state handle, and the next body() picks the section from
    // it. An unselected segment gets a fully transparent fill, so both segments are built alike.
    segments.push_back(
        Button([state, tab] { state->selectedTab = tab; },
               Text(title)
                   .font(styled(TextStyleFont::callout(), FontWeight::medium))
                   .padding(10, 5)
                   .frame(std::nullopt, kInfinity, std::nullopt, std::nullopt, Alignment::center())
                   .background(selected ? colors::white().opacity(0.24) : colors::white().opacity(0.0),
                               RoundedRectangleShape(6, true)))
            .tag("coopSheet.tab." + std::to_string(value)));
  }
  return HStack(VAlign::center, 2, std::move(segments))
      .padding(2)
      .background(colors::white().opacity(0.08), RoundedRectangleShape(8, true))
      .padding(kInset, 0);
}

View KezMurkfallCoopAndUGCSheetV1175::coopLobbySection() {
  KezLiveMultipeerCoopManagerV1170* coop = coopRaw_;
  auto state = state_;
  const bool active = *coop->isSessionActive;
  const bool mic = *coop->isVoiceMicEnabled;

  const View field = TextField("Room Code", state->roomInput,
                               [state](std::string text) { state->roomInput = std::move(text); })
                         .font(TextStyleFont::body())
                         .foreground(colors::primary())
                         .padding(8, 5)
                         .frame(std::nullopt, 160, std::nullopt, std::nullopt, Alignment::leading())
                         .background(colors::black().opacity(0.35), RoundedRectangleShape(6, false))
                         .border(RoundedRectangleShape(6, false), colors::white().opacity(0.25), 1)
                         .tag("coopSheet.roomField");
  const View hostButton = prominentButton(
      [coop, state] {
        // The state at the moment of the press decides.
        if (*coop->isSessionActive) {
          coop->stopCoopLobby();
        } else {
          coop->startCoopLobby(state->roomInput);
        }
      },
      active ? "Stop Lobby" : "Host / Join Room", active ? colors::red() : colors::cyan(),
      styled(TextStyleFont::body(), FontWeight::semibold));
  const View card1 =
      card(VStack(HAlign::leading, 8,
                  {Text("4-PLAYER WARTHOG CONVOY · ZERO-CONFIG LAN & WI-FI")
                       .font(styled(TextStyleFont::caption(), FontWeight::bold))
                       .foreground(colors::cyan()),
                   Text(*coop->statusText)
                       .font(TextStyleFont::subheadline())
                       .foreground(colors::secondary())
                       .tag("coopSheet.status"),
                   HStack(VAlign::center, 10, {field, hostButton.tag("coopSheet.hostButton")})}));

  const View micLabel = HStack(VAlign::center, 6,
                               {SymbolImage(mic ? "mic.fill" : "mic.slash.fill"),
                                Text("3D Spatial Proximity Voice (4:1 ADPCM)")})
                            .font(TextStyleFont::headline())
                            .foreground(mic ? colors::green() : colors::primary());
  const View card2 = card(VStack(
      HAlign::leading, 10,
      {HStack(
           VAlign::center, 8,
           {micLabel, Spacer(),
            toggleSwitch(mic, [coop](bool on) { coop->setVoiceMicEnabled(on); }).tag("coopSheet.micSwitch")}),
       Text("Voices pan binaurally to each squadmate's 3D position on 6th Ave and muffle realistically when "
            "teammates duck inside Mercy Hospital Lobby.")
           .font(TextStyleFont::caption())
           .foreground(colors::secondary())}));

  std::vector<View> squad;
  squad.push_back(
      HStack(VAlign::center, 8,
             {Text("ACTIVE SQUADMATES (" + std::to_string(coop->remoteAvatars->size() + 1) + "/4)")
                  .font(styled(TextStyleFont::caption(), FontWeight::bold))
                  .foreground(colors::orange())
                  .tag("coopSheet.squadCount"),
              Spacer(),
              borderedButton(
                  [coop] { coop->toggleSoloConvoyBotPreview(); },
                  Text("Toggle Solo Bot Convoy").font(styled(TextStyleFont::caption(), FontWeight::semibold)))
                  .tag("coopSheet.botButton")}));
  squad.push_back(HStack(
      VAlign::center, 8,
      {SymbolImage("person.fill.checkmark").foreground(colors::green()),
       Text(coop->gameCenterPlayerName->value_or("You (Squad Leader)"))
           .font(styled(TextStyleFont::subheadline(), FontWeight::semibold)),
       Spacer(),
       Text("LOCAL").font(styled(TextStyleFont::caption2(), FontWeight::bold)).foreground(colors::cyan())}));
  for (const KezRemoteCoopAvatarV1170& avatar : *coop->remoteAvatars) {
    const std::string where = avatar.isIndoorsMercy ? std::string("MERCY LOBBY")
                              : avatar.inWarthogSeat < 0
                                  ? std::string("6TH AVE")
                                  : "WARTHOG SEAT " + std::to_string(avatar.inWarthogSeat);
    squad.push_back(
        HStack(
            VAlign::center, 8,
            {SymbolImage(avatar.carryingConEdCore ? "bolt.circle.fill" : "person.fill")
                 .foreground(avatar.carryingConEdCore ? colors::cyan() : colors::orange()),
             Text(avatar.callsign).font(styled(TextStyleFont::subheadline(), FontWeight::semibold)), Spacer(),
             Text(where)
                 .font(styled(TextStyleFont::caption2(), FontWeight::bold))
                 .foreground(colors::secondary())})
            .tag("coopSheet.avatar." + avatar.id()));
  }
  const View card3 = card(VStack(HAlign::leading, 8, std::move(squad)));
  return VStack(HAlign::leading, 14, {card1, card2, card3}).padding(kInset, 0);
}

View KezMurkfallCoopAndUGCSheetV1175::ugcBrowserSection() {
  KezCloudKitUGCBrowserStoreV1175* ugc = ugcRaw_;
  std::vector<View> rows;
  // "Clear" is offered only while a map is deployed; otherwise an empty view takes its place in
  // the row. The row brings its own inset, as the stack around the list adds none at the sides.
  rows.push_back(HStack(VAlign::center, 8,
                        {Text(*ugc->statusMessage)
                             .font(TextStyleFont::caption())
                             .foreground(colors::cyan())
                             .tag("coopSheet.ugcStatus"),
                         Spacer(),
                         ugc->activeDeployedMapID->has_value()
                             ? borderedButton([ugc] { ugc->clearDeployedMap(); },
                                              Text("Clear").font(TextStyleFont::caption()))
                                   .tag("coopSheet.clear")
                             : View()})
                     .padding(kInset, 0));
  // Cards follow the store's order; nothing is sorted or filtered here, and an empty list leaves
  // just the status row.
  for (const KezUGCRaidMapRecordV1175& map : *ugc->maps)
    rows.push_back(mapCard(map).tag("coopSheet.map." + map.id()));
  return VStack(HAlign::leading, 12, std::move(rows)).padding(EdgeInsets{0, 0, 16, 0});
}

View KezMurkfallCoopAndUGCSheetV1175::mapCard(const KezUGCRaidMapRecordV1175& map) {
  KezCloudKitUGCBrowserStoreV1175* ugc = ugcRaw_;
  // The test for a value must come first, since the second dereference reads the id itself.
  // Matching is by id, so other differences between the deployed map and this record do not
  // matter.
  const bool active = ugc->activeDeployedMapID->has_value() && **ugc->activeDeployedMapID == map.id();
  auto deploy = onDeployMap_;
  // The action captures the map by value, because the parameter refers to an element of the
  // store's list, which may have changed by the time of a press. The store is told first and the
  // optional callback runs after it. An active card's button is not disabled, so pressing it
  // deploys the map again.
  const View deployButton = prominentButton(
      [ugc, deploy, map] {
        ugc->deployMapLive(map);
        if (deploy) deploy(map);
      },
      active ? "Active on 6th Ave ✓" : "Deploy Live on 6th Ave", active ? colors::green() : colors::orange(),
      styled(TextStyleFont::callout(), FontWeight::semibold));
  const View likes = HStack(VAlign::center, 4, {SymbolImage("flame.fill"), Text(std::to_string(map.likes))})
                         .font(styled(TextStyleFont::caption(), FontWeight::bold))
                         .foreground(colors::orange());
  // The prop count is the number of placements in the record, so it cannot drift from the map's
  // contents. The cloud badge appears only for a record marked as synced; otherwise an empty view
  // stands in its slot.
  const View content =
      VStack(HAlign::leading, 6,
             {HStack(VAlign::center, 8, {Text(map.title).font(TextStyleFont::headline()), Spacer(), likes}),
              Text(map.district + " · by " + map.authorCallsign + " · " +
                   std::to_string(map.placements.size()) + " tactical props")
                  .font(styled(TextStyleFont::caption(), FontWeight::semibold))
                  .foreground(colors::cyan()),
              Text(map.summary).font(TextStyleFont::caption()).foreground(colors::secondary()),
              HStack(VAlign::center, 8,
                     {deployButton.tag("coopSheet.deploy." + map.id()), Spacer(),
                      map.syncedToCloudKit
                          ? HStack(VAlign::center, 4, {SymbolImage("icloud.fill"), Text("CloudKit")})
                                .font(TextStyleFont::caption2())
                                .foreground(colors::secondary())
                                .tag("coopSheet.cloud." + map.id())
                          : View()})
                  .padding(EdgeInsets{2, 0, 0, 0})});
  return card(content).padding(kInset, 0);
}
