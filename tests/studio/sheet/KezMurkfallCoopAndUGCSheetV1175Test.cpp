#include "studio/sheet/KezMurkfallCoopAndUGCSheetV1175.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio/AudioOutput.h"
#include "platform/canvas/Png.h"
#include "platform/ui/Render.h"
#include "platform/ui/ViewHost.h"
#include "studio/lobby/KezFriendslopLobbyControllerV1020.h"
#include "support/TempFolder.h"

using namespace platform::ui;
namespace pa = platform::audio;

namespace {

constexpr Size kSheetSize{560, 720};

// The directory is created first because the PNG is written straight into it. Repeated calls are
// fine, since create_directories accepts a directory that exists.
std::filesystem::path artifact(const std::string& name) {
  std::filesystem::create_directories(GLOAM_TEST_ARTIFACTS_DIR);
  return std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / name;
}

// Looks the tag up in the current tree, presses and releases at the middle of its frame, then
// updates the host so that the caller reads the tree after the click. A missing tag records a
// failure and leaves this helper, but the calling test carries on.
void click(ViewHost& host, const std::string& tag) {
  const auto frame = host.tree().screenFrame(tag);
  ASSERT_TRUE(frame.has_value()) << tag;
  host.handle(PointerEvent{PointerPhase::down, {frame->midX(), frame->midY()}, 0, {}});
  host.handle(PointerEvent{PointerPhase::up, {frame->midX(), frame->midY()}, 0, {}});
  host.update();
}

// Reads the first box with the tag. A missing tag gives an empty list, not a failure, so a
// misspelt tag shows up as a text mismatch in the caller.
std::vector<std::string> textsOf(const ViewHost& host, const std::string& tag) {
  const auto boxes = host.tree().findTag(tag);
  if (boxes.empty()) return {};
  return host.tree().textsUnder(boxes.front());
}

// Puts a bar after each text, so the texts A and B become "A|B|". One string then checks the
// number, order and content of the texts, and a missing tag gives "".
std::string joinedTexts(const ViewHost& host, const std::string& tag) {
  std::string all;
  for (const auto& t : textsOf(host, tag)) all += t + "|";
  return all;
}

// The manager and store a host would present, on a private queue, vault and (silent) microphone.
struct SheetFixture {
  // The order of these members matters, as they are destroyed in reverse. The host calls into the
  // sheet, so it goes first, while the queue goes after the manager and store that were given its
  // address, and the vault's folder goes last.
  test_support::TempFolder folder;
  platform::MainQueue queue;
  std::shared_ptr<KezLiveMultipeerCoopManagerV1170> coop;
  std::shared_ptr<KezCloudKitUGCBrowserStoreV1175> ugc;
  std::vector<std::string> deployed;
  int dismissed = 0;
  std::unique_ptr<KezMurkfallCoopAndUGCSheetV1175> sheet;
  std::unique_ptr<ViewHost> host;

  SheetFixture() {
    // Must be set before SDL audio starts, so that the dummy driver is picked and the tests need
    // no sound hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    KezCoopManagerServices services;
    services.queue = &queue;
    services.clock = &platform::systemClock();
    services.hostName = "Sheet Host";
    KezLive3DProximityVoiceEngineV1170::Devices devices;
    devices.output = pa::AudioOutput::offline();
    devices.makeCapture = [] { return pa::makeSdlAudioCaptureDevice(); };
    services.voiceEngine = KezLive3DProximityVoiceEngineV1170::make(devices);
    coop = KezLiveMultipeerCoopManagerV1170::make(services);
    KezRaidMapStoreServices storeServices;
    storeServices.queue = &queue;
    storeServices.vault = KezUGCVaultStorageV1175(folder.path() / "vault");
    ugc = KezCloudKitUGCBrowserStoreV1175::make(std::move(storeServices));
    // The two callbacks stand in for the presenter: one records the id of the deployed map, the
    // other counts dismissals. Both capture this, so the fixture must stay where it was built.
    sheet = std::make_unique<KezMurkfallCoopAndUGCSheetV1175>(
        coop, ugc, [this](const KezUGCRaidMapRecordV1175& map) { deployed.push_back(map.id()); },
        [this] { ++dismissed; });
    host = std::make_unique<ViewHost>([this] { return sheet->body(); }, kSheetSize);
  }

