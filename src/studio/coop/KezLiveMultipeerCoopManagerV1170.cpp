#include "studio/coop/KezLiveMultipeerCoopManagerV1170.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/foundation/Json.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Unicode.h"
#include "platform/foundation/Verify.h"
#include "studio/StudioSettings.h"
#include "studio/coop/KezCoopPlayerStatePacketV1170.h"

namespace pn = platform::net;
namespace pj = platform::json;

namespace {

constexpr std::string_view kBotPrefix = "convoy_sim_";
constexpr std::size_t kMaxDisplayCharacters = 20;
constexpr std::size_t kMaxInvitingPeers = 2;
// The convoy holds four players: this one and three peers. The session refuses links beyond that,
// so invitations from more peers than fit are declined however many arrive.
constexpr std::size_t kMaxConvoyPeers = 3;

bool isBot(const KezRemoteCoopAvatarV1170& avatar) { return avatar.id().starts_with(kBotPrefix); }

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  return text;
}

// Reads exactly three numbers. A missing key, another length or an element that is not a number
// comes back as a failure, and no partial vector is returned.
platform::Result<float3> requireVector(const nlohmann::json& object, std::string_view key) {
  auto array = GLOAM_TRY(pj::requireArray(object, key));
  if (array.size() != 3) {
    return platform::Result<float3>::failure(platform::makeError(
        std::string(pj::kDomain), 1, "\"" + std::string(key) + "\": expected three numbers"));
  }
  float v[3];
  for (std::size_t i = 0; i < 3; ++i) {
    auto component = GLOAM_TRY(pj::asFloat((array)[i], key));
    v[i] = component;
  }
  return platform::Result<float3>::success(float3{v[0], v[1], v[2]});
}

// The machine's name for people: the pretty host name of systemd's machine-info when set, else the
// kernel's host name.
std::string machineName() {
  std::ifstream info("/etc/machine-info");
  std::string line;
  while (std::getline(info, line)) {
    if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
    std::string value = line.substr(16);
    // Quotes are removed only as a matching pair. The length test keeps a single quote character
    // from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // An empty setting does not end the search; with no other entry the kernel's name is used.
    if (!value.empty()) return value;
  }
  // The call gets one byte less than the zeroed buffer holds, so the text stays terminated even if
  // the name is truncated.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

}  // namespace

KezRemoteCoopAvatarV1170::KezRemoteCoopAvatarV1170(std::string id, std::string callsign, float3 worldPos,
                                                   float yaw, bool carryingConEdCore,
                                                   std::int64_t inWarthogSeat, bool isIndoorsMercy,
                                                   float voiceRMS, float3 accentRGB)
    : callsign(std::move(callsign)),
      worldPos(worldPos),
      yaw(yaw),
      carryingConEdCore(carryingConEdCore),
      inWarthogSeat(inWarthogSeat),
      isIndoorsMercy(isIndoorsMercy),
      voiceRMS(voiceRMS),
      accentRGB(accentRGB),
      id_(std::move(id)) {}

// The inner braces of three numbers become JSON arrays, while the outer pairs, each starting with
// a string, become one object. The ordered type keeps the keys in the sequence written here.
nlohmann::ordered_json KezRemoteCoopAvatarV1170::toJson() const {
  return nlohmann::ordered_json{{"id", id_},
                                {"callsign", callsign},
                                {"worldPos", {worldPos.x, worldPos.y, worldPos.z}},
                                {"yaw", yaw},
                                {"carryingConEdCore", carryingConEdCore},
                                {"inWarthogSeat", inWarthogSeat},
                                {"isIndoorsMercy", isIndoorsMercy},
                                {"voiceRMS", voiceRMS},
                                {"accentRGB", {accentRGB.x, accentRGB.y, accentRGB.z}}};
}

