#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace platform {

// Reads little-endian values from a borrowed byte range. Every read is checked against the end in
// 64-bit arithmetic; a read that does not fit returns nothing and leaves the position unchanged.
// The bytes must outlive the reader and every span it returns.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint8_t> readU8();
  std::optional<std::uint16_t> readU16();
  std::optional<std::uint32_t> readU32();
  std::optional<std::uint64_t> readU64();
  std::optional<std::int32_t> readI32();
  std::optional<std::int64_t> readI64();
  std::optional<float> readF32();
  std::optional<double> readF64();

  // The next n bytes, without copying.
  std::optional<std::span<const std::uint8_t>> readBytes(std::uint64_t n);

  // Advances by n bytes; false (and no move) when fewer than n remain.
  bool skip(std::uint64_t n);
  // Moves to an absolute offset; the end itself is a valid offset.
  bool seek(std::uint64_t offset);

  std::uint64_t offset() const { return offset_; }
  std::uint64_t remaining() const { return size() - offset_; }
  std::uint64_t size() const { return static_cast<std::uint64_t>(bytes_.size()); }
  bool atEnd() const { return offset_ == size(); }

 private:
  template <class T>
  std::optional<T> readLittleEndian();

  std::span<const std::uint8_t> bytes_;
  std::uint64_t offset_ = 0;
};

}  // namespace platform
