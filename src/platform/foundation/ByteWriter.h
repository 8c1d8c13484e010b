#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Appends little-endian values to a growing byte buffer.
class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::vector<std::uint8_t> initial) : bytes_(std::move(initial)) {}

  void writeU8(std::uint8_t value) { bytes_.push_back(value); }
  void writeU16(std::uint16_t value) { writeLittleEndian(value, 2); }
  void writeU32(std::uint32_t value) { writeLittleEndian(value, 4); }
  void writeU64(std::uint64_t value) { writeLittleEndian(value, 8); }
  void writeI32(std::int32_t value) { writeLittleEndian(static_cast<std::uint32_t>(value), 4); }
  void writeI64(std::int64_t value) { writeLittleEndian(static_cast<std::uint64_t>(value), 8); }
  void writeF32(float value);
  void writeF64(double value);
  void writeBytes(std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  // The text's bytes as they are (no terminator, no length).
  void writeBytes(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }

  // Overwrites four bytes at `offset` with `value`, for lengths known only after their payload.
  // The offset must lie within what was written.
  void patchU32(std::uint64_t offset, std::uint32_t value);

  std::uint64_t size() const { return static_cast<std::uint64_t>(bytes_.size()); }
  void reserve(std::size_t capacity) { bytes_.reserve(capacity); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // Hands the buffer over and leaves the writer empty.
  std::vector<std::uint8_t> take() { return std::exchange(bytes_, {}); }

 private:
  void writeLittleEndian(std::uint64_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace platform
