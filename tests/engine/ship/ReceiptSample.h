#pragma once

#include "engine/ship/VistrelSubmissionPackReceipt.h"

namespace shiptest {

// The receipt of a pack that meets the store's bar: eight good screenshots and a 15-second
// 1920 x 1080 trailer at 60 fps with sound.
inline VistrelSubmissionPackReceipt passingReceipt() {
  VistrelSubmissionPackReceipt r;
  r.screenshotsCount = 8;
  r.allOpaqueZeroAlpha = true;
  r.allPhotorealPassed = true;
  r.trailerWidth = 1920;
  r.trailerHeight = 1080;
  r.trailerDurationSec = 15.0;
  r.trailerFPS = 60.0;
  r.trailerHasAudio = true;
  r.trailerSizeBytes = 4'000'000;
  r.passed = true;
  return r;
}

}  // namespace shiptest
