#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Local player identity and leaderboard score submission. Submission is fire and forget:
// the service reports nothing back and never throws.
class LeaderboardService {
 public:
  virtual ~LeaderboardService() = default;
  virtual bool isLocalPlayerAuthenticated() const = 0;
  virtual void submitScore(std::int64_t score, std::uint64_t context,
                           const std::vector<std::string>& leaderboardIDs) = 0;
};

// The process's service. This platform has no game-services account to sign in to, so the
// local player is never authenticated and submissions are dropped.
LeaderboardService& defaultLeaderboardService();

}  // namespace platform
