#pragma once

// The GPU seam, part one: devices, resources, programs and pipelines. Command encoding is in
// GpuCommands.h, the window surface in platform/gpuwindow.
//
// Conventions fixed here for every caller:
// - Clip space depth runs from 0 (near) to 1 (far), clip y = +1 is the top row of a render target,
//   and texture row 0 (the first row in memory, texture coordinate v = 0) is the top row. Read-back
//   therefore returns rows top first, and fragment coordinates have their origin at the top left.
// - 8-bit colour formats are never sRGB-encoded; HDR targets use rgba16Float.
// - Triangles wound counter-clockwise in clip space (y up) are front-facing unless the encoder says
//   otherwise.
//
// Threading contract: a device and every object made from it belong to the thread that created the
// device (its owning thread). All calls, including the destruction of the last reference to any
// object, must happen on that thread; a call from another thread is a broken contract and aborts.
// Several devices may live on one thread; each call makes its own device current. Commands execute
// in the order they are encoded; commit() marks the end of a command buffer, adds a fence and starts
// execution. Completion handlers never run on another thread: they run on the owning thread inside
// Device::processCompletedWork(), CommandBuffer::waitUntilCompleted() or a later commit() that
// finds earlier work finished, in commit order.
//
// Failure: every make* operation yields no object (a null pointer or an empty optional) when the
// device cannot make it; nothing throws. Where a caller may want to know why (a shader that does not
// compile), an optional log receives the driver's message.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::gpu {

namespace detail {
struct DeviceCore;
struct GlAccess;
}  // namespace detail

class CommandQueue;
class Device;
class PassTimer;
class Texture;

// ---------------------------------------------------------------------------------------------
// Formats and small value types

enum class PixelFormat {
  r8Unorm,
  rgba8Unorm,
  bgra8Unorm,  // stored as RGBA; uploads and read-backs see bytes in B, G, R, A order
  r32Float,
  rgba16Float,  // CPU-side texels are four IEEE half floats (see Half.h)
  rgba32Float,
  depth32Float,
};

// Bytes of one texel as the CPU reads or writes it.
std::uint32_t bytesPerPixel(PixelFormat format);
bool isDepthFormat(PixelFormat format);

enum class StorageMode {
  shared,      // CPU-visible: a buffer's contents() may be written and read directly
  gpuPrivate,  // GPU only: written through copies, read through Buffer::read or a blit
};

enum class TextureType { texture2D, texture2DArray };

enum class TextureUsage : std::uint32_t {
  none = 0,
  shaderRead = 1,
  shaderWrite = 2,
  renderTarget = 4,
};
constexpr TextureUsage operator|(TextureUsage a, TextureUsage b) {
  return static_cast<TextureUsage>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool hasUsage(TextureUsage set, TextureUsage bit) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(bit)) != 0;
}

struct TextureDescriptor {
  TextureType type = TextureType::texture2D;
  PixelFormat format = PixelFormat::rgba8Unorm;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t arrayLength = 1;    // slices of a 2-D array; 1 for a plain 2-D texture
  std::uint32_t mipLevelCount = 1;  // 1 ... the full chain (fullMipChainLength)
  TextureUsage usage = TextureUsage::shaderRead;
  StorageMode storageMode = StorageMode::gpuPrivate;
};

// Levels of a full mip chain down to 1 x 1 (10 for 512 x 512).
std::uint32_t fullMipChainLength(std::uint32_t width, std::uint32_t height);

// A rectangle of texels, origin at the top left.
struct Region {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ClearColor {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;
};

enum class CompareFunction { never, less, equal, lessEqual, greater, notEqual, greaterEqual, always };

// ---------------------------------------------------------------------------------------------
// Resources

class Buffer {
 public:
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  std::uint64_t length() const { return length_; }
  StorageMode storageMode() const { return storage_; }

  // The CPU view of a shared buffer (empty for a private one). Writes are seen by commands encoded
  // afterwards; reading what the GPU wrote needs the writing command buffer to have completed.
  std::span<std::uint8_t> contents() const { return {mapped_, mapped_ ? length_ : 0}; }

  // Copies bytes in or out at an offset; false when the range does not fit. Works for both storage
  // modes; read() waits for earlier commands that write the buffer.
  bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const;

