#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "assetio/archive/ArchiveSettings.h"

// The device a pack streams its fresh archive through for the timed load. Until the engine's GPU
// layer can load file ranges into its own buffers, the load reads the archive's byte range into a
// buffer in host memory; like a GPU device, this one refuses buffers above a length limit.
struct VHPakLoadDevice {
  std::uint64_t maxBufferBytes = ArchiveSettings::kMaxLoadBufferBytes;
};

// One timed read of a file's bytes.
struct VHPakLoadMeasurement {
  // The bytes asked for when the read delivered all of them, else 0.
  std::uint64_t streamedBytes = 0;
  // Wall time of the read alone, at least 0.02 ms.
  double latencyMs = 0;
};

// Reads `byteCount` bytes from the start of `path` into a fresh buffer of max(byteCount, 4096)
// bytes and times the read; the buffer is released afterwards. Nothing when no load could be made:
// the file does not open or the device cannot make the buffer. Blocks the calling thread.
std::optional<VHPakLoadMeasurement> timeVHPakLoad(const VHPakLoadDevice& device,
                                                  const std::filesystem::path& path, std::uint64_t byteCount);
