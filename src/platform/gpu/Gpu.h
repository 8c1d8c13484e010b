#pragma once

// The whole headless GPU seam: devices and resources (GpuDevice.h) and command encoding
// (GpuCommands.h). The window surface is a separate target, platform/gpuwindow.

#include "platform/gpu/GpuCommands.h"  // IWYU pragma: export
#include "platform/gpu/GpuDevice.h"    // IWYU pragma: export
