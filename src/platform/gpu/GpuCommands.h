#pragma once

// The GPU seam, part two: render passes, encoders, command buffers and queues.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/gpu/GpuDevice.h"

namespace platform::gpu {

namespace detail {
struct SubmissionState;
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Passes and encoders

enum class LoadAction { dontCare, load, clear };
enum class StoreAction { dontCare, store };

struct RenderPassColorAttachment {
  const Texture* texture = nullptr;  // none: the slot is unused
  std::uint32_t level = 0;
  std::uint32_t slice = 0;
  LoadAction loadAction = LoadAction::dontCare;
  StoreAction storeAction = StoreAction::store;
  ClearColor clearColor;
};

struct RenderPassDepthAttachment {
  const Texture* texture = nullptr;
  std::uint32_t level = 0;
  std::uint32_t slice = 0;
  LoadAction loadAction = LoadAction::dontCare;
  StoreAction storeAction = StoreAction::store;
  double clearDepth = 1.0;
};

// Measures the GPU time of the render passes it is attached to with the driver's timer queries,
// from the pass's load actions to its end. On Mesa's software rasteriser that is the time its
// rasteriser threads spend on the pass; the vertex work done inside the draw calls is not in it.
// Made by Device::makePassTimer(); used on the device's owning thread.
class PassTimer {
 public:
  ~PassTimer();
  PassTimer(const PassTimer&) = delete;
  PassTimer& operator=(const PassTimer&) = delete;

  // The GPU time of the last pass it timed, once that pass has finished on the GPU; none before
  // then or when it has timed no pass. Never waits.
  std::optional<std::uint64_t> elapsedNanoseconds() const;

  const detail::DeviceCore* owner() const { return core_.get(); }

 private:
  friend class Device;
  friend class CommandBuffer;
  friend class RenderCommandEncoder;
  PassTimer(std::shared_ptr<detail::DeviceCore> core, unsigned name) : core_(std::move(core)), name_(name) {}

  std::shared_ptr<detail::DeviceCore> core_;
  unsigned name_;
  bool started_ = false;
};

// The textures and the timer are borrowed for the encoder's lifetime; commands already encoded keep
// working after a texture is released.
struct RenderPassDescriptor {
  std::array<RenderPassColorAttachment, kMaxColorAttachments> colorAttachments;
  RenderPassDepthAttachment depthAttachment;
  // Measures the pass's GPU time when set; a timer times one pass at a time.
  PassTimer* timer = nullptr;
};

enum class PrimitiveType { point, line, lineStrip, triangle, triangleStrip };
enum class IndexType { uint16, uint32 };
enum class CullMode { none, front, back };
enum class Winding { clockwise, counterClockwise };

struct Viewport {
  double originX = 0.0;
  double originY = 0.0;
  double width = 0.0;
  double height = 0.0;
  double znear = 0.0;
  double zfar = 1.0;
};

class CommandBuffer;

// Encodes one render pass. The viewport covers the first attachment; at the start the depth state
// is "always, no writes", culling is off and the depth bias is zero. Only one encoder of a device is
// open at a time; endEncoding() (or destruction) closes it.
class RenderCommandEncoder {
 public:
  ~RenderCommandEncoder();
  RenderCommandEncoder(const RenderCommandEncoder&) = delete;
  RenderCommandEncoder& operator=(const RenderCommandEncoder&) = delete;

  void setRenderPipelineState(const RenderPipelineState& pipeline);
  void setDepthStencilState(const DepthStencilState& state);
  void setCullMode(CullMode mode);
  void setFrontFacingWinding(Winding winding);
  // Constant bias in the depth format's resolvable units, slope scale, and the largest bias applied
  // (0 for no clamp).
  void setDepthBias(float depthBias, float slopeScale, float clamp);
  void setViewport(const Viewport& viewport);