  // Loads `length` bytes of a file, from `fileOffset`, into the buffer at `bufferOffset`. Returns
  // the number of bytes loaded, or no value when the file cannot be read or the ranges do not fit.
  std::optional<std::uint64_t> loadFromFile(const std::string& path, std::uint64_t fileOffset,
                                            std::uint64_t length, std::uint64_t bufferOffset);

  const detail::DeviceCore* owner() const { return core_.get(); }

 private:
  friend class Device;
  friend struct detail::GlAccess;
  Buffer(std::shared_ptr<detail::DeviceCore> core, unsigned name, std::uint64_t length, StorageMode storage,
         std::uint8_t* mapped);

  std::shared_ptr<detail::DeviceCore> core_;
  unsigned name_;
  std::uint64_t length_;
  StorageMode storage_;
  std::uint8_t* mapped_;
};

class Texture {
 public:
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  const TextureDescriptor& descriptor() const { return desc_; }
  TextureType type() const { return desc_.type; }
  PixelFormat pixelFormat() const { return desc_.format; }
  std::uint32_t width() const { return desc_.width; }
  std::uint32_t height() const { return desc_.height; }
  std::uint32_t arrayLength() const { return desc_.arrayLength; }
  std::uint32_t mipLevelCount() const { return desc_.mipLevelCount; }
  std::uint32_t widthAtLevel(std::uint32_t level) const;
  std::uint32_t heightAtLevel(std::uint32_t level) const;

  // Writes a region of one mip level of one slice from `bytes`, rows top first, `bytesPerRow` apart
  // (a whole number of texels, at least the region's width). False when the region, level, slice or
  // byte count does not fit.
  bool replaceRegion(const Region& region, std::uint32_t mipLevel, std::uint32_t slice,
                     std::span<const std::uint8_t> bytes, std::uint64_t bytesPerRow);

  // Reads a region back into `out` with the same layout rules; waits for earlier commands that write
  // the texture.
  bool getBytes(std::span<std::uint8_t> out, std::uint64_t bytesPerRow, const Region& region,
                std::uint32_t mipLevel, std::uint32_t slice) const;

  const detail::DeviceCore* owner() const { return core_.get(); }

 private:
  friend class Device;
  friend struct detail::GlAccess;
  Texture(std::shared_ptr<detail::DeviceCore> core, unsigned name, const TextureDescriptor& desc);

  bool checkTransfer(const Region& region, std::uint32_t mipLevel, std::uint32_t slice,
                     std::uint64_t byteCount, std::uint64_t bytesPerRow) const;

  std::shared_ptr<detail::DeviceCore> core_;
  unsigned name_;
  TextureDescriptor desc_;
};

enum class SamplerMinMagFilter { nearest, linear };
enum class SamplerMipFilter { notMipmapped, nearest, linear };
enum class SamplerAddressMode { clampToEdge, repeat, mirrorRepeat };

struct SamplerDescriptor {
  SamplerMinMagFilter minFilter = SamplerMinMagFilter::nearest;
  SamplerMinMagFilter magFilter = SamplerMinMagFilter::nearest;
  SamplerMipFilter mipFilter = SamplerMipFilter::notMipmapped;
  std::uint32_t maxAnisotropy = 1;
  SamplerAddressMode sAddressMode = SamplerAddressMode::clampToEdge;
  SamplerAddressMode tAddressMode = SamplerAddressMode::clampToEdge;
  SamplerAddressMode rAddressMode = SamplerAddressMode::clampToEdge;
  // Set for depth comparison sampling (a sampler2DShadow in the shader).
  std::optional<CompareFunction> compareFunction;
};

class SamplerState {
 public:
  ~SamplerState();
  SamplerState(const SamplerState&) = delete;
  SamplerState& operator=(const SamplerState&) = delete;
  const detail::DeviceCore* owner() const { return core_.get(); }

 private:
  friend class Device;
  friend struct detail::GlAccess;
  SamplerState(std::shared_ptr<detail::DeviceCore> core, unsigned name)
      : core_(std::move(core)), name_(name) {}
  std::shared_ptr<detail::DeviceCore> core_;
  unsigned name_;
};

struct DepthStencilDescriptor {
  CompareFunction depthCompareFunction = CompareFunction::always;
  bool depthWriteEnabled = false;
};

class DepthStencilState {
 public:
  const DepthStencilDescriptor& descriptor() const { return desc_; }