  // Draws a new body from the sheet instead of the host's tree, after an update that brings the
  // host to the same state. The test fails here if the file can't be written, not if the picture
  // looks different.
  void save(const std::string& name) {
    host->update();
    const auto bitmap = renderOffscreen(sheet->body(), kSheetSize, 1.0, Color::rgb8(28, 28, 30));
    ASSERT_TRUE(platform::canvas::writePng(artifact(name), bitmap).ok()) << name;
  }
};

TEST(CoopSheet, TheLobbyTabFollowsTheManagerInEachState) {
  SheetFixture t;
  t.host->update();
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.status"), "Offline · Ready for LAN / Wi-Fi 4P Convoy|");
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.squadCount"), "ACTIVE SQUADMATES (1/4)|");
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.hostButton"), "Host / Join Room|");
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.roomField"), "NYC-6AVE|");
  t.save("coop_sheet_offline.png");

  // The player types a code of their own; hosting upper-cases it.
  click(*t.host, "coopSheet.roomField");
  for (int i = 0; i < 8; ++i) t.host->handle(KeyEvent{keycode::kDelete, {}, false});
  t.host->handle(TextInputEvent{"abc-12", false});
  t.host->update();
  EXPECT_EQ(t.sheet->roomInput(), "abc-12");
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.roomField"), "abc-12|");
  ASSERT_TRUE(platform::canvas::writePng(artifact("coop_sheet_typing_room.png"), t.host->render(2.0)).ok());
  click(*t.host, "coopSheet.hostButton");
  EXPECT_TRUE(*t.coop->isSessionActive);
  EXPECT_EQ(*t.coop->roomCode, "ABC-12");
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.hostButton"), "Stop Lobby|");
  click(*t.host, "coopSheet.botButton");
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.squadCount"), "ACTIVE SQUADMATES (3/4)|");
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.avatar.convoy_sim_gunner"), "ELENA-M134|WARTHOG SEAT 1|");
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.avatar.convoy_sim_hauler"), "MAYA-CORE|6TH AVE|");
  EXPECT_EQ(
      t.host->tree().symbolsUnder(t.host->tree().findTag("coopSheet.avatar.convoy_sim_hauler")[0]).front(),
      "bolt.circle.fill");
  t.save("coop_sheet_lobby_bots.png");

  click(*t.host, "coopSheet.micSwitch");
  EXPECT_TRUE(*t.coop->isVoiceMicEnabled);
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.status"), "3D Proximity Voice LIVE · Room ABC-12 (0 peers)|");
  t.save("coop_sheet_voice_live.png");

  // A squadmate indoors shows the lobby tag whatever its seat.
  t.coop->remoteAvatars.modify([](auto& avatars) {
    avatars.emplace_back("peer-1", "INDOORS", float3{}, 0.0f, false, 4, true, 0.0f, float3{1, 1, 1});
  });
  t.host->update();
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.avatar.peer-1"), "INDOORS|MERCY LOBBY|");

  click(*t.host, "coopSheet.hostButton");
  EXPECT_FALSE(*t.coop->isSessionActive);
  EXPECT_FALSE(*t.coop->isVoiceMicEnabled);
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.squadCount"), "ACTIVE SQUADMATES (1/4)|");
  click(*t.host, "coopSheet.done");
  EXPECT_EQ(t.dismissed, 1);
}

TEST(CoopSheet, TheRaidTabDeploysClearsAndShowsTheCloudBadge) {
  SheetFixture t;
  // The map is written through a second storage object on the store's own folder, so the store
  // knows of it only after reloadAll() reads the folder. The title holds quotes, a semicolon and
  // non-ASCII text to show that such characters survive saving and drawing.
  KezUGCVaultStorageV1175(t.folder.path() / "vault")
      .saveLocally(KezUGCRaidMapRecordV1175("my_map", "Hostile 'Title'; \xE0\xA4\xA8\xE0\xA4\xAE", "ME",
                                            "Midtown", "Mine, not synced.", {}, 3, false,
                                            "2026-05-01T00:00:00Z"));
  t.ugc->reloadAll();
  t.sheet->setSelectedTab(1);
  t.host->update();
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.ugcStatus"), "Flagship + Local Vault Ready|");
  EXPECT_TRUE(t.host->tree().findTag("coopSheet.clear").empty());
  // The cloud tag separates the two kinds of map: the one saved here as not synced has none, a
  // flagship map does.
  EXPECT_TRUE(t.host->tree().findTag("coopSheet.cloud.my_map").empty());
  EXPECT_FALSE(t.host->tree().findTag("coopSheet.cloud.flagship_squall_killbox").empty());
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.deploy.my_map"), "Deploy Live on 6th Ave|");
  t.save("raid_sheet_browse.png");

  click(*t.host, "coopSheet.deploy.flagship_6th_ave_mercy_siege");
  EXPECT_EQ(t.deployed, std::vector<std::string>{"flagship_6th_ave_mercy_siege"});
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.deploy.flagship_6th_ave_mercy_siege"), "Active on 6th Ave ✓|");
  // One map is active at a time, so the other's button keeps its deploy label.
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.deploy.my_map"), "Deploy Live on 6th Ave|");
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.ugcStatus"),
            "Deployed '6th Ave Mercy Hospital Siege' (4 live props on 6th Ave)|");
  EXPECT_FALSE(t.host->tree().findTag("coopSheet.clear").empty());
  t.save("raid_sheet_deployed.png");
  // Pressing the active one deploys again.
  click(*t.host, "coopSheet.deploy.flagship_6th_ave_mercy_siege");
  EXPECT_EQ(t.deployed.size(), 2u);

