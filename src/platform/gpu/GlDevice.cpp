// The OpenGL backend's device and its resources: buffers, textures, samplers, depth states.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/gpu/GlCore.h"

namespace platform::gpu {

namespace detail {
namespace {

// The device whose context is current on this thread, so that calls on one device skip the switch.
thread_local DeviceCore* tCurrentCore = nullptr;

// Lower bound for a new uniform chunk, so that small requests end up in buffers of one common size
// that can be handed out again. A request for 100 bytes creates 65536, one for 100000 creates
// exactly 100000.
constexpr std::uint64_t kChunkSize = 64 * 1024;

// glGetString gives null when the query fails, and std::string must not be built from null, so a
// failure becomes an empty string.
std::string glString(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? std::string(text) : std::string();
}

// GL keeps error flags until they are read, so the creation functions call this first; the
// glGetError that follows then reports only their own calls. The limit of 32 reads ends the loop
// even on a context that keeps reporting errors.
void drainErrors() {
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace

// The constructing thread becomes the owner that makeCurrent checks against. The context is
// recorded as current without being made so, which means the caller must pass it in already
// current on this thread; initialize relies on that too.
DeviceCore::DeviceCore(std::unique_ptr<GlContext> ctx)
    : context(std::move(ctx)), owner(std::this_thread::get_id()) {
  tCurrentCore = this;
}

// Teardown order matters. Deleting GL objects needs a current context, and retiring the remaining
// submissions first moves their chunks into freeChunks, where the loop below can delete them.
// Completion handlers may therefore run from inside this destructor.
DeviceCore::~DeviceCore() {
  makeCurrent();
  retireThrough(nullptr);
  for (auto& [key, framebuffer] : framebuffers) {
    glDeleteFramebuffers(1, &framebuffer);
  }
  for (auto& chunk : freeChunks) {
    glUnmapNamedBuffer(chunk.buffer);
    glDeleteBuffers(1, &chunk.buffer);
  }
  if (vertexArray != 0) {
    glDeleteVertexArrays(1, &vertexArray);
  }
  context->releaseCurrent();
  // Clears the thread's cached pointer, since a later core allocated at the same address would
  // otherwise be taken for current and its context switch skipped.
  if (tCurrentCore == this) {
    tCurrentCore = nullptr;
  }
  context.reset();
}

// Needs the context current. A false result leaves the core unusable, and makeDevice then drops
// it.
bool DeviceCore::initialize() {
  // epoxy encodes the version as ten times major plus minor, so 45 is GL 4.5. The second test
  // turns away OpenGL ES contexts.
  if (epoxy_gl_version() < 45 || epoxy_is_desktop_gl() == 0) {
    return false;
  }
  info.vendor = glString(GL_VENDOR);
  info.renderer = glString(GL_RENDERER);
  info.version = glString(GL_VERSION);
  GLint value = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
  info.maxTextureSize = static_cast<std::uint32_t>(std::max(value, 1));
  glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &value);
  info.maxArrayLayers = static_cast<std::uint32_t>(std::max(value, 1));
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uniformAlignment);
  glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &storageAlignment);
  // The floors keep both alignments nonzero and no finer than 16 and 4 bytes, even if the driver
  // reports less.
  uniformAlignment = std::max(uniformAlignment, 16);
  storageAlignment = std::max(storageAlignment, 4);
  for (GLuint i = 0; i < 3; ++i) {
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, i, &maxComputeGroupCount[i]);
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, i, &maxComputeGroupSize[i]);
  }
  glGetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &maxComputeInvocations);

  GLint storageBindings = 0;
  GLint uniformBindings = 0;
  GLint textureUnits = 0;
  glGetIntegerv(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS, &storageBindings);
  glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &uniformBindings);
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &textureUnits);
  // Two stages of 16 slots share each kind of binding point, vertex and fragment in separate
  // halves, so 32 of each are required. A context with 31 texture units is rejected here instead
  // of failing at some later bind.
  const auto needed = static_cast<GLint>(2 * kSlotsPerStage);
  if (storageBindings < needed || uniformBindings < needed || textureUnits < needed) {
    return false;
  }

  hasAnisotropy = epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
                  epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
  // The limit may only be queried when an extension defines it; otherwise maxAnisotropy keeps its
  // default of 1.
  if (hasAnisotropy) {
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy);
  }
  hasPolygonOffsetClamp = epoxy_has_gl_extension("GL_ARB_polygon_offset_clamp") ||
                          epoxy_has_gl_extension("GL_EXT_polygon_offset_clamp");

  // The conventions of the seam: depth 0..1, row 0 at the top, tightly packed transfers, no sRGB.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // GL's default alignment of 4 would pad rows: a 3-pixel r8Unorm row would be read as 4 bytes
  // instead of 3.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // With this off, values are written to framebuffers as they are, without an sRGB encoding step.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_DITHER);
  glFrontFace(GL_CCW);
  glCreateVertexArrays(1, &vertexArray);
  // The core profile refuses to draw without a vertex array object bound, so this one is bound
  // during setup.
  glBindVertexArray(vertexArray);
  // Picks up an error left by any setup call above, not just the last one. The drain afterwards
  // keeps leftover flags from being blamed on later work.
  const bool ok = glGetError() == GL_NO_ERROR;
  drainErrors();
  return ok && vertexArray != 0;
}