 private:
  friend class Device;
  explicit DepthStencilState(const DepthStencilDescriptor& desc) : desc_(desc) {}
  DepthStencilDescriptor desc_;
};

// ---------------------------------------------------------------------------------------------
// Programs
//
// A library is one GLSL 4.50 source text without a #version line and without main(). It is compiled
// once for each stage whose macro it names (GLOAM_VERTEX, GLOAM_FRAGMENT, GLOAM_COMPUTE), with that
// macro defined, so code for one stage sits inside #ifdef blocks of its macro and shared functions
// and records stay outside. Entry points are parameterless void functions; a pipeline names them and the
// layer adds the main() that calls them. Macros defined for the source:
//   GLOAM_BUFFER(n)    binding of buffer slot n of the current stage (storage blocks for buffers set
//                      with set*Buffer, std140 uniform blocks for bytes set with set*Bytes)
//   GLOAM_TEXTURE(n)   binding of texture slot n of the current stage (sampled with the sampler state
//                      set for the same slot)
//   GLOAM_IMAGE(n)     image unit of texture slot n in a compute stage (for imageStore/imageLoad)
//   GLOAM_VARYING      `out` in the vertex stage, `in` in the fragment stage (give locations)
//   GLOAM_VERTEX_INDEX, GLOAM_INSTANCE_INDEX   vertex number and instance number; the instance number
//                      includes the draw's base instance
// Vertex data is read from buffers by vertex number; there are no vertex descriptors.

class Library;

// A named entry point of a library.
struct Function {
  std::shared_ptr<const Library> library;
  std::string name;
};

class Library : public std::enable_shared_from_this<Library> {
 public:
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The entry point of that name, or nothing when the source defines no `void name()`.
  std::optional<Function> makeFunction(std::string_view name) const;

  const std::string& source() const { return source_; }
  const detail::DeviceCore* owner() const { return core_.get(); }

 private:
  friend class Device;
  Library(std::shared_ptr<detail::DeviceCore> core, std::string source, std::array<unsigned, 3> stageShaders);

  std::shared_ptr<detail::DeviceCore> core_;
  std::string source_;
  // Compiled shader objects of the vertex, fragment and compute stages.
  std::array<unsigned, 3> stageShaders_;
  // Linked single-stage programs by stage, entry point and threadgroup size, shared by pipelines.
  mutable std::map<std::string, unsigned> programs_;
};

enum class BlendFactor {
  zero,
  one,
  sourceColor,
  oneMinusSourceColor,
  sourceAlpha,
  oneMinusSourceAlpha,
  destinationColor,
  oneMinusDestinationColor,
  destinationAlpha,
  oneMinusDestinationAlpha,
};
enum class BlendOperation { add, subtract, reverseSubtract, min, max };

constexpr std::size_t kMaxColorAttachments = 4;

struct ColorAttachmentFormat {
  std::optional<PixelFormat> pixelFormat;  // none: the attachment is unused
  bool blendingEnabled = false;
  BlendFactor sourceRGBBlendFactor = BlendFactor::one;
  BlendFactor destinationRGBBlendFactor = BlendFactor::zero;
  BlendOperation rgbBlendOperation = BlendOperation::add;
  BlendFactor sourceAlphaBlendFactor = BlendFactor::one;
  BlendFactor destinationAlphaBlendFactor = BlendFactor::zero;
  BlendOperation alphaBlendOperation = BlendOperation::add;
};

struct RenderPipelineDescriptor {
  std::optional<Function> vertexFunction;
  std::optional<Function> fragmentFunction;  // none: a depth-only pipeline
  std::array<ColorAttachmentFormat, kMaxColorAttachments> colorAttachments;
  std::optional<PixelFormat> depthAttachmentPixelFormat;
};

class RenderPipelineState {
 public:
  ~RenderPipelineState();
  RenderPipelineState(const RenderPipelineState&) = delete;
  RenderPipelineState& operator=(const RenderPipelineState&) = delete;
  const RenderPipelineDescriptor& descriptor() const { return desc_; }
  const detail::DeviceCore* owner() const { return core_.get(); }

