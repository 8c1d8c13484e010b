#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/SimdMath.h"
#include "platform/net/PeerDiscovery.h"
#include "platform/net/PeerSession.h"
#include "studio/voice/KezLive3DProximityVoiceEngineV1170.h"

// One remote squadmate as the co-op sheet and the game see it.
struct KezRemoteCoopAvatarV1170 {
  std::string callsign;
  float3 worldPos;
  float yaw = 0.0f;
  bool carryingConEdCore = false;
  std::int64_t inWarthogSeat = -1;
  bool isIndoorsMercy = false;
  float voiceRMS = 0.0f;
  float3 accentRGB;

  KezRemoteCoopAvatarV1170(std::string id, std::string callsign, float3 worldPos, float yaw,
                           bool carryingConEdCore, std::int64_t inWarthogSeat, bool isIndoorsMercy,
                           float voiceRMS, float3 accentRGB);

  // The transport's unique id of the peer (for the simulated bots a fixed identifier); fixed.
  const std::string& id() const { return id_; }

  // Both 3-vectors as arrays of three numbers.
  nlohmann::ordered_json toJson() const;
  // All nine keys required.
  static platform::Result<KezRemoteCoopAvatarV1170> fromJson(const nlohmann::json& json);

  friend bool operator==(const KezRemoteCoopAvatarV1170&, const KezRemoteCoopAvatarV1170&) = default;

 private:
  std::string id_;
};

// What the manager runs on; tests give their own queue, clock, discovery and voice engine.
struct KezCoopManagerServices {
  platform::MainQueue* queue = nullptr;
  const platform::Clock* clock = nullptr;
  // The machine's name for people; empty when it has none.
  std::string hostName;
  std::optional<std::string> gameCenterPlayerName;
  // Made afresh for each lobby.
  std::function<std::unique_ptr<platform::net::PeerDiscovery>()> makeDiscovery;
  platform::net::PeerSessionSettings sessionSettings;
  std::shared_ptr<KezLive3DProximityVoiceEngineV1170> voiceEngine;

  // The application's: main queue, system clock, the host name, Avahi where a daemon answers and
  // the static peer list of the settings otherwise, the system audio.
  static KezCoopManagerServices standard();
};

// Live co-op between nearby machines by room code: every device in a lobby advertises its room
// code and browses for others, invites peers of the same code and accepts their invitations, sends
// its player state and its microphone's voice to every connected peer, and turns what they send
// into remote avatars and positioned voice.
//
// Threads: all published state and every operation belong to the main thread (the services'
// queue); network and capture callbacks hand their work to that queue.
class KezLiveMultipeerCoopManagerV1170
    : public std::enable_shared_from_this<KezLiveMultipeerCoopManagerV1170> {
 public:
  static constexpr std::string_view serviceType = "vh-murkfall-v9";
  static constexpr std::string_view kOfflineStatus = "Offline · Ready for LAN / Wi-Fi 4P Convoy";
  static constexpr std::string_view kDefaultRoomCode = "NYC-6AVE";
  static constexpr double kInvitationTimeoutSec = 10.0;
  static constexpr double kStateIntervalSec = 0.05;

  // The process-wide instance on the standard services, made once on first use.
  static KezLiveMultipeerCoopManagerV1170& shared();
  static std::shared_ptr<KezLiveMultipeerCoopManagerV1170> make(KezCoopManagerServices services);
  ~KezLiveMultipeerCoopManagerV1170();

  platform::ChangeSignal objectWillChange;
  platform::Published<bool> isSessionActive{false, &objectWillChange};
  platform::Published<bool> isVoiceMicEnabled{false, &objectWillChange};
  platform::Published<std::string> roomCode{std::string(kDefaultRoomCode), &objectWillChange};
  platform::Published<std::vector<std::string>> connectedPeerNames{{}, &objectWillChange};
  platform::Published<std::vector<KezRemoteCoopAvatarV1170>> remoteAvatars{{}, &objectWillChange};
  platform::Published<std::optional<std::string>> gameCenterPlayerName{std::nullopt, &objectWillChange};
  platform::Published<std::string> statusText{std::string(kOfflineStatus), &objectWillChange};

  void startCoopLobby(std::optional<std::string> roomCode = std::nullopt);
  void stopCoopLobby();
  void setVoiceMicEnabled(bool on);
  void toggleSoloConvoyBotPreview();

  // The game loop's entry: records the listener pose and sends the player state to every connected
  // peer, at most once every 50 ms.
  void broadcastLocalState(float3 pos, float yaw, bool carryingCore, bool insideMercy,
                           std::int64_t warthogSeat);

  const platform::net::PeerID& localPeerID() const { return peerID_; }
  std::uint32_t sendSeq() const { return sendSeq_; }
  float3 localPos() const { return localPos_; }
  float3 localRight() const { return localRight_; }
  bool localInsideMercy() const { return localInsideMercy_; }
  // The listening port of the open lobby's session (0 while offline).
  std::uint16_t sessionPort() const;
  // Peer messages that were refused (non-finite numbers in a player state).
  std::uint64_t refusedStatePacketCount() const { return refusedStates_; }
  KezLive3DProximityVoiceEngineV1170& voiceEngine() { return *voiceEngine_; }

  // The local display name for a host name: its first 20 characters, then cut to the transport's
  // 63 bytes of UTF-8 on a character boundary; "Vornhollow-Mac" for a host without a name.
  static std::string localDisplayName(std::string_view hostName);
  // The accent colour of a peer, the same for one id throughout a run.
  static float3 accentForPeer(std::string_view id);

 private:
  explicit KezLiveMultipeerCoopManagerV1170(KezCoopManagerServices services);

  void peerFound(const platform::net::FoundPeer& found);
  void peerLost(const platform::net::PeerID& peer);
  void invite(const platform::net::FoundPeer& found);
  void invitationArrived(const platform::net::PeerID& from, std::function<void(bool)> reply);
  void peersChanged(const std::vector<platform::net::PeerID>& connected);
  void handleIncomingData(std::span<const std::uint8_t> data, const platform::net::PeerID& from);
  void sendVoicePacket(const std::vector<std::uint8_t>& packet);
  bool inOwnRoom(const std::optional<std::string>& room) const;

  KezCoopManagerServices services_;
  platform::net::PeerID peerID_;
  std::shared_ptr<platform::net::PeerSession> session_;
  std::unique_ptr<platform::net::PeerDiscovery> discovery_;
  std::shared_ptr<KezLive3DProximityVoiceEngineV1170> voiceEngine_;
  // Rooms of the peers this lobby's browser found, by unique id (absent: the peer published none).
  std::map<std::string, std::optional<std::string>> foundRooms_;
  // What discovery reported of those peers, to invite again a peer whose link dropped.
  std::map<std::string, platform::net::FoundPeer> foundPeers_;
  std::map<std::string, platform::net::PeerID> connectedPeers_;

  std::uint32_t sendSeq_ = 0;
  // Monotonic seconds of the last state sent; none before the first.
  std::optional<double> lastStateBroadcastTime_;
  float3 localPos_{0.0f, 1.7f, -14.0f};
  float3 localRight_{1.0f, 0.0f, 0.0f};
  bool localInsideMercy_ = false;
  std::uint64_t refusedStates_ = 0;
};