// Called before GL work by the resource and device methods. The thread check comes first and runs
// even when the context is already current, because the cached pointer is per thread and a wrong
// thread would otherwise try to take the context over.
void DeviceCore::makeCurrent() {
  GLOAM_VERIFY(std::this_thread::get_id() == owner, "a GPU object was used off its device's owning thread");
  if (tCurrentCore != this) {
    GLOAM_VERIFY(context->makeCurrent(), "the device's GL context could not be made current");
    tCurrentCore = this;
  }
}

// First fit: the first free chunk that is large enough leaves the list and belongs to the caller
// until giveBackChunks returns it. BytesChunk is a plain handle without a destructor, so a chunk
// that is dropped instead of given back leaks its buffer and mapping.
BytesChunk DeviceCore::takeChunk(std::uint64_t minimumSize) {
  for (auto it = freeChunks.begin(); it != freeChunks.end(); ++it) {
    if (it->size >= minimumSize) {
      BytesChunk chunk = *it;
      freeChunks.erase(it);
      // Chunks come back with their old fill count, so it is reset here, at reuse.
      chunk.used = 0;
      return chunk;
    }
  }
  BytesChunk chunk;
  chunk.size = std::max(kChunkSize, minimumSize);
  glCreateBuffers(1, &chunk.buffer);
  // Persistent lets the buffer stay mapped while the GPU reads from it, and coherent makes CPU
  // writes visible without explicit flushes. The storage must be created with the same bits that
  // the mapping asks for.
  const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  glNamedBufferStorage(chunk.buffer, static_cast<GLsizeiptr>(chunk.size), nullptr, flags);
  chunk.mapped = static_cast<std::uint8_t*>(
      glMapNamedBufferRange(chunk.buffer, 0, static_cast<GLsizeiptr>(chunk.size), flags));
  GLOAM_VERIFY(chunk.mapped != nullptr, "out of memory for uniform bytes");
  return chunk;
}

// Only call this once the GPU has finished with the chunks, because the next takeChunk may hand
// them out to be overwritten. The buffers stay mapped for reuse.
void DeviceCore::giveBackChunks(std::vector<BytesChunk>& chunks) {
  for (auto& chunk : chunks) {
    freeChunks.push_back(chunk);
  }
  chunks.clear();
}

namespace {

// A timeout of 0 just polls. A longer wait also asks for a flush, since a fence still sitting in
// the client's command queue would never signal.
bool fenceSignalled(GLsync fence, GLuint64 timeoutNs) {
  const GLenum result = glClientWaitSync(fence, timeoutNs > 0 ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, timeoutNs);
  // A failed wait means the fence cannot signal any more; treating it as done keeps callers from
  // waiting forever on a lost context.
  return result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED || result == GL_WAIT_FAILED;
}

// The caller must already have removed the state from inFlight. Status, fence and chunks are
// settled before any handler runs, so a handler sees a completed submission and can stage new work
// into the recycled chunks.
void complete(DeviceCore& core, const std::shared_ptr<SubmissionState>& state) {
  state->status = CommandBufferStatus::completed;
  if (state->fence != nullptr) {
    glDeleteSync(state->fence);
    state->fence = nullptr;
  }
  core.giveBackChunks(state->chunks);
  // Handlers run from a local list, so one that adds to state->handlers cannot invalidate the
  // loop.
  auto handlers = std::move(state->handlers);
  state->handlers.clear();
  for (auto& handler : handlers) {
    handler();
  }
}

}  // namespace