 private:
  friend class Device;
  friend class RenderCommandEncoder;
  RenderPipelineState(std::shared_ptr<detail::DeviceCore> core, RenderPipelineDescriptor desc,
                      unsigned pipeline, unsigned vertexProgram, unsigned fragmentProgram,
                      int baseInstanceLocation);
  std::shared_ptr<detail::DeviceCore> core_;
  RenderPipelineDescriptor desc_;
  unsigned pipeline_;
  unsigned vertexProgram_;
  unsigned fragmentProgram_;
  int baseInstanceLocation_;
};

struct ThreadgroupSize {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth = 1;
};

class ComputePipelineState {
 public:
  ~ComputePipelineState();
  ComputePipelineState(const ComputePipelineState&) = delete;
  ComputePipelineState& operator=(const ComputePipelineState&) = delete;
  // GL fixes the threadgroup size when the program is built, so the pipeline carries it.
  ThreadgroupSize threadsPerThreadgroup() const { return threads_; }
  const detail::DeviceCore* owner() const { return core_.get(); }

 private:
  friend class Device;
  friend class ComputeCommandEncoder;
  ComputePipelineState(std::shared_ptr<detail::DeviceCore> core, unsigned program, ThreadgroupSize threads)
      : core_(std::move(core)), program_(program), threads_(threads) {}
  std::shared_ptr<detail::DeviceCore> core_;
  unsigned program_;
  ThreadgroupSize threads_;
  std::shared_ptr<const Library> library_;  // owns the program
};

// ---------------------------------------------------------------------------------------------
// Devices

struct DeviceInfo {
  std::string vendor;
  std::string renderer;  // "llvmpipe (...)" on Mesa's software rasteriser
  std::string version;
  std::uint32_t maxTextureSize = 0;
  std::uint32_t maxArrayLayers = 0;
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const DeviceInfo& info() const;

  std::shared_ptr<CommandQueue> makeCommandQueue();

  // Buffers of at least one byte; from bytes, the buffer holds a copy of them.
  std::shared_ptr<Buffer> makeBuffer(std::uint64_t length, StorageMode storage);
  std::shared_ptr<Buffer> makeBuffer(std::span<const std::uint8_t> bytes, StorageMode storage);

  // Texture contents start undefined. No texture for a zero or oversized dimension, a 2-D texture
  // with more than one slice, more mip levels than the chain has, or usage the format cannot have.
  std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor);

  std::shared_ptr<Library> makeLibrary(std::string_view source, std::string* log = nullptr);
  std::shared_ptr<RenderPipelineState> makeRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                                                               std::string* log = nullptr);
  std::shared_ptr<ComputePipelineState> makeComputePipelineState(const Function& function,
                                                                 ThreadgroupSize threadsPerThreadgroup,
                                                                 std::string* log = nullptr);
  std::shared_ptr<DepthStencilState> makeDepthStencilState(const DepthStencilDescriptor& descriptor);
  std::shared_ptr<SamplerState> makeSamplerState(const SamplerDescriptor& descriptor);
  // A timer for render passes (GpuCommands.h); none when the driver has no timer queries.
  std::shared_ptr<PassTimer> makePassTimer();

  // Runs the completion handlers of every committed buffer the GPU has finished, without waiting.
  // The app calls it once per frame; returns how many buffers completed.
  std::size_t processCompletedWork();

  // Blocks until all committed work is finished, then runs its completion handlers.
  void waitUntilIdle();

  // Made by the context backends' device factories.
  explicit Device(std::shared_ptr<detail::DeviceCore> core) : core_(std::move(core)) {}

 private:
  friend struct detail::GlAccess;
  std::shared_ptr<Buffer> makeBufferWith(std::uint64_t length, const void* bytes, StorageMode storage);
  std::shared_ptr<detail::DeviceCore> core_;
};

// A device with no window, rendering only into textures: EGL on Mesa's surfaceless platform, or the
// default or first enumerated EGL display where that platform is missing. Nothing when no OpenGL 4.5
// core context can be had.
std::shared_ptr<Device> createHeadlessDevice();

}  // namespace platform::gpu
