#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "assetio/archive/VHPakLoadDevice.h"
#include "platform/foundation/Result.h"

// What a pack reports about the archive it wrote: sizes, the read-back check and the timed load.
struct KezVHPakStreamReceiptV1085 {
  std::string archivePath;
  std::int64_t entryCount = 0;
  std::int64_t totalRawBytes = 0;
  // The whole archive file: magic, length, manifest and payload.
  std::int64_t totalCompressedBytes = 0;
  double compressionSavingsPct = 0;
  bool allSHA256Verified = false;
  // Bytes the timed load actually read; 0 when no load took place.
  std::int64_t mtlIOStreamBytes = 0;
  double mtlIOLatencyMs = 0;
  double mtlIOBandwidthMBps = 0;

  bool operator==(const KezVHPakStreamReceiptV1085&) const = default;
};

// JSON form under the field names, in the order above; decoding requires all nine keys.
nlohmann::ordered_json toJson(const KezVHPakStreamReceiptV1085& receipt);
platform::Result<KezVHPakStreamReceiptV1085> decodeVHPakStreamReceipt(const nlohmann::json& value);

// A pack's receipt from its totals and its timed load (nothing when no load took place). The
// saving is 1 - archiveBytes / totalRawBytes in percent (0 without raw bytes); the bandwidth is
// the streamed bytes in units of 2^20 per second of the read. Percentages and bandwidth are
// rounded to one decimal and the latency to two, halves away from zero.
KezVHPakStreamReceiptV1085 makeVHPakStreamReceipt(std::string archivePath, std::int64_t entryCount,
                                                  std::int64_t totalRawBytes, std::int64_t archiveBytes,
                                                  bool allSHA256Verified,
                                                  const std::optional<VHPakLoadMeasurement>& load);
