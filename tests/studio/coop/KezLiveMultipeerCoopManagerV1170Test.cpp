#include "studio/coop/KezLiveMultipeerCoopManagerV1170.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "platform/audio/AudioOutput.h"
#include "studio/coop/KezCoopPlayerStatePacketV1170.h"
#include "studio/voice/KezIMAADPCMVoiceCodecV1170.h"
#include "studio/voice/KezSpatialProximityVoiceDSPV1020.h"
#include "support/LoopbackPort.h"
#include "support/TempFolder.h"

namespace pn = platform::net;
namespace pa = platform::audio;
using Manager = KezLiveMultipeerCoopManagerV1170;

namespace {

std::uint16_t freePort() { return static_cast<std::uint16_t>(test_support::freeLoopbackPort()); }

// The output is offline, so no speaker is needed. The capture device comes from SDL, whose driver
// the tests choose through environment variables.
std::shared_ptr<KezLive3DProximityVoiceEngineV1170> offlineVoice() {
  KezLive3DProximityVoiceEngineV1170::Devices devices;
  devices.output = pa::AudioOutput::offline(pa::AudioFormat{44'100.0, 2});
  devices.makeCapture = [] { return pa::makeSdlAudioCaptureDevice(); };
  return KezLive3DProximityVoiceEngineV1170::make(devices);
}

// Services for a test participant: the test's queue and clock, loopback only.
KezCoopManagerServices testServices(platform::MainQueue& queue, const platform::Clock& clock,
                                    std::string host,
                                    std::function<std::unique_ptr<pn::PeerDiscovery>()> discovery = nullptr,
                                    std::uint16_t port = 0) {
  // The queue and clock are passed as plain pointers, so both must outlive the manager built from
  // these services.
  KezCoopManagerServices services;
  services.queue = &queue;
  services.clock = &clock;
  services.hostName = std::move(host);
  services.makeDiscovery = std::move(discovery);
  services.sessionSettings.port = port;
  services.voiceEngine = offlineVoice();
  return services;
}

// Connections come up in no fixed order, so sorted copies are compared. Duplicate names still
// count, because the lists must have the same length.
bool connectedNamesAre(const Manager& m, std::vector<std::string> names) {
  auto now = *m.connectedPeerNames;
  std::sort(now.begin(), now.end());
  std::sort(names.begin(), names.end());
  return now == names;
}

// Feeds every microphone SDL's disk driver opens with a steady voice-like tone.
void feedMicrophonesWithATone(const std::filesystem::path& folder) {
  const auto path = folder / "mic.raw";
  const auto wave = KezSpatialProximityVoiceDSPV1020::generateTestVoiceWave(300.0f, 4.0f, 48'000.0f);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(wave.data(), sizeof(float), wave.size(), file);
  std::fclose(file);
  // These variables apply to the whole process and must be set before a microphone is opened. The
  // disk driver then reads samples from the first file and writes playback to the second.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", path.c_str(), 1);
  setenv("SDL_DISKAUDIOFILE", (folder / "speaker.raw").c_str(), 1);
}

// Several managers in one process meet, exchange states and voice; one in another room stays out.
void playConvoy(const std::function<std::unique_ptr<pn::PeerDiscovery>(platform::MainQueue&)>& makeDiscovery,
                std::vector<std::uint16_t> ports) {
  test_support::TempFolder folder;
  feedMicrophonesWithATone(folder.path());
  platform::MainQueue queue;
  const char* names[] = {"Mac A", "Mac B", "Mac C", "Mac D"};
  std::vector<std::shared_ptr<Manager>> squad;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    squad.push_back(Manager::make(testServices(
        queue, platform::systemClock(), names[i], [&] { return makeDiscovery(queue); }, ports[i])));
  }
  // The last one is in another room.
  std::shared_ptr<Manager> outsider = squad.back();
  squad.pop_back();
  // Rooms of this process only: tests running at the same time share the daemon.
  const std::string pid = std::to_string(::getpid());
  for (auto& m : squad) m->startCoopLobby("nyc-" + pid);
  outsider->startCoopLobby("OTHER-" + pid);

  std::vector<std::string> squadNames(names, names + squad.size());
  ASSERT_TRUE(queue.runUntil(
      [&] {
        for (std::size_t i = 0; i < squad.size(); ++i) {
          std::vector<std::string> others = squadNames;
          others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
          if (!connectedNamesAre(*squad[i], others)) return false;
        }
        return true;
      },
      60.0));
  for (auto& m : squad) EXPECT_TRUE(m->statusText->starts_with("CONNECTED: ")) << *m->statusText;

  // Player states: each sends its pose, every other one shows it as an avatar keyed by sender. States
  // are unreliable datagrams, so each goes on sending (at most every 50 ms, as the game does) until
  // one has arrived.
  auto broadcastAll = [&] {
    for (std::size_t i = 0; i < squad.size(); ++i) {
      squad[i]->broadcastLocalState({static_cast<float>(i), 0.0f, -20.0f}, 0.5f, i == 0, false,
                                    static_cast<int>(i));
    }
  };
  broadcastAll();
  ASSERT_TRUE(queue.runUntil(
      [&] {
        broadcastAll();
        for (auto& m : squad) {
          if (m->remoteAvatars->size() != squad.size() - 1) return false;
        }
        return true;
      },
      60.0));
  for (std::size_t i = 0; i < squad.size(); ++i) {
    for (const auto& avatar : *squad[i]->remoteAvatars) {
      const auto sender = std::find_if(squad.begin(), squad.end(),
                                       [&](auto& m) { return m->localPeerID().uniqueID == avatar.id(); });
      ASSERT_NE(sender, squad.end());
      const auto j = static_cast<std::size_t>(sender - squad.begin());
      EXPECT_NE(i, j);
      EXPECT_EQ(avatar.callsign, names[j]);
      EXPECT_EQ(avatar.worldPos, (float3{static_cast<float>(j), 0.0f, -20.0f}));
      EXPECT_EQ(avatar.inWarthogSeat, static_cast<std::int64_t>(j));
      EXPECT_EQ(avatar.carryingConEdCore, j == 0);
    }
  }

  // Voice: the first one's microphone is on; the others play what arrives.
  squad[0]->setVoiceMicEnabled(true);
  ASSERT_TRUE(squad[0]->isVoiceMicEnabled.value()) << *squad[0]->statusText;
  for (std::size_t i = 1; i < squad.size(); ++i) squad[i]->setVoiceMicEnabled(true);
  ASSERT_TRUE(queue.runUntil(
      [&] {
        for (std::size_t i = 1; i < squad.size(); ++i) {
          auto& voice = squad[i]->voiceEngine();
          if (voice.playerNode()->scheduledBufferCount() + voice.droppedPlaybackClipCount() < 5) return false;
        }
        return true;
      },
      60.0));
  for (auto& m : squad) m->setVoiceMicEnabled(false);

  EXPECT_TRUE(outsider->connectedPeerNames->empty());
  EXPECT_TRUE(outsider->remoteAvatars->empty());
  for (auto& m : squad) {
    EXPECT_EQ(
        std::count(m->connectedPeerNames->begin(), m->connectedPeerNames->end(), names[ports.size() - 1]), 0);
  }

  // One leaves: the others drop it from their lists and avatars.
  squad.back()->stopCoopLobby();
  squadNames.pop_back();
  ASSERT_TRUE(queue.runUntil(
      [&] {
        for (std::size_t i = 0; i + 1 < squad.size(); ++i) {
          if (squad[i]->remoteAvatars->size() != squad.size() - 2) return false;
        }
        return true;
      },
      60.0));
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Only the presence of the variable matters, so even an empty value enables these tests.
bool avahiAvailable() { return std::getenv("GLOAMHOLD_TEST_AVAHI_LOOPBACK") != nullptr; }

std::unique_ptr<pn::PeerDiscovery> avahiDiscovery(platform::MainQueue& queue) {
  auto avahi = pn::makeAvahiPeerDiscovery(std::string(Manager::serviceType), queue);
  EXPECT_TRUE(avahi.ok());
  return avahi ? std::move(avahi.value()) : nullptr;
}

// The last port of each list is the outsider's; 0 takes a free one.
TEST(CoopManagerOverAvahi, TwoManagersMeetAndAThirdRoomStaysApart) {
  if (!avahiAvailable()) GTEST_SKIP() << "no loopback-only Avahi daemon (scripts/services.sh starts one)";
  playConvoy(avahiDiscovery, {0, 0, 0});
}

TEST(CoopManagerOverAvahi, ThreeManagersFormOneConvoyAndAFourthRoomStaysApart) {
  if (!avahiAvailable()) GTEST_SKIP() << "no loopback-only Avahi daemon (scripts/services.sh starts one)";
  playConvoy(avahiDiscovery, {0, 0, 0, 0});
}

TEST(CoopManagerOverStaticPeers, ThreeManagersFormOneConvoyAndAFourthRoomStaysApart) {
  // Each manager receives the complete list, including the outsider's address. Discovery can
  // therefore find everyone, and the room code alone keeps the fourth manager apart.
  std::vector<std::uint16_t> ports = {freePort(), freePort(), freePort(), freePort()};
  std::vector<pn::PeerAddress> addresses;
  for (auto port : ports) addresses.push_back({"127.0.0.1", port});
  playConvoy(
      [addresses](platform::MainQueue& queue) { return pn::makeStaticPeerDiscovery(addresses, queue, 0.1); },
      ports);
}

// A manager and a bare transport peer it discovers through the static list, for exact messages.
struct ManagerAndRawPeer {
  // Member order matters: the queue and clock come first so that they are destroyed after the
  // sessions and the manager that use them. The handlers capture this, so the object must stay
  // where it was built.
  platform::MainQueue queue;
  platform::ManualClock clock{100.0};
  std::vector<std::shared_ptr<pn::PeerSession>> raw;
  std::shared_ptr<Manager> manager;
  std::vector<std::vector<std::uint8_t>> receivedByRaw;
  std::vector<std::string> statuses;
  platform::Cancellable statusSink;

  explicit ManagerAndRawPeer(std::vector<std::pair<std::string, std::string>> peers,
                             double probeIntervalSec = 0.05) {
    std::vector<pn::PeerAddress> addresses;
    for (const auto& [name, room] : peers) {
      auto session = pn::PeerSession::start(pn::PeerID::make(name), queue).value();
      if (!room.empty()) session->setDiscoveryInfo({{"room", room}});
      session->setInvitationHandler([](const pn::PeerID&, std::function<void(bool)> reply) { reply(true); });
      session->setDataHandler([this](const std::vector<std::uint8_t>& data, const pn::PeerID&) {
        receivedByRaw.push_back(data);
      });
      addresses.push_back({"127.0.0.1", session->port()});
      raw.push_back(session);
    }
    manager = Manager::make(testServices(queue, clock, "Host", [this, addresses, probeIntervalSec] {
      return pn::makeStaticPeerDiscovery(addresses, queue, probeIntervalSec);
    }));
    statusSink = manager->statusText.sink([this](const std::string& s) { statuses.push_back(s); });
  }

  // The peer is an index into raw, in the order given to the constructor. It must already be
  // connected to the manager for the bytes to arrive.
  void send(std::size_t peer, std::span<const std::uint8_t> bytes) {
    raw[peer]->send(bytes, {manager->localPeerID()}, pn::SendMode::reliable);
  }
};

TEST(CoopStateExchange, AvatarsAreKeyedByTheTransportsPeerIdAndRefuseNonFiniteNumbers) {
  ManagerAndRawPeer t({{"Mac A", "NYC-6AVE"}, {"Mac A", "NYC-6AVE"}, {"convoy_sim_gunner", "NYC-6AVE"}});
  t.manager->startCoopLobby();
  t.manager->toggleSoloConvoyBotPreview();
  ASSERT_TRUE(t.queue.runUntil([&] { return t.manager->connectedPeerNames->size() == 3; }, 60.0));
  const auto state = [](float x, std::string callsign) {
    return KezCoopPlayerStatePacketV1170(1, {x, 0, -30}, 0, 0, false, false, -1, callsign).encodeBinary();
  };
  t.send(0, state(1, "FIRST"));
  t.send(1, state(2, "SECOND"));
  t.send(2, state(3, "IMPOSTOR"));
  ASSERT_TRUE(t.queue.runUntil([&] { return t.manager->remoteAvatars->size() == 5; }, 60.0));
  // Sent over three links, the states may arrive in any order: look the avatars up by id.
  const auto avatarOf = [&](const std::string& id) -> const KezRemoteCoopAvatarV1170* {
    for (const auto& a : *t.manager->remoteAvatars) {
      if (a.id() == id) return &a;
    }
    return nullptr;
  };
  // Two peers of one name keep two avatars; the one named like a bot does not overwrite the bot.
  EXPECT_EQ(t.manager->remoteAvatars.value()[0].id(), "convoy_sim_gunner");
  EXPECT_EQ(avatarOf("convoy_sim_gunner")->callsign, "ELENA-M134");
  EXPECT_EQ(avatarOf(t.raw[0]->self().uniqueID)->callsign, "FIRST");
  EXPECT_EQ(avatarOf(t.raw[1]->self().uniqueID)->callsign, "SECOND");
  EXPECT_EQ(avatarOf(t.raw[2]->self().uniqueID)->callsign, "IMPOSTOR");

  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    t.send(0, state(bad, "BROKEN"));
  }
  t.send(0, state(7, "LATER"));
  const std::string first = t.raw[0]->self().uniqueID;
  ASSERT_TRUE(t.queue.runUntil([&] { return avatarOf(first)->callsign == "LATER"; }, 60.0));
  EXPECT_EQ(t.manager->refusedStatePacketCount(), 2u);
  EXPECT_EQ(avatarOf(first)->worldPos.x, 7.0f);

  // The bot-named peer leaves: its avatar goes, the bots stay.
  t.raw[2]->disconnect();
  ASSERT_TRUE(t.queue.runUntil([&] { return t.manager->remoteAvatars->size() == 4; }, 60.0));
  EXPECT_EQ(t.manager->remoteAvatars.value()[0].id(), "convoy_sim_gunner");
  EXPECT_EQ(t.manager->remoteAvatars.value()[1].id(), "convoy_sim_hauler");
}

TEST(CoopStateExchange, StatesGoOutAtMostEvery50MsOnTheMonotonicClock) {
  ManagerAndRawPeer t({std::pair<std::string, std::string>{"Listener", "NYC-6AVE"}});
  t.manager->broadcastLocalState({1, 2, 3}, static_cast<float>(std::numbers::pi / 2), false, true, -1);
  EXPECT_EQ(t.manager->sendSeq(), 0u) << "offline: nothing sent";
  EXPECT_EQ(t.manager->localPos(), (float3{1, 2, 3}));
  EXPECT_NEAR(t.manager->localRight().z, -1.0f, 1e-6f);
  EXPECT_TRUE(t.manager->localInsideMercy());
  t.manager->startCoopLobby();
  ASSERT_TRUE(t.queue.runUntil([&] { return t.manager->connectedPeerNames->size() == 1; }, 60.0));

  // Steps of exact binary fractions: 1/64 s is too soon, 4/64 s since the last send is not.
  t.manager->broadcastLocalState({1, 2, 3}, 0, true, false, 2);
  t.clock.advance(1.0 / 64);
  t.manager->broadcastLocalState({4, 5, 6}, 0, true, false, 2);
  t.clock.advance(3.0 / 64);
  t.manager->broadcastLocalState({7, 8, 9}, 0, true, false, 2);
  // A wall clock set back changes nothing: only the monotonic clock counts.
  t.clock.setWallSeconds(1.0);
  t.clock.advance(2.0 / 64);
  t.manager->broadcastLocalState({0, 0, 0}, 0, true, false, 2);
  t.clock.advance(2.0 / 64);
  t.manager->broadcastLocalState({10, 11, 12}, 0, true, false, 2);
  ASSERT_TRUE(t.queue.runUntil([&] { return t.receivedByRaw.size() == 3; }, 60.0));
  std::vector<std::uint32_t> seqs;
  for (const auto& bytes : t.receivedByRaw) {
    const auto packet = KezCoopPlayerStatePacketV1170::decodeBinary(bytes);
    ASSERT_TRUE(packet.has_value());
    seqs.push_back(packet->seq);
    EXPECT_EQ(packet->callsign16, "Host");
    EXPECT_EQ(packet->voiceRMS, 0.0f);
  }
  EXPECT_EQ(seqs, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(KezCoopPlayerStatePacketV1170::decodeBinary(t.receivedByRaw[1])->posX, 7.0f);
}

TEST(CoopManager, PeersWithoutTheRoomKeyOrOfAnotherRoomAreNeitherInvitedNorLetIn) {
  ManagerAndRawPeer t(
      {{"No Room", ""}, {"Elsewhere", "OTHER"}, {"Spaced", " NYC-6AVE "}, {"Squad", "NYC-6AVE"}});
  t.manager->startCoopLobby();
  ASSERT_TRUE(t.queue.runUntil([&] { return t.manager->connectedPeerNames->size() == 1; }, 60.0));
  // Give the others time to be found and (wrongly) invited.
  t.queue.runUntil([] { return false; }, 0.5);
  EXPECT_EQ(*t.manager->connectedPeerNames, std::vector<std::string>{"Squad"});
  // An invitation from a peer the browser found in another room is declined.
  std::vector<pn::PeerConnectionState> states;
  t.raw[1]->setStateHandler([&](const pn::PeerID&, pn::PeerConnectionState s,
                                const std::vector<pn::PeerID>&) { states.push_back(s); });
  t.raw[1]->invite(t.manager->localPeerID(), {"127.0.0.1", t.manager->sessionPort()}, 5.0);
  ASSERT_TRUE(t.queue.runUntil([&] { return states.size() >= 2; }, 60.0));
  EXPECT_EQ(states.back(), pn::PeerConnectionState::notConnected);
  EXPECT_EQ(*t.manager->connectedPeerNames, std::vector<std::string>{"Squad"});
}

TEST(CoopManager, AClosedLobbyIgnoresItsSessionsLateReports) {
  ManagerAndRawPeer t({std::pair<std::string, std::string>{"Squad", "NYC-6AVE"}});
  t.manager->startCoopLobby();
  ASSERT_TRUE(t.queue.runUntil([&] { return t.manager->connectedPeerNames->size() == 1; }, 60.0));
  t.statuses.clear();
  t.manager->stopCoopLobby();
  // The closed session's peer goes away afterwards; nothing of that reaches the manager.
  t.queue.runUntil([] { return false; }, 0.5);
  EXPECT_EQ(t.statuses, std::vector<std::string>{"Offline · Ready for LAN / Wi-Fi 4P Convoy"});
  EXPECT_TRUE(t.manager->connectedPeerNames->empty());
  EXPECT_FALSE(*t.manager->isSessionActive);

  // Reopened, it meets the same peer again through the new session.
  t.manager->startCoopLobby("NYC-6AVE");
  ASSERT_TRUE(t.queue.runUntil([&] { return t.manager->connectedPeerNames->size() == 1; }, 60.0));
  EXPECT_EQ(t.statuses.back(), "CONNECTED: Squad · 3D Proximity Active!");
}

TEST(CoopManager, ALobbyThatCannotListenSaysHostingFailed) {
  // A port another program already listens on.
  const test_support::SilentLoopbackListener taken;
  ASSERT_NE(taken.port(), 0);
  platform::MainQueue queue;
  platform::ManualClock clock;
  auto m = Manager::make(
      testServices(queue, clock, "Workshop", nullptr, static_cast<std::uint16_t>(taken.port())));
  for (const bool viaMicrophone : {false, true}) {
    SCOPED_TRACE(viaMicrophone ? "switching voice on" : "hosting");
    if (viaMicrophone) {
      m->setVoiceMicEnabled(true);
      EXPECT_FALSE(*m->isVoiceMicEnabled);
    } else {
      m->startCoopLobby("abc-12");
    }
    EXPECT_FALSE(*m->isSessionActive);
    EXPECT_TRUE(m->statusText->starts_with("Hosting Failed · Room ABC-12 · ")) << *m->statusText;
  }
}

TEST(CoopManager, LobbyMicrophoneAndBotsShowTheirStatusTexts) {
  platform::MainQueue queue;
  platform::ManualClock clock;
  // No discovery is supplied, so the lobby opens and shows its texts without finding any peer.
  auto m = Manager::make(testServices(queue, clock, "Workshop"));
  EXPECT_EQ(*m->statusText, "Offline · Ready for LAN / Wi-Fi 4P Convoy");
  m->startCoopLobby("abc-12");
  // The code is changed to capitals before it is shown. An empty code keeps the previous room, as
  // the second start shows.
  EXPECT_EQ(*m->roomCode, "ABC-12");
  EXPECT_EQ(*m->statusText, "Broadcasting Room ABC-12 · Searching Mac & iPad Squadmates…");
  m->startCoopLobby("");
  EXPECT_EQ(*m->roomCode, "ABC-12");
  m->stopCoopLobby();
  EXPECT_FALSE(*m->isSessionActive);

  // The SDL dummy driver provides a (silent) microphone.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // The lobby was just closed, and switching the microphone on opens it again in the last room.
  m->setVoiceMicEnabled(true);
  EXPECT_TRUE(*m->isSessionActive);
  EXPECT_TRUE(*m->isVoiceMicEnabled);
  EXPECT_EQ(*m->statusText, "3D Proximity Voice LIVE · Room ABC-12 (0 peers)");
  // Muting leaves the session open. Once the lobby is closed, muting shows the short text Offline
  // instead of the longer one shown at the start.
  m->setVoiceMicEnabled(false);
  EXPECT_EQ(*m->statusText, "Room ABC-12 Active · Mic Muted");
  m->stopCoopLobby();
  m->setVoiceMicEnabled(false);
  EXPECT_EQ(*m->statusText, "Offline");

  // The first call adds two bots without an open lobby, and the second removes them.
  m->toggleSoloConvoyBotPreview();
  ASSERT_EQ(m->remoteAvatars->size(), 2u);
  EXPECT_EQ(m->remoteAvatars.value()[1].callsign, "MAYA-CORE");
  m->toggleSoloConvoyBotPreview();
  EXPECT_TRUE(m->remoteAvatars->empty());
}

TEST(CoopManager, WithoutAMicrophoneVoiceListensAndTheStatusNeverSaysLive) {
  platform::MainQueue queue;
  platform::ManualClock clock;
  auto services = testServices(queue, clock, "Workshop");
  KezLive3DProximityVoiceEngineV1170::Devices devices;
  devices.output = pa::AudioOutput::offline();
  devices.makeCapture = [] { return std::unique_ptr<pa::AudioCaptureDevice>(); };
  services.voiceEngine = KezLive3DProximityVoiceEngineV1170::make(devices);
  auto m = Manager::make(services);
  m->setVoiceMicEnabled(true);
  EXPECT_TRUE(*m->isSessionActive);
  EXPECT_TRUE(*m->isVoiceMicEnabled);
  EXPECT_TRUE(services.voiceEngine->isRunning());
  EXPECT_EQ(m->statusText->find("LIVE"), std::string::npos);
  EXPECT_EQ(*m->statusText, "Microphone Unavailable · Listening in Room NYC-6AVE (0 peers)");
  m->setVoiceMicEnabled(false);
  EXPECT_FALSE(services.voiceEngine->isRunning());
  EXPECT_EQ(*m->statusText, "Room NYC-6AVE Active · Mic Muted");
}

TEST(CoopManager, DisplayNamesAreCutTo20CharactersAnd63Bytes) {
  struct Case {
    std::string host;
    std::string expected;
  };
  const std::string na = "\xE0\xA4\xA8\xE0\xA4\xBE";  // one character of two code points, 6 bytes
  // Both limits apply, and a character is never split. The letter q reaches the limit of 20
  // characters first. Characters of 6 bytes reach the byte limit first: ten take 60 bytes, and an
  // eleventh would make 66, over 63. An empty host name gets a fixed replacement.
  for (const Case& c :
       {Case{"", "Vornhollow-Mac"}, Case{std::string(30, 'q'), std::string(20, 'q')}, Case{"Mac A", "Mac A"},
        // 20 characters of 6 bytes would be 120 bytes: 10 whole ones fit.
        Case{[&] {
               std::string s;
               for (int i = 0; i < 20; ++i) s += na;
               return s;
             }(),
             [&] {
               std::string s;
               for (int i = 0; i < 10; ++i) s += na;
               return s;
             }()}}) {
    EXPECT_EQ(Manager::localDisplayName(c.host), c.expected);
  }
}

TEST(CoopManager, AvatarJsonRoundTripsAndRequiresEveryKey) {
  const KezRemoteCoopAvatarV1170 avatar("id-1", "ZORVA", {1, 2, 3}, 0.5f, true, 2, false, 0.35f,
                                        {0.18f, 0.92f, 1.0f});
  // Going through text tests what is really written, not just the JSON object in memory.
  const auto json = nlohmann::json::parse(avatar.toJson().dump());
  EXPECT_TRUE(json["worldPos"].is_array());
  const auto back = KezRemoteCoopAvatarV1170::fromJson(json);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), avatar);
  for (const char* key : {"id", "accentRGB", "inWarthogSeat"}) {
    // Each round starts from a fresh copy, so exactly one key is absent and the refusal can be
    // tied to it.
    auto broken = json;
    broken.erase(key);
    EXPECT_FALSE(KezRemoteCoopAvatarV1170::fromJson(broken).ok()) << key;
  }
  auto shortVector = json;
  // A position with two numbers must be refused as a whole; the third is not filled in with zero.
  shortVector["worldPos"] = {1, 2};
  EXPECT_FALSE(KezRemoteCoopAvatarV1170::fromJson(shortVector).ok());
}

}  // namespace

TEST(CoopManager, TheConvoyHoldsFourPlayersHoweverManyPeersInvite) {
  ManagerAndRawPeer t(
      {{"P1", "NYC-6AVE"}, {"P2", "NYC-6AVE"}, {"P3", "NYC-6AVE"}, {"P4", "NYC-6AVE"}, {"P5", "NYC-6AVE"}});
  // The last two come up only once the convoy is full, so the manager finds them but invites
  // neither; they invite it, again and again, the way an inviter posing as new ids would.
  std::vector<std::pair<pn::PeerID, std::uint16_t>> late;
  for (std::size_t i = 3; i < 5; ++i) {
    late.emplace_back(t.raw[i]->self(), t.raw[i]->port());
    t.raw[i]->disconnect();
    t.raw[i].reset();
  }
  t.manager->startCoopLobby();
  ASSERT_TRUE(t.queue.runUntil([&] { return t.manager->connectedPeerNames->size() == 3; }, 60.0));
  constexpr int kTries = 20;
  std::vector<int> declined(late.size(), 0);
  bool anyConnected = false;
  for (std::size_t i = 0; i < late.size(); ++i) {
    pn::PeerSessionSettings settings;
    settings.port = late[i].second;
    auto session = pn::PeerSession::start(late[i].first, t.queue, settings).value();
    session->setDiscoveryInfo({{"room", "NYC-6AVE"}});
    std::weak_ptr<pn::PeerSession> weak = session;
    const pn::PeerAddress managerAt{"127.0.0.1", t.manager->sessionPort()};
    const pn::PeerID managerID = t.manager->localPeerID();
    session->setStateHandler([&, i, weak, managerAt, managerID](const pn::PeerID&, pn::PeerConnectionState s,
                                                                const std::vector<pn::PeerID>&) {
      if (s == pn::PeerConnectionState::connected) anyConnected = true;
      if (s != pn::PeerConnectionState::notConnected || ++declined[i] >= kTries) return;
      t.queue.postAfter(0.1, [weak, managerAt, managerID] {
        if (auto again = weak.lock()) again->invite(managerID, managerAt, 10.0);
      });
    });
    session->invite(managerID, managerAt, 10.0);
    t.raw[3 + i] = session;
  }
  ASSERT_TRUE(t.queue.runUntil(
      [&] { return anyConnected || (declined[0] >= kTries && declined[1] >= kTries); }, 60.0));
  EXPECT_FALSE(anyConnected);
  EXPECT_EQ(t.manager->connectedPeerNames->size(), 3u);
}

TEST(CoopManager, ALinkThatDropsIsFormedAgainWhileItsPeerIsStillFound) {
  // Probed once: the peer stays found throughout and is never reported again.
  ManagerAndRawPeer t({{"Squad", "NYC-6AVE"}}, 3600.0);
  t.manager->startCoopLobby();
  ASSERT_TRUE(t.queue.runUntil([&] { return t.manager->connectedPeerNames->size() == 1; }, 60.0));
  // The peer's link drops (its session restarts at the same place under the same identity) and
  // it invites nobody itself.
  const pn::PeerID id = t.raw[0]->self();
  pn::PeerSessionSettings settings;
  settings.port = t.raw[0]->port();
  t.raw[0]->disconnect();
  t.raw[0].reset();
  t.raw[0] = pn::PeerSession::start(id, t.queue, settings).value();
  t.raw[0]->setDiscoveryInfo({{"room", "NYC-6AVE"}});
  t.raw[0]->setInvitationHandler([](const pn::PeerID&, std::function<void(bool)> reply) { reply(true); });
  ASSERT_TRUE(t.queue.runUntil(
      [&] { return t.manager->connectedPeerNames->size() == 1 && t.raw[0]->connectedPeers().size() == 1; },
      20.0));
  EXPECT_EQ(*t.manager->connectedPeerNames, std::vector<std::string>{"Squad"});
}
