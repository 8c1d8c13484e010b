/*
 * Answers frame and verdict questions from the constant tables of the plan, without any state of
 * its own.
 */
#include "engine/ship/VistrelSubmissionPlan.h"

namespace VistrelSubmissionMediaForge {

std::size_t trailerActForFrame(int frame) {
  std::size_t act = 0;
  for (std::size_t i = 0; i < kTrailerActs.size(); ++i) {
    // The last act that has started wins, which relies on ascending first frames: 224 gives act 0,
    // 225 and 300 give act 1, and frames past the end stay in act 3.
    if (frame >= kTrailerActs[i].firstFrame) act = i;
  }
  return act;
}

std::optional<int> trailerSlotStagedAt(int frame) {
  for (const TrailerAct& act : kTrailerActs) {
    if (act.firstFrame == frame) return act.slot;
  }
  return std::nullopt;
}

bool meetsStoreBar(const VistrelSubmissionPackReceipt& r) {
  return r.screenshotsCount == static_cast<std::int64_t>(kScreenshotPlan.size()) && r.allPhotorealPassed &&
         r.allOpaqueZeroAlpha && r.trailerWidth == kTrailerWidth && r.trailerHeight == kTrailerHeight &&
         r.trailerDurationSec >= 14.5 && r.trailerFPS >= 58 && r.trailerSizeBytes > 1'200'000 &&
         r.trailerHasAudio;
}

}  // namespace VistrelSubmissionMediaForge
