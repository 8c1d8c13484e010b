#pragma once

#include <cstdint>

namespace platform::gpu {

// IEEE 754 binary16 conversions for rgba16Float texels. Rounds to nearest, ties to even; values
// beyond the half range become infinities and NaN stays NaN.
std::uint16_t halfFromFloat(float value);
float floatFromHalf(std::uint16_t bits);

}  // namespace platform::gpu
