#pragma once

// A group-session service of our own: one participant activates an activity and hosts its session
// on a TCP port; others connect, present the same activity identifier and the join code, receive
// the activity and adopt the session; joined participants exchange messages through it.
//
// Wire format (GroupSessionFrames.h): frames of one kind byte, a 32-bit big-endian payload length
// and the payload. The hello and session frames carry JSON objects; a message frame carries the
// sender's bytes as they are (the game sends its packets' JSON). Frames longer than the configured
// limit end the connection.
//
// A host stands up to its neighbours: a connection that does not finish its handshake in time is
// closed; when the handshake slots are full, what has arrived is read first and the longest-silent
// caller makes room, never one whose hello is arriving; wrong join codes are answered with a
// growing back-off per source address and overall, so a code cannot be found by trying; a
// participant that does not read what is sent to it is dropped once its queue is full. Joined
// links send keep-alives, and a participant (or host) that stays silent is dropped, so its seat
// comes free. Each poll hands on a bounded number of messages per link; the rest wait in the
// socket, so a flooding peer is slowed down rather than buffered.
//
// Threads: poll-driven. Every socket operation and every callback runs inside poll(), on the thread
// that calls it (the main thread in the application).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"
#include "platform/net/GroupSessionFrames.h"

namespace platform::net {

struct GroupSessionSettings {
  // Both sides must present the same identifier.
  std::string activityIdentifier;
  // A peer must present this code to be let in; compared in constant time.
  std::string joinCode;
  // The service listens on loopback only unless this is set; then it listens on every interface.
  bool allowLan = false;
  // 0 picks a free port.
  std::uint16_t port = 0;
  // The largest frame accepted from a peer.
  std::uint32_t maxMessageBytes = 64 * 1024;
  // The most peers one hosted session admits.
  int maxPeers = 7;
  // A connection that has not finished its handshake (hello, invitation, join) within this time
  // is closed, on either side.
  int handshakeTimeoutMs = 3000;
  // The most bytes waiting to be sent to one participant; a participant that does not read and
  // falls this far behind is dropped.
  std::uint64_t maxQueuedBytes = 256 * 1024;
  // A joined link with nothing else to send sends a keep-alive this often; one that has heard
  // nothing from the other side for silenceTimeoutMs is closed.
  int keepAliveMs = 1000;
  int silenceTimeoutMs = 5000;
  // The most messages one poll hands on from one link.
  int maxMessagesPerPoll = 16;
  // Wrong join codes: this many from one address (or overall, across addresses) are answered at
  // once; each further one locks that address (or every address) out for a time that doubles from
  // codeBackoffMs up to maxCodeBackoffMs. While locked out a hello is refused without its code
  // being compared.
  int freeCodeTries = 3;
  int overallFreeCodeTries = 20;
  int codeBackoffMs = 1000;
  int maxCodeBackoffMs = 60000;
  // The clock every timeout is measured on; absent: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

using frames::Refusal;

enum class GroupSessionState { waiting, joined, invalidated };

class GroupSessionService;

// One session of an activity, as each participant sees it. Held by std::shared_ptr.
class GroupSession {
 public:
  const nlohmann::json& activity() const { return activity_; }
  GroupSessionState state() const { return state_; }
  bool isHost() const { return isHost_; }

  // Starts taking part: messages flow in both directions once joined.
  void join();
  // Stops taking part and tells the others; a host's leaving ends the session for everyone.
  void leave();

  // Called on every state change.
  void setStateHandler(std::function<void(GroupSessionState)> handler) { onState_ = std::move(handler); }
  // Called with each message from another participant while joined.
  void setMessageHandler(std::function<void(std::string_view)> handler) { onMessage_ = std::move(handler); }
  // Called on the hosting participant each time another participant has joined.
  void setParticipantJoinedHandler(std::function<void()> handler) {
    onParticipantJoined_ = std::move(handler);
  }
  // Called on the hosting participant each time a joined participant has gone: it left, its link
  // broke or it fell silent.
  void setParticipantLeftHandler(std::function<void()> handler) { onParticipantLeft_ = std::move(handler); }
  // Sends to every other joined participant. False when this participant has not joined, the
  // session is over, the message is over the size limit or nobody could be sent to.
  bool send(std::string_view message);