// Each GLOAM_TRY returns at the first key that fails, so the order of reads decides which error is
// reported. The seat is taken as given, without the clamping that the wire packet applies.
platform::Result<KezRemoteCoopAvatarV1170> KezRemoteCoopAvatarV1170::fromJson(const nlohmann::json& json) {
  using Out = platform::Result<KezRemoteCoopAvatarV1170>;
  auto id = GLOAM_TRY(pj::requireString(json, "id"));
  auto callsign = GLOAM_TRY(pj::requireString(json, "callsign"));
  auto worldPos = GLOAM_TRY(requireVector(json, "worldPos"));
  auto yaw = GLOAM_TRY(pj::requireFloat(json, "yaw"));
  auto core = GLOAM_TRY(pj::requireBool(json, "carryingConEdCore"));
  auto seat = GLOAM_TRY(pj::requireInt64(json, "inWarthogSeat"));
  auto indoors = GLOAM_TRY(pj::requireBool(json, "isIndoorsMercy"));
  auto rms = GLOAM_TRY(pj::requireFloat(json, "voiceRMS"));
  auto accent = GLOAM_TRY(requireVector(json, "accentRGB"));
  return Out::success(
      KezRemoteCoopAvatarV1170(id, callsign, worldPos, yaw, core, seat, indoors, rms, accent));
}

KezCoopManagerServices KezCoopManagerServices::standard() {
  KezCoopManagerServices services;
  services.queue = &platform::mainQueue();
  services.clock = &platform::systemClock();
  services.hostName = machineName();
  const auto environment = platform::currentEnvironment();
  auto value = [&](std::string_view name) -> std::string {
    const auto it = environment.find(name);
    return it == environment.end() ? std::string() : it->second;
  };
  // Where the lobby can be joined: with an Avahi daemon, which publishes on every interface it uses,
  // the session listens on every interface (GLOAMHOLD_COOP_LAN=0 keeps it, and its record, on
  // loopback); static peers are on loopback unless GLOAMHOLD_COOP_LAN=1.
  const std::string lan = value("GLOAMHOLD_COOP_LAN");
  bool everywhere = lan == "1";
  if (lan.empty())
    everywhere = pn::makeAvahiPeerDiscovery(std::string(KezLiveMultipeerCoopManagerV1170::serviceType),
                                            *services.queue)
                     .ok();
  if (everywhere) services.sessionSettings.listenAddress = "0.0.0.0";
  if (const std::string port = value("GLOAMHOLD_COOP_PORT"); !port.empty()) {
    const auto parsed = pn::parsePeerAddressList("127.0.0.1:" + port);
    if (!parsed.empty()) services.sessionSettings.port = parsed.front().port;
  }
  std::string peers = value("GLOAMHOLD_COOP_PEERS");
  if (peers.empty()) peers = studio_settings::kCoopStaticPeers;
  platform::MainQueue* queue = services.queue;
  services.makeDiscovery = [queue, peers]() -> std::unique_ptr<pn::PeerDiscovery> {
    auto avahi =
        pn::makeAvahiPeerDiscovery(std::string(KezLiveMultipeerCoopManagerV1170::serviceType), *queue);
    if (avahi) return std::move(avahi.value());
    return pn::makeStaticPeerDiscovery(pn::parsePeerAddressList(peers), *queue);
  };
  services.voiceEngine = KezLive3DProximityVoiceEngineV1170::make();
  return services;
}

KezLiveMultipeerCoopManagerV1170& KezLiveMultipeerCoopManagerV1170::shared() {
  // Never destroyed: it lives for the whole process.
  static auto* const instance = new std::shared_ptr<KezLiveMultipeerCoopManagerV1170>(
      KezLiveMultipeerCoopManagerV1170::make(KezCoopManagerServices::standard()));
  return **instance;
}

std::shared_ptr<KezLiveMultipeerCoopManagerV1170> KezLiveMultipeerCoopManagerV1170::make(
    KezCoopManagerServices services) {
  // Built with new because the constructor is private and std::make_shared could not reach it.
  // Shared ownership is required: the lobby's callbacks use weak_from_this, which yields an empty
  // pointer for an object that no shared_ptr owns.
  return std::shared_ptr<KezLiveMultipeerCoopManagerV1170>(
      new KezLiveMultipeerCoopManagerV1170(std::move(services)));
}