std::size_t DeviceCore::retireSignalled() {
  std::size_t count = 0;
  // Stops at the first unsignalled fence, even if later ones are done, which keeps completion in
  // commit order. With A done, B pending and C done, only A is retired and the count is 1.
  while (!inFlight.empty() && fenceSignalled(inFlight.front()->fence, 0)) {
    // The copied shared pointer keeps the state alive after the pop. Popping before complete means
    // a handler that retires work itself finds the next submission at the front, not this one
    // again.
    auto state = inFlight.front();
    inFlight.pop_front();
    complete(*this, state);
    ++count;
  }
  return count;
}

void DeviceCore::retireThrough(const SubmissionState* target) {
  // Evaluated again on each round because handlers may submit or retire work. A target that is no
  // longer in flight ends the wait at once, and a null target also waits for whatever the handlers
  // submit.
  auto pending = [&] {
    if (target == nullptr) {
      return !inFlight.empty();
    }
    return std::any_of(inFlight.begin(), inFlight.end(), [&](const auto& s) { return s.get() == target; });
  };
  // Always takes the oldest submission, so earlier ones complete before the target. With A, B and
  // C in flight and B as target, A and B are retired and C stays.
  while (pending()) {
    auto state = inFlight.front();
    // Waits in steps of one second, repeated for as long as the GPU needs.
    while (!fenceSignalled(state->fence, 1'000'000'000ull)) {
    }
    inFlight.pop_front();
    complete(*this, state);
  }
}

// The fence covers the commands issued before it in this context, so call this after the last
// command of the submission is encoded, with the context current.
void DeviceCore::submit(const std::shared_ptr<SubmissionState>& state) {
  state->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Polling with a zero timeout does not flush, so without this the fence might never reach the
  // GPU and retireSignalled would never see it signal.
  glFlush();
  state->status = CommandBufferStatus::committed;
  inFlight.push_back(state);
}

// The cache looks only at the key, so key and pass must describe the same attachments. Returns 0,
// which is never a valid framebuffer object name, when the combination is incomplete; failures are
// not cached, so the next call tries again.
GLuint DeviceCore::framebufferFor(const FramebufferKey& key, const RenderPassDescriptor& pass) {
  if (auto it = framebuffers.find(key); it != framebuffers.end()) {
    return it->second;
  }
  GLuint framebuffer = 0;
  glCreateFramebuffers(1, &framebuffer);
  auto attach = [&](GLenum point, const Texture* texture, std::uint32_t level, std::uint32_t slice) {
    // An array texture must be attached by single layer; attaching the whole level would make a
    // layered framebuffer.
    if (texture->type() == TextureType::texture2DArray) {
      glNamedFramebufferTextureLayer(framebuffer, point, detail::glNameOf(*texture),
                                     static_cast<GLint>(level), static_cast<GLint>(slice));
    } else {
      glNamedFramebufferTexture(framebuffer, point, detail::glNameOf(*texture), static_cast<GLint>(level));
    }
  };
  // Empty slots are set to GL_NONE instead of being closed up, so fragment output i keeps going to
  // attachment i. With textures in slots 0 and 2, the list starts with attachment 0, none,
  // attachment 2.
  std::array<GLenum, kMaxColorAttachments> drawBuffers{};
  for (std::size_t i = 0; i < kMaxColorAttachments; ++i) {
    const auto& colour = pass.colorAttachments[i];
    drawBuffers[i] = GL_NONE;
    if (colour.texture != nullptr) {
      attach(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), colour.texture, colour.level, colour.slice);
      drawBuffers[i] = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i);
    }
  }
  if (pass.depthAttachment.texture != nullptr) {
    attach(GL_DEPTH_ATTACHMENT, pass.depthAttachment.texture, pass.depthAttachment.level,
           pass.depthAttachment.slice);
  }
  glNamedFramebufferDrawBuffers(framebuffer, static_cast<GLsizei>(kMaxColorAttachments), drawBuffers.data());
  // A depth-only pass has no colour image to read from, so its read buffer is none.
  glNamedFramebufferReadBuffer(framebuffer,
                               pass.colorAttachments[0].texture != nullptr ? GL_COLOR_ATTACHMENT0 : GL_NONE);
  if (glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glDeleteFramebuffers(1, &framebuffer);
    return 0;
  }
  framebuffers.emplace(key, framebuffer);
  return framebuffer;
}

