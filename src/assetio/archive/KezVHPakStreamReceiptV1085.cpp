/*
 * Builds the receipt of a pack from raw totals and an optional timed load, and converts receipts
 * to JSON and back. The derived figures, which are the saving and the bandwidth, are computed once
 * in makeVHPakStreamReceipt and stored already rounded. The JSON functions only carry them, so
 * decoding does not recompute them or compare them with the totals.
 */
#include "assetio/archive/KezVHPakStreamReceiptV1085.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

using platform::json::FieldReader;

namespace {

// Halves away from zero, as std::round does.
double roundTo(double value, int decimals) {
  // With one decimal, 37.46 is scaled to 374.6, rounded to 375 and divided back to 37.5.
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

}  // namespace

nlohmann::ordered_json toJson(const KezVHPakStreamReceiptV1085& receipt) {
  nlohmann::ordered_json out;
  out["archivePath"] = receipt.archivePath;
  out["entryCount"] = receipt.entryCount;
  out["totalRawBytes"] = receipt.totalRawBytes;
  out["totalCompressedBytes"] = receipt.totalCompressedBytes;
  out["compressionSavingsPct"] = receipt.compressionSavingsPct;
  out["allSHA256Verified"] = receipt.allSHA256Verified;
  out["mtlIOStreamBytes"] = receipt.mtlIOStreamBytes;
  out["mtlIOLatencyMs"] = receipt.mtlIOLatencyMs;
  out["mtlIOBandwidthMBps"] = receipt.mtlIOBandwidthMBps;
  return out;
}

platform::Result<KezVHPakStreamReceiptV1085> decodeVHPakStreamReceipt(const nlohmann::json& value) {
  namespace json = platform::json;
  KezVHPakStreamReceiptV1085 receipt;
  FieldReader fields(value);
  fields.read(json::requireString, "archivePath", receipt.archivePath);
  fields.read(json::requireInt64, "entryCount", receipt.entryCount);
  fields.read(json::requireInt64, "totalRawBytes", receipt.totalRawBytes);
  fields.read(json::requireInt64, "totalCompressedBytes", receipt.totalCompressedBytes);
  fields.read(json::requireDouble, "compressionSavingsPct", receipt.compressionSavingsPct);
  fields.read(json::requireBool, "allSHA256Verified", receipt.allSHA256Verified);
  fields.read(json::requireInt64, "mtlIOStreamBytes", receipt.mtlIOStreamBytes);
  fields.read(json::requireDouble, "mtlIOLatencyMs", receipt.mtlIOLatencyMs);
  fields.read(json::requireDouble, "mtlIOBandwidthMBps", receipt.mtlIOBandwidthMBps);
  return fields.finish(std::move(receipt));
}

KezVHPakStreamReceiptV1085 makeVHPakStreamReceipt(std::string archivePath, std::int64_t entryCount,
                                                  std::int64_t totalRawBytes, std::int64_t archiveBytes,
                                                  bool allSHA256Verified,
                                                  const std::optional<VHPakLoadMeasurement>& load) {
  KezVHPakStreamReceiptV1085 receipt;
  receipt.archivePath = std::move(archivePath);
  receipt.entryCount = entryCount;
  receipt.totalRawBytes = totalRawBytes;
  receipt.totalCompressedBytes = archiveBytes;
  // Keeps the division away from a zero total; the saving then stays at its initial 0.
  if (totalRawBytes >= 1) {
    // An archive of 600 bytes from 1000 raw bytes gives 0.6 and a saving of 40.0. The header and
    // manifest count as archive bytes, so small inputs can give a negative saving: 1100 bytes from
    // 1000 give -10.0.
    const double ratio = static_cast<double>(archiveBytes) / static_cast<double>(totalRawBytes);
    receipt.compressionSavingsPct = roundTo((1.0 - ratio) * 100.0, 1);
  }
  receipt.allSHA256Verified = allSHA256Verified;
  // Without a load every load field stays 0: a receipt never reports bytes nobody read.
  if (load) {
    // The floor of 0.01 ms rules out a division by zero. It lies below the 0.02 ms minimum of
    // timeVHPakLoad, so it matters only for measurements made in some other way.
    const double seconds = std::max(load->latencyMs / 1000.0, 0.00001);
    const double mebibytes = static_cast<double>(load->streamedBytes) / 1048576.0;
    receipt.mtlIOStreamBytes = static_cast<std::int64_t>(load->streamedBytes);
    // Only the reported latency is rounded; the bandwidth uses the unrounded time. 52428800 bytes
    // in 25 ms are 50 units of 2^20 in 0.025 s, giving 2000.0. A load whose read failed has 0
    // streamed bytes, so it shows a latency but a bandwidth of 0.
    receipt.mtlIOLatencyMs = roundTo(load->latencyMs, 2);
    receipt.mtlIOBandwidthMBps = roundTo(mebibytes / seconds, 1);
  }
  return receipt;
}