KezLiveMultipeerCoopManagerV1170::KezLiveMultipeerCoopManagerV1170(KezCoopManagerServices services)
    : services_(std::move(services)),
      peerID_(pn::PeerID::make(localDisplayName(services_.hostName))),
      voiceEngine_(services_.voiceEngine) {
  GLOAM_VERIFY(services_.queue != nullptr, "the co-op manager needs the main queue");
  if (!services_.clock) services_.clock = &platform::systemClock();
  if (!voiceEngine_) voiceEngine_ = KezLive3DProximityVoiceEngineV1170::make();
  gameCenterPlayerName.set(services_.gameCenterPlayerName);
}

// The weak pointers held by the callbacks have already expired here, so a callback triggered by
// this shutdown cannot reach the half-destroyed manager.
KezLiveMultipeerCoopManagerV1170::~KezLiveMultipeerCoopManagerV1170() {
  if (discovery_) discovery_->stop();
  if (session_) session_->disconnect();
  voiceEngine_->stop();
}

std::string KezLiveMultipeerCoopManagerV1170::localDisplayName(std::string_view hostName) {
  const std::string name = hostName.empty() ? std::string("Vornhollow-Mac") : std::string(hostName);
  std::string out;
  std::size_t characters = 0;
  // Stops at whichever limit comes first. With the 63-byte limit, a name of 4-byte characters
  // keeps 15 of them (60 bytes), since a sixteenth would make 64.
  for (std::string_view cluster : platform::unicode::graphemeClusters(name)) {
    // Whole characters only: a name is never cut inside one.
    if (characters == kMaxDisplayCharacters || out.size() + cluster.size() > pn::kMaxDisplayNameBytes) break;
    out += cluster;
    ++characters;
  }
  return out;
}

float3 KezLiveMultipeerCoopManagerV1170::accentForPeer(std::string_view id) {
  static constexpr float3 kPalette[3] = {{0.18f, 0.92f, 1.0f}, {1.0f, 0.72f, 0.16f}, {0.32f, 1.0f, 0.56f}};
  const auto hash = static_cast<std::int64_t>(std::hash<std::string_view>{}(id));
  // The magnitude as unsigned, so the most negative value does not overflow.
  const std::uint64_t magnitude =
      hash < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(hash) : static_cast<std::uint64_t>(hash);
  // A hash of -7 has magnitude 7, and 7 % 3 = 1 picks the second colour. Two peers may share a
  // colour.
  return kPalette[magnitude % 3];
}

std::uint16_t KezLiveMultipeerCoopManagerV1170::sessionPort() const {
  return session_ ? session_->port() : 0;
}

void KezLiveMultipeerCoopManagerV1170::startCoopLobby(std::optional<std::string> code) {
  if (code && !code->empty()) roomCode = platform::unicode::uppercased(*code);
  stopCoopLobby();

  pn::PeerSessionSettings settings = services_.sessionSettings;
  if (settings.maxConnectedPeers == 0 || settings.maxConnectedPeers > kMaxConvoyPeers)
    settings.maxConnectedPeers = kMaxConvoyPeers;
  auto started = pn::PeerSession::start(peerID_, *services_.queue, settings);
  if (!started) {
    // Nobody can join a lobby that does not listen: say so rather than "Broadcasting".
    statusText = "Hosting Failed · Room " + *roomCode + " · " + started.error().message;
    return;
  }
  session_ = started.value();
  // Handlers check that their session is still the lobby's, so a closed one changes nothing.
  const std::weak_ptr<KezLiveMultipeerCoopManagerV1170> weak = weak_from_this();
  pn::PeerSession* current = session_.get();
  session_->setDiscoveryInfo({{"room", *roomCode}});
  session_->setStateHandler(
      [weak, current](const pn::PeerID&, pn::PeerConnectionState, const std::vector<pn::PeerID>& connected) {
        auto self = weak.lock();
        if (self && self->session_.get() == current) self->peersChanged(connected);
      });
  session_->setDataHandler([weak, current](const std::vector<std::uint8_t>& data, const pn::PeerID& from) {
    auto self = weak.lock();
    if (self && self->session_.get() == current) self->handleIncomingData(data, from);
  });
  session_->setInvitationHandler([weak, current](const pn::PeerID& from, std::function<void(bool)> reply) {
    auto self = weak.lock();
    if (self && self->session_.get() == current) {
      self->invitationArrived(from, std::move(reply));
    } else {
      reply(false);
    }
  });
  discovery_ = services_.makeDiscovery ? services_.makeDiscovery() : nullptr;
  if (discovery_) {
    // A discovery that fails leaves the lobby open for invitations from peers that find us.
    (void)discovery_->start(
        peerID_, pn::PeerAddress{settings.listenAddress, session_->port()}, {{"room", *roomCode}},
        [weak, current](const pn::FoundPeer& found) {
          auto self = weak.lock();
          if (self && self->session_.get() == current) self->peerFound(found);
        },
        [weak, current](const pn::PeerID& peer) {
          auto self = weak.lock();
          if (self && self->session_.get() == current) self->peerLost(peer);
        });
  }
  isSessionActive = true;
  statusText = "Broadcasting Room " + *roomCode + " · Searching Mac & iPad Squadmates…";

  platform::MainQueue* queue = services_.queue;
  voiceEngine_->setOnEncodedVoicePacket([weak, queue](std::vector<std::uint8_t> packet, float) {
    queue->post([weak, packet = std::move(packet)] {
      if (auto self = weak.lock()) self->sendVoicePacket(packet);
    });
  });
}