  // Clearing removes its own button, returns the active map's label to the deploy text and
  // replaces the status.
  click(*t.host, "coopSheet.clear");
  EXPECT_TRUE(t.host->tree().findTag("coopSheet.clear").empty());
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.deploy.flagship_6th_ave_mercy_siege"), "Deploy Live on 6th Ave|");
  EXPECT_EQ(joinedTexts(*t.host, "coopSheet.ugcStatus"), "Cleared custom UGC props|");
  // Switching tabs keeps the room field.
  click(*t.host, "coopSheet.tab.0");
  EXPECT_EQ(t.sheet->selectedTab(), 0);
  EXPECT_EQ(t.sheet->roomInput(), "NYC-6AVE");
}

TEST(FriendslopLobby, RoomCodesBannerMutesAndChatterFollowTheRules) {
  KezFriendslopLobbyControllerV1020 lobby("RAID", "Me");
  // "RAID-" is five characters and the number four, which makes nine. The range 1000 to 9999 keeps
  // the number at four digits, so substr(5) is the whole of it.
  ASSERT_EQ(lobby.roomCode->size(), 9u);
  EXPECT_TRUE(lobby.roomCode->starts_with("RAID-"));
  const int digits = std::stoi(lobby.roomCode->substr(5));
  EXPECT_GE(digits, 1000);
  EXPECT_LE(digits, 9999);
  // The prefix is used as given and a hyphen is still added, so "X-" starts the code with "X--".
  EXPECT_TRUE(KezFriendslopLobbyControllerV1020::makeRoomCode("X-").starts_with("X--"));
  int notifications = 0;
  auto sink = lobby.objectWillChange.sink([&] { ++notifications; });
  lobby.regenerateRoomCode("ZONE");
  // Two published values change, the room code and the banner, and the observer is called twice.
  EXPECT_EQ(notifications, 2);
  EXPECT_EQ(*lobby.connectionBanner, "New 4P Room " + *lobby.roomCode + " Open!");
  notifications = 0;
  lobby.toggleMute("nobody");
  // An unknown id leaves the speakers alone, so observers must hear nothing.
  EXPECT_EQ(notifications, 0);
  // Muting twice ends where it began; p2 is the speaker at index 1.
  lobby.toggleMute("p2");
  lobby.toggleMute("p2");
  EXPECT_FALSE(lobby.speakers.value()[1].isMuted);

  notifications = 0;
  lobby.pulseSimulatedChatter(0.0f);
  // One pulse notifies four times, as many as the speakers read below.
  EXPECT_EQ(notifications, 4);
  EXPECT_FLOAT_EQ(lobby.speakers.value()[0].voiceActivityLevel, 0.18f);
  EXPECT_NEAR(lobby.speakers.value()[1].voiceActivityLevel, 0.658f, 0.001f);
  EXPECT_FLOAT_EQ(lobby.speakers.value()[2].voiceActivityLevel, 0.04f);
  EXPECT_FLOAT_EQ(lobby.speakers.value()[3].voiceActivityLevel, 0.04f);
  // Switching the microphone off silences the first speaker and leaves the second one's level up.
  // Switching proximity voice off, further down, silences them all.
  lobby.isMicLive = false;
  lobby.pulseSimulatedChatter(0.0f);
  EXPECT_EQ(lobby.speakers.value()[0].voiceActivityLevel, 0.0f);
  EXPECT_GT(lobby.speakers.value()[1].voiceActivityLevel, 0.2f);
  lobby.isProximityVoiceEnabled = false;
  lobby.pulseSimulatedChatter(1.3f);
  for (const auto& s : *lobby.speakers) EXPECT_EQ(s.voiceActivityLevel, 0.0f);
  // With no speakers left, a pulse must do nothing instead of indexing into the empty list.
  lobby.speakers = {};
  lobby.pulseSimulatedChatter(1.0f);
  EXPECT_TRUE(lobby.speakers->empty());
}

