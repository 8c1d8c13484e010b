#pragma once

#include "platform/foundation/Color.h"

namespace platform::canvas {

using Color = platform::Color;

}  // namespace platform::canvas