  void setVertexBuffer(const Buffer* buffer, std::uint64_t offset, std::uint32_t index);
  void setFragmentBuffer(const Buffer* buffer, std::uint64_t offset, std::uint32_t index);
  // Small blocks of bytes (uniforms) copied at encode time; read as std140 uniform blocks.
  void setVertexBytes(const void* bytes, std::uint64_t length, std::uint32_t index);
  void setFragmentBytes(const void* bytes, std::uint64_t length, std::uint32_t index);
  void setVertexTexture(const Texture* texture, std::uint32_t index);
  void setFragmentTexture(const Texture* texture, std::uint32_t index);
  void setVertexSamplerState(const SamplerState* sampler, std::uint32_t index);
  void setFragmentSamplerState(const SamplerState* sampler, std::uint32_t index);

  void drawPrimitives(PrimitiveType type, std::uint32_t vertexStart, std::uint32_t vertexCount,
                      std::uint32_t instanceCount = 1, std::uint32_t baseInstance = 0);
  void drawIndexedPrimitives(PrimitiveType type, std::uint32_t indexCount, IndexType indexType,
                             const Buffer& indexBuffer, std::uint64_t indexBufferOffset,
                             std::uint32_t instanceCount = 1, std::int32_t baseVertex = 0,
                             std::uint32_t baseInstance = 0);

  void endEncoding();

 private:
  friend class CommandBuffer;
  RenderCommandEncoder(CommandBuffer& commandBuffer, unsigned framebuffer, RenderPassDescriptor desc);
  void setBufferAt(const Buffer* buffer, std::uint64_t offset, std::uint32_t binding);
  void setBytesAt(const void* bytes, std::uint64_t length, std::uint32_t binding);
  void prepareDraw(std::uint32_t baseInstance);

  CommandBuffer* commandBuffer_;
  unsigned framebuffer_;
  RenderPassDescriptor desc_;
  const RenderPipelineState* pipeline_ = nullptr;
  bool ended_ = false;
};

class ComputeCommandEncoder {
 public:
  ~ComputeCommandEncoder();
  ComputeCommandEncoder(const ComputeCommandEncoder&) = delete;
  ComputeCommandEncoder& operator=(const ComputeCommandEncoder&) = delete;

  void setComputePipelineState(const ComputePipelineState& pipeline);
  void setBuffer(const Buffer* buffer, std::uint64_t offset, std::uint32_t index);
  void setBytes(const void* bytes, std::uint64_t length, std::uint32_t index);
  // Binds the texture for sampling at GLOAM_TEXTURE(index) and, when it has shaderWrite usage, all
  // its slices of `mipLevel` for image access at GLOAM_IMAGE(index).
  void setTexture(const Texture* texture, std::uint32_t index, std::uint32_t mipLevel = 0);
  void setSamplerState(const SamplerState* sampler, std::uint32_t index);
  // Runs groups x threadsPerThreadgroup threads of the current pipeline.
  void dispatchThreadgroups(std::uint32_t groupsX, std::uint32_t groupsY, std::uint32_t groupsZ);
  // Makes everything written so far visible to later commands and to the CPU once complete.
  void endEncoding();

 private:
  friend class CommandBuffer;
  explicit ComputeCommandEncoder(CommandBuffer& commandBuffer) : commandBuffer_(&commandBuffer) {}
  CommandBuffer* commandBuffer_;
  const ComputePipelineState* pipeline_ = nullptr;
  bool ended_ = false;
};

struct Origin {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

class BlitCommandEncoder {
 public:
  ~BlitCommandEncoder();
  BlitCommandEncoder(const BlitCommandEncoder&) = delete;
  BlitCommandEncoder& operator=(const BlitCommandEncoder&) = delete;

