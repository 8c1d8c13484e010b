#pragma once

#include "platform/foundation/Images.h"

namespace platform::vision {

// The foundation's image containers; the camera captures straight into them.
using BgraImage = platform::BgraImage;
using GrayImage = platform::GrayImage;

}  // namespace platform::vision
