#pragma once

// Private to the OpenGL backend: the state one device keeps beside its GL context.

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Verify.h"
#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuContext.h"

namespace platform::gpu::detail {

// Binding ranges per stage. GL binding points belong to the context, not to a stage, so the vertex
// and fragment stages get disjoint ranges for the same slot numbers.
constexpr std::uint32_t kSlotsPerStage = 16;
constexpr std::uint32_t kFragmentBufferBase = 16;
constexpr std::uint32_t kVertexTextureBase = 16;

// A piece of persistently mapped uniform memory that command buffers stage bytes into.
struct BytesChunk {
  GLuint buffer = 0;
  std::uint8_t* mapped = nullptr;
  std::uint64_t size = 0;
  std::uint64_t used = 0;
};

struct SubmissionState {
  CommandBufferStatus status = CommandBufferStatus::notCommitted;
  GLsync fence = nullptr;
  bool encodedAnything = false;
  std::vector<BytesChunk> chunks;
  std::vector<std::function<void()>> handlers;
};

// Attachments of a cached framebuffer: texture name, level and slice for four colour slots and depth.
using FramebufferKey = std::array<std::uint64_t, kMaxColorAttachments + 1>;

struct DeviceCore {
  explicit DeviceCore(std::unique_ptr<GlContext> context);
  ~DeviceCore();

  // Sets up the context's fixed state and reads its limits; false when it is not GL 4.5 core.
  bool initialize();

  // Makes this device's context current on the calling thread, which must be the owning thread.
  void makeCurrent();

  BytesChunk takeChunk(std::uint64_t minimumSize);
  void giveBackChunks(std::vector<BytesChunk>& chunks);

  // Completes, in commit order, every submission whose fence has signalled, running its handlers.
  std::size_t retireSignalled();
  // Waits until `target` (or everything, when null) has completed, retiring as it goes.
  void retireThrough(const SubmissionState* target);
  void submit(const std::shared_ptr<SubmissionState>& state);

  GLuint framebufferFor(const FramebufferKey& key, const RenderPassDescriptor& pass);
  void forgetTexture(GLuint texture);

  std::unique_ptr<GlContext> context;
  std::thread::id owner;
  DeviceInfo info;
  GLuint vertexArray = 0;
  GLint uniformAlignment = 256;
  GLint storageAlignment = 16;
  GLint maxComputeGroupCount[3] = {65535, 65535, 65535};
  GLint maxComputeGroupSize[3] = {128, 128, 64};
  GLint maxComputeInvocations = 128;
  bool hasAnisotropy = false;
  bool hasPolygonOffsetClamp = false;
  float maxAnisotropy = 1.0f;
  bool encoderOpen = false;

  std::deque<std::shared_ptr<SubmissionState>> inFlight;
  std::vector<BytesChunk> freeChunks;
  std::map<FramebufferKey, GLuint> framebuffers;
};

// The GL object names and device state behind the seam's objects, which callers never see.
struct GlAccess {
  static GLuint name(const Buffer& buffer) { return buffer.name_; }
  static GLuint name(const Texture& texture) { return texture.name_; }
  static GLuint name(const SamplerState& sampler) { return sampler.name_; }
  static DeviceCore& core(const Device& device) { return *device.core_; }
};

inline GLuint glNameOf(const Buffer& buffer) { return GlAccess::name(buffer); }
inline GLuint glNameOf(const Texture& texture) { return GlAccess::name(texture); }
// 0, GL's "no object", for an unset slot.
inline GLuint glNameOf(const Texture* texture) { return texture != nullptr ? GlAccess::name(*texture) : 0; }
inline GLuint glNameOf(const SamplerState* sampler) {
  return sampler != nullptr ? GlAccess::name(*sampler) : 0;
}
inline DeviceCore& coreOf(const Device& device) { return GlAccess::core(device); }

// Sized internal format, transfer format and transfer type of a pixel format.
struct GlFormat {
  GLenum internalFormat;
  GLenum transferFormat;
  GLenum transferType;
};
GlFormat glFormatOf(PixelFormat format);
GLenum glCompareOf(CompareFunction function);

// Packs one attachment into a framebuffer key entry; 0 stands for no attachment.
inline std::uint64_t framebufferKeyEntry(GLuint texture, std::uint32_t level, std::uint32_t slice) {
  return (static_cast<std::uint64_t>(texture) << 32) | (static_cast<std::uint64_t>(level & 0xffu) << 24) |
         (slice & 0xffffffu);
}

}  // namespace platform::gpu::detail
