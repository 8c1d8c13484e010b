#include "engine/shareplay/VistrelSharePlayCoordinator.h"

#include <cstdlib>

#include "engine/shareplay/VistrelSharePlaySettings.h"

namespace VistrelSharePlaySettings {

namespace {

const std::string* find(const platform::Environment& environment, const char* name) {
  const auto it = environment.find(name);
  return it == environment.end() ? nullptr : &it->second;
}

}  // namespace

platform::net::GroupSessionSettings fromEnvironment(const platform::Environment& environment,
                                                    std::string* notice) {
  platform::net::GroupSessionSettings s;
  s.activityIdentifier = std::string(VistrelSharePlayActivity::activityIdentifier);
  s.joinCode = kJoinCode;
  s.allowLan = kAllowLan;
  s.port = kPort;
  s.maxMessageBytes = kMaxPacketBytes;
  s.maxQueuedBytes = kMaxQueuedBytes;
  s.handshakeTimeoutMs = kHandshakeTimeoutMs;
  s.silenceTimeoutMs = kSilenceTimeoutMs;
  s.maxMessagesPerPoll = kMaxPacketsPerFrame;
  if (const auto* code = find(environment, "GLOAMHOLD_SHAREPLAY_CODE"); code && !code->empty())
    s.joinCode = *code;
  if (const auto* lan = find(environment, "GLOAMHOLD_SHAREPLAY_LAN")) s.allowLan = *lan == "1";
  if (s.allowLan && s.joinCode == kJoinCode) {
    // The built-in code is in every copy of the game: on the LAN it would admit anyone.
    s.allowLan = false;
    if (notice) *notice = kLanNeedsOwnCode;
  }
  if (const auto* port = find(environment, "GLOAMHOLD_SHAREPLAY_PORT")) {
    const long value = std::strtol(port->c_str(), nullptr, 10);
    if (value > 0 && value < 65536) s.port = static_cast<std::uint16_t>(value);
  }
  return s;
}

std::optional<std::pair<std::string, std::uint16_t>> peerFromEnvironment(
    const platform::Environment& environment) {
  const auto* peer = find(environment, "GLOAMHOLD_SHAREPLAY_PEER");
  if (!peer) return std::nullopt;
  const std::string& text = *peer;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const long port = std::strtol(text.c_str() + colon + 1, nullptr, 10);
  if (port <= 0 || port >= 65536) return std::nullopt;
  return std::make_pair(text.substr(0, colon), static_cast<std::uint16_t>(port));
}

}  // namespace VistrelSharePlaySettings

namespace {

platform::net::GroupSessionSettings withTwoSeats(platform::net::GroupSessionSettings settings) {
  // The match has two seats: the host's and one peer's.
  settings.maxPeers = 1;
  return settings;
}

}  // namespace

VistrelSharePlayCoordinator::VistrelSharePlayCoordinator(platform::net::GroupSessionSettings settings)
    : service_(std::make_unique<platform::net::GroupSessionService>(withTwoSeats(std::move(settings)))) {
  // The session stream: every session the service hands over is adopted while this object lives.
  std::weak_ptr<int> alive = alive_;
  service_->setSessionHandler([this, alive](std::shared_ptr<platform::net::GroupSession> session) {
    if (alive.lock()) configure(std::move(session));
  });
  service_->setRefusalHandler([this, alive](platform::net::Refusal reason) {
    if (!alive.lock()) return;
    using platform::net::Refusal;
    if (reason == Refusal::later) {
      // The host is slowing join attempts down or about to free the seat: trying again is right.
      announce(kNoticeJoinLater);
      return;
    }
    // A full table or a wrong code stays that way: retrying would only knock on the door.
    autoJoin_.reset();
    announce(reason == Refusal::full ? kNoticeTableFull : kNoticeJoinRefused);
  });
}

