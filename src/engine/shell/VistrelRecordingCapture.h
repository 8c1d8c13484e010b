#pragma once

// Feeds the screen recorder with the window's composited frames (3D frame, HUD and creator overlay)
// without stalling the frame loop: each recorded frame is copied on the GPU into one of a few
// persistently mapped pixel buffers as part of the frame's own command buffer; once the GPU has
// finished, the encoder reads the frame straight from that buffer on its own thread and hands the
// buffer back. When every buffer is busy or the encoder has no room, the frame is not recorded.
// Main thread only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/Gpu.h"

class StudioScreenRecorder;

class VistrelRecordingCapture {
 public:
  static constexpr int kBufferCount = 4;

  VistrelRecordingCapture(std::shared_ptr<platform::gpu::Device> device,
                          std::shared_ptr<StudioScreenRecorder> recorder);
  // Waits (a few seconds at most) for the encoder to hand back the buffers it still reads.
  ~VistrelRecordingCapture();
  VistrelRecordingCapture(const VistrelRecordingCapture&) = delete;
  VistrelRecordingCapture& operator=(const VistrelRecordingCapture&) = delete;

  // Hands the recorder every frame whose copy has finished; call at the start of a frame, after
  // the device ran its completion handlers.
  void deliverFinished();
  // Records `frame` (the composited drawable) into `commands` when the recorder wants one now.
  void capture(platform::gpu::CommandBuffer& commands, const platform::gpu::Texture& frame, double nowSec);

 private:
  enum class SlotState : int { free, copying, copied, encoding };
  struct Slot {
    std::shared_ptr<platform::gpu::Buffer> buffer;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double captureSec = 0;
    std::uint64_t sequence = 0;
    // Written by the GPU's completion (main thread) and by the encoder's thread.
    std::shared_ptr<std::atomic<SlotState>> state = std::make_shared<std::atomic<SlotState>>(SlotState::free);
  };

  std::shared_ptr<platform::gpu::Device> device_;
  std::shared_ptr<StudioScreenRecorder> recorder_;
  std::vector<Slot> slots_;
  std::uint64_t nextSequence_ = 0;
};