 private:
  friend class GroupSessionService;
  GroupSession(GroupSessionService* service, nlohmann::json activity, bool isHost)
      : service_(service), activity_(std::move(activity)), isHost_(isHost) {}
  void setState(GroupSessionState state);

  GroupSessionService* service_;
  nlohmann::json activity_;
  bool isHost_;
  GroupSessionState state_ = GroupSessionState::waiting;
  std::function<void(GroupSessionState)> onState_;
  std::function<void(std::string_view)> onMessage_;
  std::function<void()> onParticipantJoined_;
  std::function<void()> onParticipantLeft_;
};

class GroupSessionService {
 public:
  explicit GroupSessionService(GroupSessionSettings settings);
  ~GroupSessionService();
  GroupSessionService(const GroupSessionService&) = delete;
  GroupSessionService& operator=(const GroupSessionService&) = delete;

  const GroupSessionSettings& settings() const { return settings_; }

  // Receives every session this participant may adopt: the one it activates and the ones it is let
  // into.
  void setSessionHandler(std::function<void(std::shared_ptr<GroupSession>)> handler) {
    onSession_ = std::move(handler);
  }

  // Hosts a new session of `activity` (its encoded fields) and hands it to the session handler on
  // the next poll. Returns the port listened on. A session already hosted is ended first.
  Result<std::uint16_t> activate(const nlohmann::json& activity);

  // Starts joining the session hosted at host:port. The outcome arrives through poll(): the session
  // handler on success; the refusal handler when the host refuses; nothing when it cannot be
  // reached.
  Result<void> connect(const std::string& host, std::uint16_t port);
  bool isConnecting() const;
  // Called on a joining participant when the host refuses it, with the host's reason.
  void setRefusalHandler(std::function<void(Refusal)> handler) { onRefused_ = std::move(handler); }

  // Join codes compared since the service started (refusals during a back-off compare none).
  std::uint64_t joinCodesCompared() const { return codesCompared_; }

  // Runs pending socket work and callbacks, waiting at most timeoutMs for something to happen.
  void poll(int timeoutMs);

  struct Connection;

 private:
  friend class GroupSession;
  void sendFrom(GroupSession& session, std::string_view message, bool& sentAny);
  void sessionJoined(GroupSession& session);
  void sessionLeft(GroupSession& session);
  void acceptPending();
  void handleFrame(Connection& c, std::uint8_t kind, std::string_view payload);
  // Queues a frame for the connection; over the queue limit the connection is marked for closing
  // instead (it is closed by poll, never inside a caller's send).
  bool queueFrame(Connection& c, std::uint8_t kind, std::string_view payload);
  void closeConnection(Connection& c);
  void closeStalledHandshakes();
  // Keep-alives for quiet joined links; closes links that have heard nothing for too long.
  void keepLinksAlive();
  int waitLimitMs(int timeoutMs) const;
  // Receives what has arrived on the connection and handles its whole frames, at most
  // maxMessagesPerPoll messages.
  void readFrom(Connection& c, bool readable);
  // The handshake that may make room for a new caller: the one silent longest that has received
  // nothing lately; none when every handshake is progressing.
  Connection* evictableHandshake();
  // Whether a hello with the right code from `address` may be checked now; counts the checks.
  bool codeCheckAllowed(const std::string& address);
  void recordWrongCode(const std::string& address);
  std::chrono::steady_clock::time_point now() const;

  GroupSessionSettings settings_;
  std::function<void(std::shared_ptr<GroupSession>)> onSession_;
  int listenFd_ = -1;
  std::shared_ptr<GroupSession> hosted_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<std::shared_ptr<GroupSession>> toDeliver_;
  std::function<void(Refusal)> onRefused_;
  std::vector<Refusal> refusals_;
  int participantsLeft_ = 0;

  struct Backoff {
    int wrongCodes = 0;
    std::chrono::steady_clock::time_point lockedUntil{};
    std::chrono::steady_clock::time_point lastWrong{};
  };
  std::map<std::string, Backoff> backoffByAddress_;
  Backoff overallBackoff_;
  std::uint64_t codesCompared_ = 0;
};

}  // namespace platform::net