VistrelSharePlayCoordinator::~VistrelSharePlayCoordinator() {
  alive_.reset();
  if (groupSession_) {
    groupSession_->setStateHandler(nullptr);
    groupSession_->setMessageHandler(nullptr);
    groupSession_->setParticipantJoinedHandler(nullptr);
    groupSession_->setParticipantLeftHandler(nullptr);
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
    previous->setParticipantJoinedHandler(nullptr);
    previous->setParticipantLeftHandler(nullptr);
    if (previous != session) previous->leave();
  }
  groupSession_ = session;
  activity_ = activity.value();
  lastAppliedTurn_.reset();
  publishActive(true);

  std::weak_ptr<int> alive = alive_;
  std::weak_ptr<platform::net::GroupSession> weakSession = session;
  session->setStateHandler([this, alive, weakSession](platform::net::GroupSessionState state) {
    if (!alive.lock() || state != platform::net::GroupSessionState::invalidated) return;
    if (groupSession_ && groupSession_ == weakSession.lock()) {
      const bool wasGuest = !groupSession_->isHost();
      groupSession_.reset();
      publishActive(false);
      if (wasGuest) announce(kNoticeHostLeft);
    }
  });
  session->setParticipantLeftHandler([this, alive, weakSession] {
    if (alive.lock() && groupSession_ && groupSession_ == weakSession.lock()) announce(kNoticeGuestLeft);
  });
  session->setMessageHandler([this, alive](std::string_view message) {
    if (alive.lock()) receive(message);
  });
  // A peer that joins the hosted session, for the first time or again after a restart, starts
  // from the activity's match; the host starts it afresh too, so both play the same match, and
  // the peer's turn numbers count from the start again.
  session->setParticipantJoinedHandler([this, alive, weakSession, activity = activity.value()] {
    if (!alive.lock() || !groupSession_ || groupSession_ != weakSession.lock()) return;
    lastAppliedTurn_.reset();
    announce(kNoticeGuestJoined);
    applyActivityMatch(activity);
  });

  applyActivityMatch(activity.value());
  session->join();
}

void VistrelSharePlayCoordinator::applyActivityMatch(const VistrelSharePlayActivity& activity) {
  if (onPacketReceived)
    onPacketReceived(VistrelSharePlayPacket::matchReset(activity.initialSeed, activity.modeIndex, 0));
}

void VistrelSharePlayCoordinator::announce(std::string text) {
  if (objectWillChange) objectWillChange();
  notice_ = Notice{text, nowSec_, notice_ ? notice_->serial + 1 : 1};
  statusBanner_ = std::move(text);
}

void VistrelSharePlayCoordinator::restartSplitMatch() {
  if (!isSharePlayActive_ || !groupSession_ || !activity_) return;
  announce(kNoticeOutOfSync);
  // The partner restarts from the same match reset; were both to notice the split at once, each
  // applies the other's identical reset and they still meet.
  const auto reset = VistrelSharePlayPacket::matchReset(activity_->initialSeed, activity_->modeIndex, 0);
  applyActivityMatch(*activity_);
  sendPacket(reset);
}

void VistrelSharePlayCoordinator::receive(std::string_view message) {
  auto packet = VistrelSharePlayPacket::decodeJSON(message);
  if (!packet || !onPacketReceived) return;  // malformed packets are dropped
  const auto* action = packet.value().asGameAction();
  if (action && lastAppliedTurn_ && action->turnNumber <= *lastAppliedTurn_) return;
  // The partner restarts the session's own match only when it found the two matches split.
  if (activity_ &&
      packet.value() == VistrelSharePlayPacket::matchReset(activity_->initialSeed, activity_->modeIndex, 0))
    announce(kNoticeOutOfSync);
  // A turn counts as seen only once the world has applied it: a refused one must not hide the
  // peer's later actions.
  const bool applied = onPacketReceived(packet.value());
  if (action && applied) lastAppliedTurn_ = action->turnNumber;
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
  nowSec_ = nowSec;
  if (autoJoin_ && !isSharePlayActive_ && !service_->isConnecting() &&
      nowSec - lastJoinAttemptSec_ >= VistrelSharePlaySettings::kRetrySec) {
    lastJoinAttemptSec_ = nowSec;
    joinSharePlay(autoJoin_->first, autoJoin_->second);
  }
  service_->poll(timeoutMs);
}
