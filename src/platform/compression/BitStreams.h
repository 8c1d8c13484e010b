#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/compression/LzfseFormat.h"
#include "platform/foundation/Verify.h"

namespace platform::lzfse::detail {

// Reads a payload written LSB-first from its top bit downwards. The reader holds the 8 payload
// bytes that end at `pos_` in one word and moves that window down whole bytes at a time, so a
// refill is one load. It never reads outside the payload: near the start the window is filled
// from the bytes that exist and zeros below them, and `underflowed()` tells whether any of those
// zeros were consumed as data.
class BackwardBitReader {
 public:
  // `finalBits` (-7..0) is minus the number of unused top bits in the last byte. Returns false
  // when those bits are not zero or the field does not fit the payload.
  bool init(const std::uint8_t* begin, const std::uint8_t* end, int finalBits) {
    begin_ = begin;
    pos_ = end - begin;
    if (finalBits < -7 || finalBits > 0) return false;
    if (pos_ == 0 && finalBits != 0) return false;
    top_ = static_cast<unsigned>(64 + finalBits);
    load();
    return top_ == 64 || (accum_ >> top_) == 0;
  }

  // Afterwards at least 57 bits can be read.
  void refill() {
    const unsigned bytes = (64 - top_) >> 3;
    pos_ -= bytes;
    top_ += 8 * bytes;
    load();
  }

  // Reads `count` bits (count <= 57 after a refill; 0 reads nothing and gives 0).
  std::uint32_t read(unsigned count) {
    GLOAM_VERIFY(count <= top_, "a read of more bits than were refilled");
    top_ -= count;
    // With nothing read since a refill to 64 bits the shift would be 64; the mask then gives 0.
    return static_cast<std::uint32_t>((accum_ >> (top_ & 63)) & lowBits(count));
  }

  bool underflowed() const { return 8 * (pos_ - 8) + static_cast<std::ptrdiff_t>(top_) < 0; }

 private:
  void load() {
    if (pos_ >= 8) [[likely]] {
      accum_ = loadU64(begin_ + pos_ - 8);
      return;
    }
    accum_ = 0;
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(pos_ - 8, 0); i < pos_; ++i) {
      accum_ |= std::uint64_t{begin_[i]} << (8 * (i - (pos_ - 8)));
    }
  }

  const std::uint8_t* begin_ = nullptr;
  std::ptrdiff_t pos_ = 0;  // byte offset just past the window; goes negative once zeros come in
  std::uint64_t accum_ = 0;
  unsigned top_ = 0;  // bits of the window not yet read
};

// Writes values LSB-first into a buffer with at least 8 bytes of slack past the last byte that
// will be written. Call flush() whenever up to 56 bits may have been written since the last one.
class ForwardBitWriter {
 public:
  explicit ForwardBitWriter(std::uint8_t* dst) : begin_(dst), dst_(dst) {}

  // `value` must fit in `count` bits.
  void write(std::uint64_t value, unsigned count) {
    GLOAM_VERIFY(nbits_ + count <= 64, "a write past 64 pending bits without a flush");
    GLOAM_VERIFY(count == 64 || (value >> count) == 0, "a value wider than its bit count");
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
