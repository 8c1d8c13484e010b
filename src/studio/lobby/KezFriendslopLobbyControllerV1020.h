#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Published.h"
#include "platform/ui/View.h"
#include "studio/voice/KezSpatialProximityVoiceDSPV1020.h"

// A self-contained four-seat drop-in lobby: a room code, voice switches, a banner and four
// speakers (the local player and three simulated teammates) whose levels a caller animates. Nothing
// networks and nothing is stored. Main thread only; it takes no locks.
class KezFriendslopLobbyControllerV1020 {
 public:
  KezFriendslopLobbyControllerV1020(const std::string& prefix, const std::string& localName);

  platform::ChangeSignal objectWillChange;
  platform::Published<std::string> roomCode;
  platform::Published<bool> isProximityVoiceEnabled{true, &objectWillChange};
  platform::Published<bool> isMicLive{true, &objectWillChange};
  platform::Published<bool> pushToTalkEnabled{false, &objectWillChange};
  platform::Published<std::vector<KezProximityVoiceSpeakerV1020>> speakers;
  platform::Published<std::string> connectionBanner{"4P Drop-In Ready · Spatial Voice ON", &objectWillChange};

  void regenerateRoomCode(const std::string& prefix);
  void toggleMute(const std::string& speakerID);
  void pulseSimulatedChatter(float time);

  // The prefix, "-" and a uniform random number from 1000 to 9999.
  static std::string makeRoomCode(const std::string& prefix);
};

// The compact voice bar over one lobby: the room code, the proximity-voice button and one status
// dot per speaker. Redrawn by its host whenever the lobby notifies a change.
struct KezFriendslopVoiceBarV1020 {
  std::shared_ptr<KezFriendslopLobbyControllerV1020> lobby;

  explicit KezFriendslopVoiceBarV1020(std::shared_ptr<KezFriendslopLobbyControllerV1020> lobby)
      : lobby(std::move(lobby)) {}
  platform::ui::View body() const;
};