void KezLiveMultipeerCoopManagerV1170::stopCoopLobby() {
  if (discovery_) discovery_->stop();
  discovery_.reset();
  if (session_) session_->disconnect();
  session_.reset();
  foundRooms_.clear();
  foundPeers_.clear();
  connectedPeers_.clear();
  voiceEngine_->stop();
  isVoiceMicEnabled = false;
  isSessionActive = false;
  connectedPeerNames = {};
  remoteAvatars = {};
  statusText = std::string(kOfflineStatus);
}

bool KezLiveMultipeerCoopManagerV1170::inOwnRoom(const std::optional<std::string>& room) const {
  // A peer that publishes no room is in none, so it is neither invited nor let in.
  return room.has_value() && *room == *roomCode;
}

void KezLiveMultipeerCoopManagerV1170::peerFound(const pn::FoundPeer& found) {
  if (!session_) return;
  std::optional<std::string> room;
  if (found.info) {
    const auto it = found.info->find("room");
    if (it != found.info->end()) room = it->second;
  }
  foundRooms_[found.peer.uniqueID] = room;
  foundPeers_[found.peer.uniqueID] = found;
  if (!inOwnRoom(room)) return;
  invite(found);
}

void KezLiveMultipeerCoopManagerV1170::invite(const pn::FoundPeer& found) {
  const auto connected = session_->connectedPeers();
  if (std::find(connected.begin(), connected.end(), found.peer) != connected.end()) return;
  if (connected.size() <= kMaxInvitingPeers)
    session_->invite(found.peer, found.address, kInvitationTimeoutSec);
}

void KezLiveMultipeerCoopManagerV1170::peerLost(const pn::PeerID& peer) {
  foundRooms_.erase(peer.uniqueID);
  foundPeers_.erase(peer.uniqueID);
}

void KezLiveMultipeerCoopManagerV1170::invitationArrived(const pn::PeerID& from,
                                                         std::function<void(bool)> reply) {
  const auto it = foundRooms_.find(from.uniqueID);
  const bool room = session_ != nullptr && session_->connectedPeers().size() < kMaxConvoyPeers;
  reply(room && it != foundRooms_.end() && inOwnRoom(it->second));
}

