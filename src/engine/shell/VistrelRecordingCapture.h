#pragma once

// Feeds the screen recorder with the window's composited frames (3D frame, HUD and creator overlay)
// without stalling the frame loop: each recorded frame is copied on the GPU into one of a few
// pixel buffers as part of the frame's own command buffer, and handed to the recorder at the start
// of a later frame, once the GPU has finished with it. When every buffer is still in flight or the
// encoder is busy, the frame is simply not recorded. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/Gpu.h"

class StudioScreenRecorder;

class VistrelRecordingCapture {
 public:
  static constexpr int kBufferCount = 3;

  VistrelRecordingCapture(std::shared_ptr<platform::gpu::Device> device,
                          std::shared_ptr<StudioScreenRecorder> recorder);

  // Hands the recorder every frame whose copy has finished; call at the start of a frame, after
  // the device ran its completion handlers.
  void deliverFinished();
  // Records `frame` (the composited drawable) into `commands` when the recorder wants one now.
  void capture(platform::gpu::CommandBuffer& commands, const platform::gpu::Texture& frame, double nowSec);

 private:
  struct Slot {
    std::shared_ptr<platform::gpu::Buffer> buffer;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double captureSec = 0;
    std::uint64_t sequence = 0;
    bool inFlight = false;
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
  };

  std::shared_ptr<platform::gpu::Device> device_;
  std::shared_ptr<StudioScreenRecorder> recorder_;
  std::vector<Slot> slots_;
  std::uint64_t nextSequence_ = 0;
};