// Must run before the texture is deleted. GL may reuse the name for a new texture, whose key would
// then find a framebuffer still built on the old one.
void DeviceCore::forgetTexture(GLuint texture) {
  for (auto it = framebuffers.begin(); it != framebuffers.end();) {
    const bool uses = std::any_of(it->first.begin(), it->first.end(), [&](std::uint64_t entry) {
      // The texture name is in the upper 32 bits of an entry. The test against 0 keeps empty
      // attachment slots from matching.
      return (entry >> 32) == texture && entry != 0;
    });
    if (uses) {
      glDeleteFramebuffers(1, &it->second);
      // Erasing returns the next iterator, so the loop advances only in the other branch.
      it = framebuffers.erase(it);
    } else {
      ++it;
    }
  }
}

// Gives null when the context does not meet initialize's requirements; the core and the context it
// owns are then destroyed on return.
std::shared_ptr<Device> makeDevice(std::unique_ptr<GlContext> context) {
  auto core = std::make_shared<DeviceCore>(std::move(context));
  if (!core->initialize()) {
    return nullptr;
  }
  return std::make_shared<Device>(std::move(core));
}

void makeCurrent(const Device& device) { coreOf(device).makeCurrent(); }

// Uses level 0 and slice 0 of the texture. Returns false when no complete framebuffer can be built
// from it, as with a depth format in a colour slot.
bool blitToDefaultFramebuffer(const Device& device, const Texture& texture, std::uint32_t windowWidth,
                              std::uint32_t windowHeight) {
  auto& core = coreOf(device);
  core.makeCurrent();
  RenderPassDescriptor pass;
  pass.colorAttachments[0].texture = &texture;
  // The remaining entries are zero-initialised, which marks them as unattached and matches the
  // pass above.
  const FramebufferKey key{framebufferKeyEntry(glNameOf(texture), 0, 0)};
  const GLuint source = core.framebufferFor(key, pass);
  if (source == 0) {
    return false;
  }
  const auto width = static_cast<GLint>(texture.width());
  const auto height = static_cast<GLint>(texture.height());
  const auto targetWidth = static_cast<GLint>(windowWidth);
  const auto targetHeight = static_cast<GLint>(windowHeight);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Blits obey the scissor test, so a rectangle left from an earlier pass would crop the image.
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Texture row 0 is the top of the image; the window's row 0 is its bottom.
  glBlitNamedFramebuffer(source, 0, 0, 0, width, height, 0, targetHeight, targetWidth, 0, GL_COLOR_BUFFER_BIT,
                         width == targetWidth && height == targetHeight ? GL_NEAREST : GL_LINEAR);
  return true;
}

GlFormat glFormatOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::r8Unorm:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case PixelFormat::rgba8Unorm:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case PixelFormat::bgra8Unorm:
      // Stored as RGBA8; only the transfer format differs, so GL swaps red and blue during uploads
      // and downloads.
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case PixelFormat::r32Float:
      return {GL_R32F, GL_RED, GL_FLOAT};
    case PixelFormat::rgba16Float:
      return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case PixelFormat::rgba32Float:
      return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case PixelFormat::depth32Float:
      return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
  }
  // Reached only by a value outside the enumeration. bytesPerPixel falls back to 4 to match.
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

