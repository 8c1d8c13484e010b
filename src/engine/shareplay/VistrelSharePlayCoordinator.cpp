#include "engine/shareplay/VistrelSharePlayCoordinator.h"

#include <cstdlib>

#include "engine/shareplay/VistrelSharePlaySettings.h"

namespace VistrelSharePlaySettings {

platform::net::GroupSessionSettings fromEnvironment() {
  platform::net::GroupSessionSettings s;
  s.activityIdentifier = std::string(VistrelSharePlayActivity::activityIdentifier);
  s.joinCode = kJoinCode;
  s.allowLan = kAllowLan;
  s.port = kPort;
  s.maxMessageBytes = kMaxPacketBytes;
  if (const char* code = std::getenv("GLOAMHOLD_SHAREPLAY_CODE"); code && *code) s.joinCode = code;
  if (const char* lan = std::getenv("GLOAMHOLD_SHAREPLAY_LAN")) s.allowLan = std::string(lan) == "1";
  if (const char* port = std::getenv("GLOAMHOLD_SHAREPLAY_PORT")) {
    const long value = std::strtol(port, nullptr, 10);
    if (value > 0 && value < 65536) s.port = static_cast<std::uint16_t>(value);
  }
  return s;
}

std::optional<std::pair<std::string, std::uint16_t>> peerFromEnvironment() {
  const char* peer = std::getenv("GLOAMHOLD_SHAREPLAY_PEER");
  if (!peer) return std::nullopt;
  const std::string text(peer);
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const long port = std::strtol(text.c_str() + colon + 1, nullptr, 10);
  if (port <= 0 || port >= 65536) return std::nullopt;
  return std::make_pair(text.substr(0, colon), static_cast<std::uint16_t>(port));
}

}  // namespace VistrelSharePlaySettings

VistrelSharePlayCoordinator::VistrelSharePlayCoordinator(platform::net::GroupSessionSettings settings)
    : service_(std::make_unique<platform::net::GroupSessionService>(std::move(settings))) {
  // The session stream: every session the service hands over is adopted while this object lives.
  std::weak_ptr<int> alive = alive_;
  service_->setSessionHandler([this, alive](std::shared_ptr<platform::net::GroupSession> session) {
    if (alive.lock()) configure(std::move(session));
  });
}

VistrelSharePlayCoordinator::~VistrelSharePlayCoordinator() {
  alive_.reset();
  if (groupSession_) {
    groupSession_->setStateHandler(nullptr);
    groupSession_->setMessageHandler(nullptr);
  }
}

void VistrelSharePlayCoordinator::publishActive(bool active) {
  if (isSharePlayActive_ == active) return;
  if (objectWillChange) objectWillChange();
  isSharePlayActive_ = active;
}

void VistrelSharePlayCoordinator::configure(std::shared_ptr<platform::net::GroupSession> session) {
  if (!session) return;
  const auto activity = VistrelSharePlayActivity::fromJSON(session->activity());
  if (!activity) {
    // A session whose activity does not decode cannot start a match: leave it.
    session->leave();
    return;
  }
  // Stop listening to the previous session, and leave it rather than only dropping it, so its
  // other participants see this one go.
  if (groupSession_) {
    auto previous = std::move(groupSession_);
    previous->setStateHandler(nullptr);
    previous->setMessageHandler(nullptr);
    if (previous != session) previous->leave();
  }
  groupSession_ = session;
  lastAppliedTurn_.reset();
  publishActive(true);

  std::weak_ptr<int> alive = alive_;
  std::weak_ptr<platform::net::GroupSession> weakSession = session;
  session->setStateHandler([this, alive, weakSession](platform::net::GroupSessionState state) {
    if (!alive.lock() || state != platform::net::GroupSessionState::invalidated) return;
    if (groupSession_ && groupSession_ == weakSession.lock()) {
      groupSession_.reset();
      publishActive(false);
    }
  });
  session->setMessageHandler([this, alive](std::string_view message) {
    if (alive.lock()) receive(message);
  });

  if (onPacketReceived) {
    onPacketReceived(
        VistrelSharePlayPacket::matchReset(activity.value().initialSeed, activity.value().modeIndex, 0));
  }
  session->join();
}

void VistrelSharePlayCoordinator::receive(std::string_view message) {
  auto packet = VistrelSharePlayPacket::decodeJSON(message);
  if (!packet) return;  // malformed packets are dropped
  if (const auto* action = packet.value().asGameAction()) {
    if (lastAppliedTurn_ && action->turnNumber <= *lastAppliedTurn_) return;
    lastAppliedTurn_ = action->turnNumber;
  }
  if (onPacketReceived) onPacketReceived(packet.value());
}

VistrelSharePlayCoordinator::ActivationAnswer VistrelSharePlayCoordinator::prepareForActivation() const {
  return service_->settings().activityIdentifier.empty() ? ActivationAnswer::activationDisabled
                                                         : ActivationAnswer::activationPreferred;
}

void VistrelSharePlayCoordinator::startSharePlay(const std::string& gameTitle, std::uint64_t seed,
                                                 std::int64_t modeIndex) {
  const VistrelSharePlayActivity activity{gameTitle, seed, modeIndex};
  std::optional<std::string> banner;
  switch (prepareForActivation()) {
    case ActivationAnswer::activationPreferred:
      banner = service_->activate(activity.toJSON()) ? kStatusLive : kStatusActivationFailed;
      break;
    case ActivationAnswer::activationDisabled:
      banner = kStatusDisabled;
      break;
    case ActivationAnswer::cancelled:
      return;
  }
  if (objectWillChange) objectWillChange();
  statusBanner_ = banner;
}

bool VistrelSharePlayCoordinator::joinSharePlay(const std::string& host, std::uint16_t port) {
  return service_->connect(host, port).ok();
}

void VistrelSharePlayCoordinator::sendPacket(const VistrelSharePlayPacket& packet) {
  if (!groupSession_ || !isSharePlayActive_) return;
  if (groupSession_->send(packet.encodedJSON())) ++sentPackets_;
}

void VistrelSharePlayCoordinator::poll(int timeoutMs, double nowSec) {
  if (autoJoin_ && !isSharePlayActive_ && !service_->isConnecting() &&
      nowSec - lastJoinAttemptSec_ >= VistrelSharePlaySettings::kRetrySec) {
    lastJoinAttemptSec_ = nowSec;
    joinSharePlay(autoJoin_->first, autoJoin_->second);
  }
  service_->poll(timeoutMs);
}
