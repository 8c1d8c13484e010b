#include "assetio/archive/VHPakLoadDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <new>

#include <unistd.h>

#include "platform/foundation/Files.h"

namespace {

constexpr std::uint64_t kMinimumBufferBytes = 4096;
constexpr double kMinimumLatencyMs = 0.02;

// Closes the file handle on every way out.
class FileHandle {
 public:
  // Only a regular file is opened: a FIFO in the archive's place must not block the open.
  explicit FileHandle(const std::filesystem::path& path) {
    auto opened = platform::openRegularFileForReading(path);
    fd_ = opened ? opened.value() : -1;
  }
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool valid() const { return fd_ >= 0; }

  // Reads exactly `size` bytes from offset 0; false on an error or an early end of file.
  bool readFromStart(std::uint8_t* destination, std::uint64_t size) const {
    std::uint64_t done = 0;
    while (done < size) {
      const std::uint64_t chunk = std::min<std::uint64_t>(size - done, std::uint64_t{1} << 30);
      const ssize_t got = ::pread(fd_, destination + done, chunk, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_ = -1;
};

}  // namespace

std::optional<VHPakLoadMeasurement> timeVHPakLoad(const VHPakLoadDevice& device,
                                                  const std::filesystem::path& path,
                                                  std::uint64_t byteCount) {
  const FileHandle file(path);
  if (!file.valid()) return std::nullopt;

  const std::uint64_t bufferBytes = std::max(byteCount, kMinimumBufferBytes);
  if (bufferBytes > device.maxBufferBytes || bufferBytes > std::numeric_limits<std::size_t>::max()) {
    return std::nullopt;
  }
  // Left uninitialised: the read itself is the only pass over the buffer.
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bufferBytes]);
  if (!buffer) return std::nullopt;

  const auto t0 = std::chrono::steady_clock::now();
  const bool complete = file.readFromStart(buffer.get(), byteCount);
  const auto t1 = std::chrono::steady_clock::now();

  VHPakLoadMeasurement measurement;
  measurement.streamedBytes = complete ? byteCount : 0;
  const double elapsedMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
  measurement.latencyMs = std::max(elapsedMs, kMinimumLatencyMs);
  return measurement;
}
