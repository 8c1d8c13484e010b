/*
 * Supplies the process-wide leaderboard service as one function-local static, built on first call,
 * that reports no signed-in player and ignores scores.
 */
#include "platform/gameservices/LeaderboardService.h"

namespace platform {
namespace {

class SignedOutLeaderboardService final : public LeaderboardService {
 public:
  bool isLocalPlayerAuthenticated() const override { return false; }
  void submitScore(std::int64_t, std::uint64_t, const std::vector<std::string>&) override {}
};

}  // namespace

LeaderboardService& defaultLeaderboardService() {
  static SignedOutLeaderboardService service;
  return service;
}

}  // namespace platform