GLenum glCompareOf(CompareFunction function) {
  switch (function) {
    case CompareFunction::never:
      return GL_NEVER;
    case CompareFunction::less:
      return GL_LESS;
    case CompareFunction::equal:
      return GL_EQUAL;
    case CompareFunction::lessEqual:
      return GL_LEQUAL;
    case CompareFunction::greater:
      return GL_GREATER;
    case CompareFunction::notEqual:
      return GL_NOTEQUAL;
    case CompareFunction::greaterEqual:
      return GL_GEQUAL;
    case CompareFunction::always:
      return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

}  // namespace detail

using detail::DeviceCore;

// ---------------------------------------------------------------------------------------------
// Formats

std::uint32_t bytesPerPixel(PixelFormat format) {
  // These sizes must agree with the transfer format and type in glFormatOf, because checkTransfer
  // and the row lengths given to GL are computed from them.
  switch (format) {
    case PixelFormat::r8Unorm:
      return 1;
    case PixelFormat::rgba8Unorm:
    case PixelFormat::bgra8Unorm:
    case PixelFormat::r32Float:
    case PixelFormat::depth32Float:
      return 4;
    case PixelFormat::rgba16Float:
      return 8;
    case PixelFormat::rgba32Float:
      return 16;
  }
  return 4;
}

bool isDepthFormat(PixelFormat format) { return format == PixelFormat::depth32Float; }

// Halves the larger side, rounding down, until it reaches 1. For 300 by 200 that is 300, 150, 75,
// 37, 18, 9, 4, 2, 1, so 9 levels.
std::uint32_t fullMipChainLength(std::uint32_t width, std::uint32_t height) {
  std::uint32_t largest = std::max(width, height);
  std::uint32_t levels = 1;
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

// ---------------------------------------------------------------------------------------------
// Buffer

Buffer::Buffer(std::shared_ptr<DeviceCore> core, unsigned name, std::uint64_t length, StorageMode storage,
               std::uint8_t* mapped)
    : core_(std::move(core)), name_(name), length_(length), storage_(storage), mapped_(mapped) {}

Buffer::~Buffer() {
  // Destruction has to happen on the owning thread as well, since deleting the name needs the
  // context.
  core_->makeCurrent();
  if (mapped_ != nullptr) {
    glUnmapNamedBuffer(name_);
  }
  glDeleteBuffers(1, &name_);
}

namespace {
bool rangeFits(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
  // Subtracts instead of adding so that huge values cannot wrap. With offset 8, size 2^64 - 4 and
  // total 16, the sum would wrap to 4 and pass, whereas comparing with 16 - 8 rejects it. An empty
  // range at the very end fits.
  return offset <= total && size <= total - offset;
}
}  // namespace

bool Buffer::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // The range is checked before the empty case, so an empty write beyond the end still fails.
  if (!rangeFits(offset, bytes.size(), length_)) {
    return false;
  }
  if (bytes.empty()) {
    return true;
  }
  // Shared storage stays mapped and coherent, so a plain copy is enough and no GL call is made.
  // Other storage goes through the driver.
  if (mapped_ != nullptr) {
    std::memcpy(mapped_ + offset, bytes.data(), bytes.size());
    return true;
  }
  core_->makeCurrent();
  glNamedBufferSubData(name_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()),
                       bytes.data());
  return true;
}

bool Buffer::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!rangeFits(offset, out.size(), length_)) {
    return false;
  }
  if (out.empty()) {
    return true;
  }
  core_->makeCurrent();
  // Goes through GL for both storage modes; a mapped buffer may be read this way because its
  // mapping is persistent.
  glGetNamedBufferSubData(name_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(out.size()),
                          out.data());
  return true;
}

