#pragma once

#include "platform/foundation/ThrownError.h"

// What the creator studio's writers throw, in their own domain ("VornhollowClipper",
// "CreatorCam"), with a code and a description. No caller tells it apart from other thrown errors.
using StudioError = platform::ThrownError;
