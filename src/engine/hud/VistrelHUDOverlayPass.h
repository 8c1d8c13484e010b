#pragma once

// The engine's HUD overlay pass: draws the painted HUD image over a finished 3D frame on the GPU,
// one full-target triangle sampling the HUD texture, blended as premultiplied alpha (what Cairo
// paints). The window loop runs it after the renderer, before the frame is presented.
//
// Threads: the device's owning thread (the main thread).

#include <memory>

#include "platform/canvas/Bitmap.h"
#include "platform/gpu/Gpu.h"

class VistrelHUDOverlayPass {
 public:
  // Where nothing is drawn behind the HUD (no renderer): the renderer's own clear colour.
  static constexpr platform::gpu::ClearColor kEmptyStageColor{0.05, 0.08, 0.10, 1.0};

  // The pass's program, pipeline and sampler on `device`; when one cannot be made (said on stderr)
  // the pass draws nothing but still clears where asked.
  explicit VistrelHUDOverlayPass(std::shared_ptr<platform::gpu::Device> device);

  bool isReady() const { return pipeline_ && sampler_; }

  // Replaces the HUD image; an empty image keeps the one before.
  void upload(const platform::canvas::Bitmap& image);

  // Encodes the HUD over `target` (bgra8Unorm) into `commandBuffer`, clearing the target to the
  // empty-stage colour first when nothing was drawn there.
  void encode(platform::gpu::CommandBuffer& commandBuffer, const platform::gpu::Texture& target,
              bool clearFirst) const;

 private:
  std::shared_ptr<platform::gpu::Device> device_;
  std::shared_ptr<platform::gpu::RenderPipelineState> pipeline_;
  std::shared_ptr<platform::gpu::SamplerState> sampler_;
  std::shared_ptr<platform::gpu::Texture> texture_;
};
