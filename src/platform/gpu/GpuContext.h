#pragma once

// For context backends outside this module (the window surface): how a GL context becomes a device
// and what a window needs from that device. Callers of the seam never include it.

#include <cstdint>
#include <memory>

#include "platform/gpu/GpuDevice.h"

namespace platform::gpu::detail {

// A GL 4.5 core context that a backend owns and can make current on the owning thread.
class GlContext {
 public:
  virtual ~GlContext() = default;
  virtual bool makeCurrent() = 0;
  virtual void releaseCurrent() = 0;
};

// Builds a device around a backend's context (already current); nothing when the context is unfit.
std::shared_ptr<Device> makeDevice(std::unique_ptr<GlContext> context);

// Makes the device's context current on the calling thread, which must be the owning thread.
void makeCurrent(const Device& device);

// Copies a render-target texture of the device into the current context's default framebuffer of
// the given size, flipped to GL's bottom-up window rows and scaled where the sizes differ. False
// when the texture cannot be read as a framebuffer.
bool blitToDefaultFramebuffer(const Device& device, const Texture& texture, std::uint32_t windowWidth,
                              std::uint32_t windowHeight);

}  // namespace platform::gpu::detail