// Both ranges are checked before anything is written. If a read comes up short later, the result
// is nullopt, but the blocks already copied stay in the buffer. A length of 0 succeeds and returns
// 0 if the file opens and the offsets fit.
std::optional<std::uint64_t> Buffer::loadFromFile(const std::string& path, std::uint64_t fileOffset,
                                                  std::uint64_t length, std::uint64_t bufferOffset) {
  if (!rangeFits(bufferOffset, length, length_)) {
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  file.seekg(0, std::ios::end);
  const auto end = file.tellg();
  // tellg reports failure as -1, which must be caught before the cast turns it into a huge size.
  if (end < 0 || !rangeFits(fileOffset, length, static_cast<std::uint64_t>(end))) {
    return std::nullopt;
  }
  file.seekg(static_cast<std::streamoff>(fileOffset));
  // Streams through a bounded staging block so a large range never needs a second full copy.
  constexpr std::uint64_t kBlock = 4 * 1024 * 1024;
  std::vector<std::uint8_t> staging(static_cast<std::size_t>(std::min(length, kBlock)));
  std::uint64_t done = 0;
  while (done < length) {
    // The last piece may be shorter: 10 MiB is copied as 4, 4 and 2 MiB.
    const std::uint64_t piece = std::min(kBlock, length - done);
    file.read(reinterpret_cast<char*>(staging.data()), static_cast<std::streamsize>(piece));
    if (static_cast<std::uint64_t>(file.gcount()) != piece) {
      return std::nullopt;
    }
    write(bufferOffset + done,
          std::span<const std::uint8_t>(staging.data(), static_cast<std::size_t>(piece)));
    done += piece;
  }
  return length;
}

// ---------------------------------------------------------------------------------------------
// Texture

Texture::Texture(std::shared_ptr<DeviceCore> core, unsigned name, const TextureDescriptor& desc)
    : core_(std::move(core)), name_(name), desc_(desc) {}

Texture::~Texture() {
  core_->makeCurrent();
  // Drops cached framebuffers while the name still belongs to this texture.
  core_->forgetTexture(name_);
  glDeleteTextures(1, &name_);
}

std::uint32_t Texture::widthAtLevel(std::uint32_t level) const {
  // Shifting a 32-bit value by 32 or more is undefined, hence the early exit. A width of 300 gives
  // 37 at level 3, and at level 9 the shift gives 0, which is raised to 1.
  return level >= 32 ? 1u : std::max(desc_.width >> level, 1u);
}
std::uint32_t Texture::heightAtLevel(std::uint32_t level) const {
  return level >= 32 ? 1u : std::max(desc_.height >> level, 1u);
}

// Shared by uploads and downloads, so both accept the same regions and layouts. Empty regions are
// refused, which also keeps height - 1 from wrapping below.
bool Texture::checkTransfer(const Region& region, std::uint32_t mipLevel, std::uint32_t slice,
                            std::uint64_t byteCount, std::uint64_t bytesPerRow) const {
  if (mipLevel >= desc_.mipLevelCount || slice >= desc_.arrayLength || region.width == 0 ||
      region.height == 0) {
    return false;
  }
  if (!rangeFits(region.x, region.width, widthAtLevel(mipLevel)) ||
      !rangeFits(region.y, region.height, heightAtLevel(mipLevel))) {
    return false;
  }
  const std::uint64_t pixel = bytesPerPixel(desc_.format);
  const std::uint64_t rowBytes = pixel * region.width;
  // GL takes the row stride in whole pixels as a GLint, so bytesPerRow must divide evenly by the
  // pixel size and the quotient must fit.
  if (bytesPerRow < rowBytes || bytesPerRow % pixel != 0 ||
      bytesPerRow / pixel > static_cast<std::uint64_t>(std::numeric_limits<GLint>::max())) {
    return false;
  }
  // The last row needs no padding. For rgba8Unorm, 100 by 3 pixels with 512 bytes per row, that is
  // 512 * 2 + 400 = 1424 bytes.
  const std::uint64_t needed = bytesPerRow * (region.height - 1) + rowBytes;
  return byteCount >= needed;
}

bool Texture::replaceRegion(const Region& region, std::uint32_t mipLevel, std::uint32_t slice,
                            std::span<const std::uint8_t> bytes, std::uint64_t bytesPerRow) {
  if (!checkTransfer(region, mipLevel, slice, bytes.size(), bytesPerRow)) {
    return false;
  }
  core_->makeCurrent();
  const auto format = detail::glFormatOf(desc_.format);
  // Row length is in pixels: 512 bytes per row of a 4-byte format becomes 128.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytesPerRow / bytesPerPixel(desc_.format)));
  if (desc_.type == TextureType::texture2DArray) {
    glTextureSubImage3D(name_, static_cast<GLint>(mipLevel), static_cast<GLint>(region.x),
                        static_cast<GLint>(region.y), static_cast<GLint>(slice),
                        static_cast<GLsizei>(region.width), static_cast<GLsizei>(region.height), 1,
                        format.transferFormat, format.transferType, bytes.data());
  } else {
    glTextureSubImage2D(name_, static_cast<GLint>(mipLevel), static_cast<GLint>(region.x),
                        static_cast<GLint>(region.y), static_cast<GLsizei>(region.width),
                        static_cast<GLsizei>(region.height), format.transferFormat, format.transferType,
                        bytes.data());
  }
  // Pixel store settings belong to the context, so 0 is restored; otherwise the next upload would
  // inherit this stride.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return true;
}

bool Texture::getBytes(std::span<std::uint8_t> out, std::uint64_t bytesPerRow, const Region& region,
                       std::uint32_t mipLevel, std::uint32_t slice) const {
  // The size is passed to GL as a GLsizei, so a larger span is refused instead of being truncated.
  if (!checkTransfer(region, mipLevel, slice, out.size(), bytesPerRow) ||
      out.size() > static_cast<std::size_t>(std::numeric_limits<GLsizei>::max())) {
    return false;
  }
  core_->makeCurrent();
  const auto format = detail::glFormatOf(desc_.format);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(bytesPerRow / bytesPerPixel(desc_.format)));
  // One call serves both texture types: slice is the z offset, and checkTransfer limits it to 0
  // when there is a single layer.
  glGetTextureSubImage(
      name_, static_cast<GLint>(mipLevel), static_cast<GLint>(region.x), static_cast<GLint>(region.y),
      static_cast<GLint>(slice), static_cast<GLsizei>(region.width), static_cast<GLsizei>(region.height), 1,
      format.transferFormat, format.transferType, static_cast<GLsizei>(out.size()), out.data());
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Samplers, depth states, pipelines' destructors

SamplerState::~SamplerState() {
  core_->makeCurrent();
  glDeleteSamplers(1, &name_);
}

// ---------------------------------------------------------------------------------------------
// Device

Device::~Device() { waitUntilIdle(); }

const DeviceInfo& Device::info() const { return core_->info; }

std::shared_ptr<CommandQueue> Device::makeCommandQueue() {
  // shared_from_this requires the device to be held by a shared_ptr, as makeDevice arranges.
  return std::shared_ptr<CommandQueue>(new CommandQueue(shared_from_this()));
}

// Both makeBuffer overloads end here. A zero length gives null, so an empty span does too; null
// bytes leave the contents undefined.
std::shared_ptr<Buffer> Device::makeBufferWith(std::uint64_t length, const void* bytes, StorageMode storage) {
  const auto& core = core_;
  if (length == 0 || length > static_cast<std::uint64_t>(std::numeric_limits<GLsizeiptr>::max())) {
    return nullptr;
  }
  core->makeCurrent();
  detail::drainErrors();
  GLuint name = 0;
  glCreateBuffers(1, &name);
  const GLbitfield mapFlags =
      GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  // Immutable storage accepts glNamedBufferSubData only with the dynamic bit, and Buffer::write
  // needs that for unmapped buffers. Shared storage adds the bits its lasting mapping requires.
  const GLbitfield flags = GL_DYNAMIC_STORAGE_BIT | (storage == StorageMode::shared ? mapFlags : 0);
  glNamedBufferStorage(name, static_cast<GLsizeiptr>(length), bytes, flags);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteBuffers(1, &name);
    return nullptr;
  }
  std::uint8_t* mapped = nullptr;
  if (storage == StorageMode::shared) {
    mapped =
        static_cast<std::uint8_t*>(glMapNamedBufferRange(name, 0, static_cast<GLsizeiptr>(length), mapFlags));
    if (mapped == nullptr) {
      glDeleteBuffers(1, &name);
      return nullptr;
    }
  }
  return std::shared_ptr<Buffer>(new Buffer(core, name, length, storage, mapped));
}