TEST(FriendslopVoiceBar, RendersEachStateAndItsButtonFlipsVoice) {
  auto lobby = std::make_shared<KezFriendslopLobbyControllerV1020>("RAID", "Me");
  KezFriendslopVoiceBarV1020 bar(lobby);
  // Gives the speakers voice levels before the first drawing, so that the speaking picture has
  // something to show.
  lobby->pulseSimulatedChatter(0.0f);
  ViewHost host([&] { return bar.body(); }, {320, 44});
  host.update();
  EXPECT_EQ(joinedTexts(host, "voiceBar.voice"), "3D Voice|");
  EXPECT_EQ(host.tree().symbolsUnder(host.tree().findTag("voiceBar.voice")[0]),
            std::vector<std::string>{"waveform.circle.fill"});
  const Size size{320, 44};
  const auto save = [&](const std::string& name) {
    ASSERT_TRUE(platform::canvas::writePng(artifact(name),
                                           renderOffscreen(bar.body(), size, 2.0, Color::rgb8(28, 28, 30)))
                    .ok());
  };
  save("voice_bar_speaking.png");
  lobby->toggleMute("p2");
  save("voice_bar_muted.png");
  // The button changes the shared controller, not a state of the bar's own, so both the flag and
  // the redrawn label are checked. The second click below shows that it flips back.
  click(host, "voiceBar.voice");
  EXPECT_FALSE(*lobby->isProximityVoiceEnabled);
  EXPECT_EQ(joinedTexts(host, "voiceBar.voice"), "Voice Off|");
  save("voice_bar_off.png");
  click(host, "voiceBar.voice");
  EXPECT_TRUE(*lobby->isProximityVoiceEnabled);
}

}  // namespace
