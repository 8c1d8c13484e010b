#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "platform/compression/LzfseFormat.h"

namespace platform::lzfse::detail {

// Reads a payload written LSB-first from its top bit downwards. The reader keeps up to 63 bits
// in a register and tops it up with whole bytes taken from lower addresses.
//
// The word loads reach up to 8 bytes below the current byte, so at least 8 readable bytes must
// precede `begin` (the block header always does). Bytes below `begin` never enter the value:
// once the payload is used up the reader shifts in zeros and counts them, so `underflowed()`
// tells whether bits below the payload's start were consumed.
class BackwardBitReader {
 public:
  // `finalBits` (-7..0) is minus the number of unused top bits in the last byte. Returns false
  // when those bits are not zero or the field does not fit the payload.
  bool init(const std::uint8_t* begin, const std::uint8_t* end, int finalBits) {
    begin_ = begin;
    ptr_ = end;
    accum_ = 0;
    nbits_ = 0;
    zeroBits_ = 0;
    if (finalBits < -7 || finalBits > 0) return false;
    if (begin == end) return finalBits == 0;
    if ((end[-1] >> (8 + finalBits)) != 0) return false;
    refill();
    nbits_ -= static_cast<unsigned>(-finalBits);
    refill();
    return true;
  }

  // Afterwards at least 56 bits can be read.
  void refill() {
    const unsigned bytes = (63 - nbits_) >> 3;
    const std::size_t available = static_cast<std::size_t>(ptr_ - begin_);
    if (bytes == 0) return;
    if (available >= bytes) [[likely]] {
      const std::uint64_t word = loadU64(ptr_ - 8);
      ptr_ -= bytes;
      accum_ = (accum_ << (8 * bytes)) | (word >> (64 - 8 * bytes));
      nbits_ += 8 * bytes;
      return;
    }
    std::uint64_t fresh = 0;
    if (available > 0) fresh = loadU64(ptr_ - 8) >> (64 - 8 * available);
    const unsigned zeros = bytes - static_cast<unsigned>(available);
    accum_ = (accum_ << (8 * bytes)) | (fresh << (8 * zeros));
    zeroBits_ += 8 * zeros;
    nbits_ += 8 * bytes;
    ptr_ = begin_;
  }

  // Reads `count` bits (count <= 56 after a refill; 0 reads nothing and gives 0).
  std::uint32_t read(unsigned count) {
    assert(count <= nbits_);
    nbits_ -= count;
    return static_cast<std::uint32_t>((accum_ >> nbits_) & lowBits(count));
  }

  bool underflowed() const { return zeroBits_ > nbits_; }

 private:
  const std::uint8_t* begin_ = nullptr;
  const std::uint8_t* ptr_ = nullptr;
  std::uint64_t accum_ = 0;
  unsigned nbits_ = 0;
  std::uint64_t zeroBits_ = 0;
};

// Writes values LSB-first into a buffer with at least 8 bytes of slack past the last byte that
// will be written. Call flush() whenever up to 56 bits may have been written since the last one.
class ForwardBitWriter {
 public:
  explicit ForwardBitWriter(std::uint8_t* dst) : begin_(dst), dst_(dst) {}

  // `value` must fit in `count` bits.
  void write(std::uint64_t value, unsigned count) {
    assert(nbits_ + count <= 64);
    assert(count == 64 || (value >> count) == 0);
    accum_ |= value << nbits_;
    nbits_ += count;
  }

  void flush() {
    storeU64(dst_, accum_);
    const unsigned bytes = nbits_ >> 3;
    dst_ += bytes;
    accum_ = bytes == 0 ? accum_ : accum_ >> (8 * bytes);
    nbits_ &= 7;
  }

  struct Finished {
    std::size_t bytes;
    int finalBits;  // minus the zero bits padding the last byte
  };
  Finished finish() {
    flush();
    int finalBits = 0;
    if (nbits_ > 0) {
      finalBits = static_cast<int>(nbits_) - 8;
      ++dst_;
    }
    accum_ = 0;
    nbits_ = 0;
    return {static_cast<std::size_t>(dst_ - begin_), finalBits};
  }

 private:
  std::uint8_t* begin_;
  std::uint8_t* dst_;
  std::uint64_t accum_ = 0;
  unsigned nbits_ = 0;
};

}  // namespace platform::lzfse::detail