std::shared_ptr<Buffer> Device::makeBuffer(std::uint64_t length, StorageMode storage) {
  return makeBufferWith(length, nullptr, storage);
}

std::shared_ptr<Buffer> Device::makeBuffer(std::span<const std::uint8_t> bytes, StorageMode storage) {
  return makeBufferWith(bytes.size(), bytes.data(), storage);
}

// Arguments are checked against the device limits before GL is touched, and null covers both a bad
// descriptor and a failed allocation.
std::shared_ptr<Texture> Device::makeTexture(const TextureDescriptor& desc) {
  const auto& limits = core_->info;
  if (desc.width == 0 || desc.height == 0 || desc.width > limits.maxTextureSize ||
      desc.height > limits.maxTextureSize) {
    return nullptr;
  }
  // A plain 2D texture has exactly one layer; other counts need the array type.
  if (desc.arrayLength == 0 || desc.arrayLength > limits.maxArrayLayers ||
      (desc.type == TextureType::texture2D && desc.arrayLength != 1)) {
    return nullptr;
  }
  if (desc.mipLevelCount == 0 || desc.mipLevelCount > fullMipChainLength(desc.width, desc.height)) {
    return nullptr;
  }
  // GL has no image format for depth textures, so shaders cannot write to them as images.
  if (isDepthFormat(desc.format) && hasUsage(desc.usage, TextureUsage::shaderWrite)) {
    return nullptr;
  }
  core_->makeCurrent();
  detail::drainErrors();
  const auto format = detail::glFormatOf(desc.format);
  const GLenum target = desc.type == TextureType::texture2DArray ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  GLuint name = 0;
  glCreateTextures(target, 1, &name);
  if (target == GL_TEXTURE_2D_ARRAY) {
    glTextureStorage3D(name, static_cast<GLsizei>(desc.mipLevelCount), format.internalFormat,
                       static_cast<GLsizei>(desc.width), static_cast<GLsizei>(desc.height),
                       static_cast<GLsizei>(desc.arrayLength));
  } else {
    glTextureStorage2D(name, static_cast<GLsizei>(desc.mipLevelCount), format.internalFormat,
                       static_cast<GLsizei>(desc.width), static_cast<GLsizei>(desc.height));
  }
  // Sampling without a sampler state reads the nearest texel of level 0, clamped.
  glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The subtraction cannot wrap, because a level count of 0 was refused above.
  glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc.mipLevelCount - 1));
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    return nullptr;
  }
  return std::shared_ptr<Texture>(new Texture(core_, name, desc));
}

