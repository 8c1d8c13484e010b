#pragma once

// The SharePlay side of a window: starts an activity when the player asks, adopts every session the
// service hands over, delivers the peer's packets to the session host and sends the host's packets
// to the other participant. Main thread only; the owner calls poll() from its frame loop.
//
// A session carries the match's two seats: the host and one peer. A third caller is refused, so
// nobody else can speak into the match.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/VistrelSharePlayActivity.h"
#include "engine/core/VistrelSharePlayPacket.h"
#include "platform/net/GroupSession.h"

class VistrelSharePlayCoordinator {
 public:
  static constexpr const char* kStatusLive = "SharePlay Table Live!";
  static constexpr const char* kStatusActivationFailed = "Start a FaceTime call first to invite Player 2.";
  static constexpr const char* kStatusDisabled =
      "Start a FaceTime call to play via SharePlay, or play Pass & Play here!";
  // Shown on the screens of a session's machines when something happens to the session.
  static constexpr const char* kNoticeOutOfSync =
      "SharePlay Out of Sync \u2014 Match Restarted on Both Tables!";
  static constexpr const char* kNoticeGuestJoined = "Player 2 Joined \u2014 Match Restarted!";
  static constexpr const char* kNoticeGuestLeft = "Player 2 Left the Table.";
  static constexpr const char* kNoticeHostLeft = "Player 1 Left the Table.";
  static constexpr const char* kNoticeTableFull =
      "SharePlay Table Full \u2014 Player 1 and Player 2 Are Already Playing.";
  static constexpr const char* kNoticeJoinRefused =
      "SharePlay Join Refused \u2014 Check the Join Code (GLOAMHOLD_SHAREPLAY_CODE).";
  static constexpr const char* kNoticeJoinLater = "SharePlay Table Busy \u2014 Retrying in a Moment...";
  // How long a notice stays on the HUD.
  static constexpr double kNoticeSec = 6.0;

  // The service's answer when asked to prepare an activity.
  enum class ActivationAnswer { activationPreferred, activationDisabled, cancelled };

  explicit VistrelSharePlayCoordinator(platform::net::GroupSessionSettings settings);
  ~VistrelSharePlayCoordinator();
  VistrelSharePlayCoordinator(const VistrelSharePlayCoordinator&) = delete;
  VistrelSharePlayCoordinator& operator=(const VistrelSharePlayCoordinator&) = delete;

  // Published state.
  bool isSharePlayActive() const { return isSharePlayActive_; }
  const std::optional<std::string>& statusBanner() const { return statusBanner_; }
  // Called before a published value changes.
  std::function<void()> objectWillChange;

  // Set by the session host: receives every packet from the peer and the local match reset, and
  // answers whether the world applied it.
  std::function<bool(const VistrelSharePlayPacket&)> onPacketReceived;

  const std::shared_ptr<platform::net::GroupSession>& groupSession() const { return groupSession_; }
  // This machine hosts the active session (it plays the first player's seats; a guest the
  // second's).
  bool isSessionHost() const { return isSharePlayActive_ && groupSession_ && groupSession_->isHost(); }

  // The latest thing that happened to the session, for the screen, with the time (of the clock
  // poll() is given) it happened; absent before anything did.
  struct Notice {
    std::string text;
    double atSec = 0;
    // Counts the notices given, so a new one is told from the last even with the same text.
    std::uint64_t serial = 0;
  };
  const std::optional<Notice>& notice() const { return notice_; }

  // The two machines' matches have split: both restart the session's match, as a (re)join does,
  // and both screens say so.
  void restartSplitMatch();

  // Adopts a session (called by the service's session stream).
  void configure(std::shared_ptr<platform::net::GroupSession> session);

  // Hosts an activity for the current match and reports through statusBanner. The session itself
  // arrives through the session stream at the next poll.
  void startSharePlay(const std::string& gameTitle, std::uint64_t seed, std::int64_t modeIndex);
  // The answer prepareForActivation gives; activation is disabled when the service may not host.
  ActivationAnswer prepareForActivation() const;

  // Starts joining a session hosted at host:port.
  bool joinSharePlay(const std::string& host, std::uint16_t port);
  // While no session is active, joining the configured peer is retried every few seconds, until
  // the host refuses for good (a full table or a wrong code).
  void setAutoJoin(std::optional<std::pair<std::string, std::uint16_t>> peer) { autoJoin_ = std::move(peer); }
  bool isAutoJoining() const { return autoJoin_.has_value(); }

  // Sends one packet to all participants while a session is active; otherwise does nothing.
  void sendPacket(const VistrelSharePlayPacket& packet);
  // Counts packets handed to the messenger (for the host's bookkeeping and tests).
  std::uint64_t sentPacketCount() const { return sentPackets_; }

  // Runs the session service: arriving sessions, packets and state changes, on this thread.
  void poll(int timeoutMs, double nowSec = 0);

  platform::net::GroupSessionService& service() { return *service_; }

 private:
  void publishActive(bool active);
  void receive(std::string_view message);
  // Starts the session's match afresh: the activity's seed and mode in realm 0.
  void applyActivityMatch(const VistrelSharePlayActivity& activity);
  // Shows `text` on the HUD (and in the mode sheet's status line).
  void announce(std::string text);

  std::unique_ptr<platform::net::GroupSessionService> service_;
  bool isSharePlayActive_ = false;
  std::optional<std::string> statusBanner_;
  std::shared_ptr<platform::net::GroupSession> groupSession_;
  std::optional<VistrelSharePlayActivity> activity_;
  std::optional<Notice> notice_;
  double nowSec_ = 0;
  // The highest turn number applied from the peer since it joined: its turn numbers only grow while
  // it stays, so a game action at or below it is a replay and is dropped. A new session or a
  // (re)joining peer starts afresh, since a restarted program counts from 1 again.
  std::optional<std::int64_t> lastAppliedTurn_;
  std::uint64_t sentPackets_ = 0;
  std::optional<std::pair<std::string, std::uint16_t>> autoJoin_;
  double lastJoinAttemptSec_ = -1e9;
  // Handlers given to sessions hold this weakly, so a late callback finds no coordinator.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