  // Each returns false, copying nothing, when a range does not fit.
  bool copyBuffer(const Buffer& source, std::uint64_t sourceOffset, const Buffer& destination,
                  std::uint64_t destinationOffset, std::uint64_t size);
  bool copyTexture(const Texture& source, std::uint32_t sourceSlice, std::uint32_t sourceLevel,
                   Origin sourceOrigin, std::uint32_t width, std::uint32_t height, const Texture& destination,
                   std::uint32_t destinationSlice, std::uint32_t destinationLevel, Origin destinationOrigin);
  // Copies a region of a texture into a buffer, rows top first and `bytesPerRow` apart, without
  // waiting: the bytes are there once this command buffer has completed (a shared buffer's
  // contents() then shows them). False, copying nothing, when a range does not fit.
  bool copyTextureToBuffer(const Texture& source, std::uint32_t sourceSlice, std::uint32_t sourceLevel,
                           Origin sourceOrigin, std::uint32_t width, std::uint32_t height,
                           const Buffer& destination, std::uint64_t destinationOffset,
                           std::uint64_t bytesPerRow);
  // Fills levels 1 ... n-1 of every slice from level 0.
  bool generateMipmaps(const Texture& texture);
  void endEncoding();

 private:
  friend class CommandBuffer;
  explicit BlitCommandEncoder(CommandBuffer& commandBuffer) : commandBuffer_(&commandBuffer) {}
  CommandBuffer* commandBuffer_;
  bool ended_ = false;
};

// One image to render into and then present, made by a surface (the window surface lives in
// platform/gpuwindow); its texture is bgra8Unorm with render-target and shader-read usage.
class Drawable {
 public:
  virtual ~Drawable() = default;
  const std::shared_ptr<Texture>& texture() const { return texture_; }

 protected:
  explicit Drawable(std::shared_ptr<Texture> texture) : texture_(std::move(texture)) {}

 private:
  friend class CommandBuffer;
  // Shows the texture; run by the command buffer that presents the drawable, at its commit.
  virtual void present() = 0;

  std::shared_ptr<Texture> texture_;
};

enum class CommandBufferStatus { notCommitted, committed, completed };

class CommandBuffer {
 public:
  ~CommandBuffer();
  CommandBuffer(const CommandBuffer&) = delete;
  CommandBuffer& operator=(const CommandBuffer&) = delete;

  // No encoder when another encoder is still open, the buffer was committed, or the attachments
  // cannot form a render target (missing render-target usage, mismatched sizes, wrong formats).
  std::unique_ptr<RenderCommandEncoder> makeRenderCommandEncoder(const RenderPassDescriptor& pass);
  std::unique_ptr<ComputeCommandEncoder> makeComputeCommandEncoder();
  std::unique_ptr<BlitCommandEncoder> makeBlitCommandEncoder();

  // Shows the drawable's texture in its window when the buffer is committed.
  void present(const std::shared_ptr<Drawable>& drawable);
  // Runs on the owning thread once the GPU has finished this buffer's commands.
  void addCompletedHandler(std::function<void()> handler);
  void commit();
  // Blocks until the GPU has finished this buffer (committing it first if needed), then runs the
  // completion handlers of everything finished so far.
  void waitUntilCompleted();
  CommandBufferStatus status() const;

  Device& device() const { return *device_; }

 private:
  friend class CommandQueue;
  friend class RenderCommandEncoder;
  friend class ComputeCommandEncoder;
  friend class BlitCommandEncoder;
  explicit CommandBuffer(std::shared_ptr<Device> device);
  bool beginEncoder();
  void endEncoder();
  // Copies bytes into GPU-visible memory that lives as long as this buffer's commands.
  std::pair<unsigned, std::uint64_t> stageBytes(const void* bytes, std::uint64_t length);

  std::shared_ptr<Device> device_;
  std::shared_ptr<detail::SubmissionState> state_;
  std::shared_ptr<Drawable> drawable_;
  bool encoderOpen_ = false;
};

class CommandQueue {
 public:
  // No command buffer only when the queue's device has lost its context.
  std::unique_ptr<CommandBuffer> makeCommandBuffer();
  Device& device() const { return *device_; }

 private:
  friend class Device;
  explicit CommandQueue(std::shared_ptr<Device> device) : device_(std::move(device)) {}
  std::shared_ptr<Device> device_;
};

}  // namespace platform::gpu