std::shared_ptr<DepthStencilState> Device::makeDepthStencilState(const DepthStencilDescriptor& descriptor) {
  return std::shared_ptr<DepthStencilState>(new DepthStencilState(descriptor));
}

std::shared_ptr<SamplerState> Device::makeSamplerState(const SamplerDescriptor& desc) {
  core_->makeCurrent();
  detail::drainErrors();
  GLuint name = 0;
  glCreateSamplers(1, &name);
  const bool linearMin = desc.minFilter == SamplerMinMagFilter::linear;
  // Without a mip filter the sampler uses a non-mipmap mode and stays on the base level. GL folds
  // both choices into one enum, so linear minification with nearest mip becomes
  // GL_LINEAR_MIPMAP_NEAREST.
  GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
  if (desc.mipFilter == SamplerMipFilter::nearest) {
    minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  } else if (desc.mipFilter == SamplerMipFilter::linear) {
    minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  }
  auto wrap = [](SamplerAddressMode mode) -> GLint {
    switch (mode) {
      case SamplerAddressMode::clampToEdge:
        return GL_CLAMP_TO_EDGE;
      case SamplerAddressMode::repeat:
        return GL_REPEAT;
      case SamplerAddressMode::mirrorRepeat:
        return GL_MIRRORED_REPEAT;
    }
    return GL_CLAMP_TO_EDGE;
  };
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER,
                      desc.magFilter == SamplerMinMagFilter::linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, wrap(desc.sAddressMode));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, wrap(desc.tAddressMode));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, wrap(desc.rAddressMode));
  // The request is capped at 16 and then at the driver's limit: asking for 32 where the driver
  // allows 8 gives 8.
  if (core_->hasAnisotropy && desc.maxAnisotropy > 1) {
    glSamplerParameterf(
        name, GL_TEXTURE_MAX_ANISOTROPY,
        std::min(static_cast<float>(std::min(desc.maxAnisotropy, 16u)), core_->maxAnisotropy));
  }
  // With a compare function set, sampling returns the result of comparing a reference value with
  // the stored depth, not the depth itself.
  if (desc.compareFunction) {
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC,
                        static_cast<GLint>(detail::glCompareOf(*desc.compareFunction)));
  }
  if (glGetError() != GL_NO_ERROR) {
    glDeleteSamplers(1, &name);
    return nullptr;
  }
  return std::shared_ptr<SamplerState>(new SamplerState(core_, name));
}

// Polls without blocking and returns the number of submissions retired. Their handlers run on the
// calling thread before this returns.
std::size_t Device::processCompletedWork() {
  core_->makeCurrent();
  return core_->retireSignalled();
}

void Device::waitUntilIdle() {
  core_->makeCurrent();
  core_->retireThrough(nullptr);
}

}  // namespace platform::gpu
