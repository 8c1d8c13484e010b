#pragma once

// The summary of one generated store-submission pack: its screenshots, its trailer as read back,
// and the overall verdict. Returned to the forge's caller; never written by the forge itself.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

struct VistrelSubmissionPackReceipt {
  std::int64_t screenshotsCount = 0;
  bool allOpaqueZeroAlpha = false;
  bool allPhotorealPassed = false;
  std::int64_t trailerWidth = 0;
  std::int64_t trailerHeight = 0;
  // Seconds, to 2 decimals.
  double trailerDurationSec = 0;
  // Nominal frame rate, to 1 decimal.
  double trailerFPS = 0;
  bool trailerHasAudio = false;
  std::int64_t trailerSizeBytes = 0;
  bool passed = false;

  friend bool operator==(const VistrelSubmissionPackReceipt&, const VistrelSubmissionPackReceipt&) = default;

  // The ten fields under their own names, in field order.
  nlohmann::ordered_json toJSON() const;
  // Every key is required.
  static platform::Result<VistrelSubmissionPackReceipt> fromJSON(const nlohmann::json& object);
};