void KezLiveMultipeerCoopManagerV1170::peersChanged(const std::vector<pn::PeerID>& connected) {
  // A link that dropped while its peer is still found in the room is formed again: discovery
  // reports a peer once, so nobody else would invite it.
  std::vector<pn::FoundPeer> dropped;
  for (const auto& entry : connectedPeers_) {
    // A plain name: clang 14 cannot capture a structured binding.
    const std::string& id = entry.first;
    const bool still = std::any_of(connected.begin(), connected.end(),
                                   [&](const pn::PeerID& p) { return p.uniqueID == id; });
    const auto found = foundPeers_.find(id);
    if (!still && found != foundPeers_.end() && inOwnRoom(foundRooms_[id])) dropped.push_back(found->second);
  }
  std::vector<std::string> names;
  connectedPeers_.clear();
  for (const pn::PeerID& peer : connected) {
    names.push_back(peer.displayName);
    connectedPeers_.emplace(peer.uniqueID, peer);
  }
  connectedPeerNames = names;
  // Avatars are keyed by the transport's id, so a peer that names itself like a bot is still
  // pruned when it leaves, and the bots stay.
  remoteAvatars.modify([&](std::vector<KezRemoteCoopAvatarV1170>& avatars) {
    std::erase_if(avatars, [&](const KezRemoteCoopAvatarV1170& avatar) {
      return !isBot(avatar) && connectedPeers_.count(avatar.id()) == 0;
    });
  });
  if (session_) {
    for (const pn::FoundPeer& found : dropped) invite(found);
  }
  if (!names.empty()) {
    statusText = "CONNECTED: " + joined(names) + " · 3D Proximity Active!";
  } else {
    statusText = "Broadcasting Room " + *roomCode + " · Waiting for Squadmates…";
  }
}

void KezLiveMultipeerCoopManagerV1170::setVoiceMicEnabled(bool on) {
  if (on) {
    if (!*isSessionActive) startCoopLobby(std::nullopt);
    if (!*isSessionActive) return;  // hosting failed, and the status says so
    const std::string peers = " (" + std::to_string(connectedPeerNames->size()) + " peers)";
    if (const auto started = voiceEngine_->startLiveCaptureAndPlayback(); !started) {
      // No audio output at all: the switch stays off and the status says why.
      isVoiceMicEnabled = false;
      statusText = "Voice Unavailable · Room " + *roomCode + " Active · Mic Muted";
      return;
    }
    isVoiceMicEnabled = true;
    // Never "LIVE" without a microphone, but peers are still heard.
    statusText = voiceEngine_->isCapturing()
                     ? "3D Proximity Voice LIVE · Room " + *roomCode + peers
                     : "Microphone Unavailable · Listening in Room " + *roomCode + peers;
  } else {
    isVoiceMicEnabled = false;
    voiceEngine_->stop();
    statusText = *isSessionActive ? "Room " + *roomCode + " Active · Mic Muted" : std::string("Offline");
  }
}

// Works without a lobby, since the bots exist only in the local avatar list. One bot present is
// enough to remove them all; otherwise both are added, a gunner in seat 1 and a hauler on foot
// (-1) with the core.
void KezLiveMultipeerCoopManagerV1170::toggleSoloConvoyBotPreview() {
  const bool anyBot = std::any_of(remoteAvatars->begin(), remoteAvatars->end(), isBot);
  remoteAvatars.modify([&](std::vector<KezRemoteCoopAvatarV1170>& avatars) {
    if (anyBot) {
      std::erase_if(avatars, isBot);
      return;
    }
    avatars.emplace_back("convoy_sim_gunner", "ELENA-M134", float3{3.4f, 0.0f, -28.0f}, 0.25f, false, 1,
                         false, 0.0f, float3{0.18f, 0.92f, 1.0f});
    avatars.emplace_back("convoy_sim_hauler", "MAYA-CORE", float3{-3.8f, 0.0f, -32.0f}, -0.18f, true, -1,
                         false, 0.0f, float3{1.0f, 0.72f, 0.16f});
  });
}

void KezLiveMultipeerCoopManagerV1170::sendVoicePacket(const std::vector<std::uint8_t>& packet) {
  if (!session_) return;
  // The recipients are read now and not when the packet was captured, because the lobby may have
  // closed or changed while the task waited in the queue.
  const auto connected = session_->connectedPeers();
  if (!connected.empty()) session_->send(packet, connected, pn::SendMode::unreliable);
}

void KezLiveMultipeerCoopManagerV1170::broadcastLocalState(float3 pos, float yaw, bool carryingCore,
                                                           bool insideMercy, std::int64_t warthogSeat) {
  // The pose is stored before the early returns, so incoming voice is placed correctly even when
  // nothing is sent.
  localPos_ = pos;
  // The listener's right-hand direction on the ground plane: yaw 0 gives (1, 0, 0) and a quarter
  // turn gives (0, 0, -1).
  localRight_ = float3{std::cos(yaw), 0.0f, -std::sin(yaw)};
  localInsideMercy_ = insideMercy;
  if (!*isSessionActive || !session_) return;
  const auto connected = session_->connectedPeers();
  if (connected.empty()) return;
  // The monotonic clock: a wall clock set back would otherwise silence the state for that long.
  const double now = services_.clock->monotonicSeconds();
  // After a send at 10.00 s, a call at 10.03 is skipped and one at 10.06 goes out. Calls without
  // peers return earlier and do not move the time, so they never delay the first state for a new
  // peer.
  if (lastStateBroadcastTime_ && now - *lastStateBroadcastTime_ < kStateIntervalSec) return;
  lastStateBroadcastTime_ = now;
  // Counts only states handed to the session, so throttled calls leave no gaps; being unsigned, it
  // wraps to zero.
  ++sendSeq_;
  const std::string callsign = gameCenterPlayerName->value_or(peerID_.displayName);
  // The voice level sent is a fixed 0.35 while the microphone is on, not a measurement.
  const KezCoopPlayerStatePacketV1170 packet(sendSeq_, pos, yaw, *isVoiceMicEnabled ? 0.35f : 0.0f,
                                             carryingCore, insideMercy, warthogSeat, callsign);
  const auto bytes = packet.encodeBinary();
  session_->send(bytes, connected, pn::SendMode::unreliable);
}

void KezLiveMultipeerCoopManagerV1170::handleIncomingData(std::span<const std::uint8_t> data,
                                                          const pn::PeerID& from) {
  // State and voice share one channel and are told apart by trying the state decoder first: a
  // message with the magic and at least 48 bytes is a state, and the rest goes on to the voice
  // path.
  if (const auto packet = KezCoopPlayerStatePacketV1170::decodeBinary(data)) {
    // A peer's NaN or infinity would poison the listener geometry and the avatar's placement.
    for (float v : {packet->posX, packet->posY, packet->posZ, packet->yaw, packet->voiceRMS}) {
      // One bad number rejects the whole packet before the avatar list is touched, so the peer
      // keeps its last good state. Returning also keeps the packet from being played as voice.
      if (!std::isfinite(v)) {
        ++refusedStates_;
        return;
      }
    }
    // The id and colour come from the transport's sender, since the packet carries no id; the
    // callsign is only a label and may repeat between peers.
    KezRemoteCoopAvatarV1170 avatar(from.uniqueID, packet->callsign16, packet->worldPos(), packet->yaw,
                                    packet->carryingCore(), packet->warthogSeat(), packet->insideMercy(),
                                    packet->voiceRMS, accentForPeer(from.uniqueID));
    remoteAvatars.modify([&](std::vector<KezRemoteCoopAvatarV1170>& avatars) {
      // Replacing the entry in place keeps one avatar per peer and its position in the list.
      // States apply in order of arrival; the sequence number is not consulted.
      const auto it = std::find_if(avatars.begin(), avatars.end(), [&](const KezRemoteCoopAvatarV1170& a) {
        return a.id() == from.uniqueID;
      });
      if (it != avatars.end()) {
        *it = std::move(avatar);
      } else {
        avatars.push_back(std::move(avatar));
      }
    });
    return;
  }
  if (data.size() < 12) return;
  // Used when voice arrives before the speaker's first state: a spot beside the listener. From (0,
  // 1.7, -14) it is (2.5, 1.7, -16.5).
  float3 speakerPos = localPos_ + float3{2.5f, 0.0f, -2.5f};
  bool speakerIndoors = false;
  for (const KezRemoteCoopAvatarV1170& avatar : *remoteAvatars) {
    if (avatar.id() == from.uniqueID) {
      speakerPos = avatar.worldPos;
      speakerIndoors = avatar.isIndoorsMercy;
      break;
    }
  }
  // Two walls count only when exactly one of speaker and listener is inside; with both inside or
  // both outside there are none. An unknown speaker counts as outside.
  const std::int64_t walls = speakerIndoors != localInsideMercy_ ? 2 : 0;
  voiceEngine_->ingestRemoteVoicePacket(data, localPos_, localRight_, speakerPos, walls);
}
