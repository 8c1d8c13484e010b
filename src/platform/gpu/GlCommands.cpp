// The OpenGL backend's command buffers and encoders. GL runs commands in the order they are issued,
// so encoders issue them at once; a command buffer collects the staged uniform bytes and the
// completion handlers, and commit() fences what was issued.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/gpu/GlCore.h"

namespace platform::gpu {

using detail::DeviceCore;

namespace {

GLenum primitiveMode(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::point:
      return GL_POINTS;
    case PrimitiveType::line:
      return GL_LINES;
    case PrimitiveType::lineStrip:
      return GL_LINE_STRIP;
    case PrimitiveType::triangle:
      return GL_TRIANGLES;
    case PrimitiveType::triangleStrip:
      return GL_TRIANGLE_STRIP;
  }
  // Reached only by a value outside the listed enumerators. Leaving default out of the switch lets
  // a compiler warn when a new enumerator has no case.
  return GL_TRIANGLES;
}

GLenum blendFactorOf(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::zero:
      return GL_ZERO;
    case BlendFactor::one:
      return GL_ONE;
    case BlendFactor::sourceColor:
      return GL_SRC_COLOR;
    case BlendFactor::oneMinusSourceColor:
      return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::sourceAlpha:
      return GL_SRC_ALPHA;
    case BlendFactor::oneMinusSourceAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::destinationColor:
      return GL_DST_COLOR;
    case BlendFactor::oneMinusDestinationColor:
      return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::destinationAlpha:
      return GL_DST_ALPHA;
    case BlendFactor::oneMinusDestinationAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
  }
  return GL_ONE;
}

GLenum blendOperationOf(BlendOperation operation) {
  switch (operation) {
    case BlendOperation::add:
      return GL_FUNC_ADD;
    case BlendOperation::subtract:
      return GL_FUNC_SUBTRACT;
    case BlendOperation::reverseSubtract:
      return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::min:
      return GL_MIN;
    case BlendOperation::max:
      return GL_MAX;
  }
  return GL_FUNC_ADD;
}

DeviceCore& coreOf(const CommandBuffer& commandBuffer) { return detail::coreOf(commandBuffer.device()); }

// Runs on the caller's index before a stage base is added. Without it, an oversized index could
// land in the range of the other stage.
void requireSlot(std::uint32_t index) {
  GLOAM_VERIFY(index < detail::kSlotsPerStage, "binding slot beyond the 16 of a stage");
}

// Null passes because the setters use it to unbind. Ownership is compared by core address: a GL
// name from another device could denote a different object in this context.
template <class Object>
void requireOwned(const Object* object, const DeviceCore& core) {
  GLOAM_VERIFY(object == nullptr || object->owner() == &core, "an object of another device was bound");
}

// Default state of every pass: depth "always, no writes", no culling, no bias, no scissor.
void resetPassState() {
  // GL state outlives the pass that set it, so every default is written again here. The scissor
  // and the write masks also limit clears, which is why this must run before the pass's load
  // actions.
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_SCISSOR_TEST);
  // GL writes depth only while the depth test is enabled. Keeping the test on with GL_ALWAYS lets
  // setDepthStencilState() turn writes on by changing just the function and the mask.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_FALSE);
  glDisable(GL_STENCIL_TEST);
  for (GLuint i = 0; i < kMaxColorAttachments; ++i) {
    glDisablei(GL_BLEND, i);
    glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Queue and command buffer

std::unique_ptr<CommandBuffer> CommandQueue::makeCommandBuffer() {
  return std::unique_ptr<CommandBuffer>(new CommandBuffer(device_));
}

// Sharing the device keeps its core usable for as long as this buffer exists. The submission state
// is shared too, so it can be handed to core.submit() and outlive the buffer.
CommandBuffer::CommandBuffer(std::shared_ptr<Device> device)
    : device_(std::move(device)), state_(std::make_shared<detail::SubmissionState>()) {}

CommandBuffer::~CommandBuffer() {
  GLOAM_VERIFY(!encoderOpen_, "a command buffer was released while one of its encoders was open");
  // A buffer that opened no encoder and staged no bytes has nothing to fence, and one already
  // committed was submitted then.
  if (state_->status == CommandBufferStatus::notCommitted &&
      (state_->encodedAnything || !state_->chunks.empty())) {
    // Work issued to GL runs whether or not it is committed; fence it so its staged bytes are
    // reused only after the GPU has read them. Its handlers are dropped, as for a buffer never
    // committed.
    auto& core = detail::coreOf(*device_);
    core.makeCurrent();
    state_->handlers.clear();
    core.submit(state_);
  }
}

// Claims the device for one encoder. The flag in the core covers all command buffers of the
// device, since their encoders change the same GL state and would disturb each other if
// interleaved. Failure is reported as false with nothing changed, which the make functions turn
// into a null encoder.
bool CommandBuffer::beginEncoder() {
  auto& core = detail::coreOf(*device_);
  if (state_->status != CommandBufferStatus::notCommitted || encoderOpen_ || core.encoderOpen) {
    return false;
  }
  core.makeCurrent();
  core.encoderOpen = true;
  encoderOpen_ = true;
  // Stays set after the encoder ends, even if it issued no command, and makes the destructor fence
  // an uncommitted buffer.
  state_->encodedAnything = true;
  return true;
}

// Each encoder's ended_ flag limits it to one call of this. A late second call would clear the
// core's flag while a different encoder held it.
void CommandBuffer::endEncoder() {
  detail::coreOf(*device_).encoderOpen = false;
  encoderOpen_ = false;
}

// Copies bytes into the current chunk and returns the GL buffer and offset to bind. For example,
// with length 20, alignment 256 and used at 256, padded is 32, the data goes to offset 256, 12
// zero bytes follow it, and used becomes (256 + 32 + 255) / 256 * 256 = 512.
std::pair<unsigned, std::uint64_t> CommandBuffer::stageBytes(const void* bytes, std::uint64_t length) {
  auto& core = detail::coreOf(*device_);
  const auto alignment = static_cast<std::uint64_t>(core.uniformAlignment);
  // Uniform blocks read whole 16-byte rows, so the staged block is padded to a multiple of 16.
  const std::uint64_t padded = (length + 15) / 16 * 16;
  auto& chunks = state_->chunks;
  // Only the newest chunk is tried; space left in earlier ones stays unused. The min() below keeps
  // used from passing size, so this unsigned subtraction does not wrap.
  if (chunks.empty() || chunks.back().size - chunks.back().used < padded) {
    chunks.push_back(core.takeChunk(padded));
  }
  auto& chunk = chunks.back();
  const std::uint64_t offset = chunk.used;
  std::memcpy(chunk.mapped + offset, bytes, static_cast<std::size_t>(length));
  // Clears the tail so that a shader reading the whole last row sees zeros instead of bytes left
  // from earlier use of the chunk.
  if (padded > length) {
    std::memset(chunk.mapped + offset + length, 0, static_cast<std::size_t>(padded - length));
  }
  // Rounding up here makes the next offset valid for a uniform binding. Close to the end the
  // rounded value can pass the chunk's size; the cap then leaves zero room, so the next non-empty
  // request takes a new chunk and the unaligned value is not handed out.
  chunk.used = std::min(chunk.size, (offset + padded + alignment - 1) / alignment * alignment);
  return {chunk.buffer, offset};
}

std::unique_ptr<RenderCommandEncoder> CommandBuffer::makeRenderCommandEncoder(
    const RenderPassDescriptor& pass) {
  auto& core = detail::coreOf(*device_);
  // Every attachment must be a render target of this device, and all must have one size.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  detail::FramebufferKey key{};
  auto check = [&](const Texture* texture, std::uint32_t level, std::uint32_t slice, bool depth) {
    if (texture == nullptr) {
      return true;
    }
    if (texture->owner() != &core || !hasUsage(texture->descriptor().usage, TextureUsage::renderTarget) ||
        isDepthFormat(texture->pixelFormat()) != depth || level >= texture->mipLevelCount() ||
        slice >= texture->arrayLength()) {
      return false;
    }
    const std::pair<std::uint32_t, std::uint32_t> levelSize{texture->widthAtLevel(level),
                                                            texture->heightAtLevel(level)};
    if (size && *size != levelSize) {
      return false;
    }
    size = levelSize;
    return true;
  };
  for (std::size_t i = 0; i < kMaxColorAttachments; ++i) {
    const auto& colour = pass.colorAttachments[i];
    if (!check(colour.texture, colour.level, colour.slice, false)) {
      return nullptr;
    }
    if (colour.texture != nullptr) {
      key[i] = detail::framebufferKeyEntry(detail::glNameOf(*colour.texture), colour.level, colour.slice);
    }
  }
  const auto& depth = pass.depthAttachment;
  if (!check(depth.texture, depth.level, depth.slice, true)) {
    return nullptr;
  }
  if (depth.texture != nullptr) {
    key[kMaxColorAttachments] =
        detail::framebufferKeyEntry(detail::glNameOf(*depth.texture), depth.level, depth.slice);
  }
  requireOwned(pass.timer, core);
  if (!size || !beginEncoder()) {
    return nullptr;
  }
  const GLuint framebuffer = core.framebufferFor(key, pass);
  if (framebuffer == 0) {
    endEncoder();
    return nullptr;
  }

  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  // The pass's time includes its clears.
  if (pass.timer != nullptr) {
    glBeginQuery(GL_TIME_ELAPSED, pass.timer->name_);
    pass.timer->started_ = true;
  }
  glViewport(0, 0, static_cast<GLsizei>(size->first), static_cast<GLsizei>(size->second));
  glDepthRangef(0.0f, 1.0f);
  resetPassState();
  std::vector<GLenum> discard;
  for (std::size_t i = 0; i < kMaxColorAttachments; ++i) {
    const auto& colour = pass.colorAttachments[i];
    if (colour.texture == nullptr) {
      continue;
    }
    if (colour.loadAction == LoadAction::clear) {
      const GLfloat value[4] = {
          static_cast<GLfloat>(colour.clearColor.red), static_cast<GLfloat>(colour.clearColor.green),
          static_cast<GLfloat>(colour.clearColor.blue), static_cast<GLfloat>(colour.clearColor.alpha)};
      glClearNamedFramebufferfv(framebuffer, GL_COLOR, static_cast<GLint>(i), value);
    } else if (colour.loadAction == LoadAction::dontCare) {
      discard.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
    }
  }
  if (depth.texture != nullptr) {
    if (depth.loadAction == LoadAction::clear) {
      glDepthMask(GL_TRUE);
      const GLfloat value = static_cast<GLfloat>(depth.clearDepth);
      glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &value);
      glDepthMask(GL_FALSE);
    } else if (depth.loadAction == LoadAction::dontCare) {
      discard.push_back(GL_DEPTH_ATTACHMENT);
    }
  }
  if (!discard.empty()) {
    glInvalidateNamedFramebufferData(framebuffer, static_cast<GLsizei>(discard.size()), discard.data());
  }
  return std::unique_ptr<RenderCommandEncoder>(new RenderCommandEncoder(*this, framebuffer, pass));
}

// Null means that this buffer is already committed or that an encoder is still open somewhere on
// the device.
std::unique_ptr<ComputeCommandEncoder> CommandBuffer::makeComputeCommandEncoder() {
  if (!beginEncoder()) {
    return nullptr;
  }
  return std::unique_ptr<ComputeCommandEncoder>(new ComputeCommandEncoder(*this));
}

std::unique_ptr<BlitCommandEncoder> CommandBuffer::makeBlitCommandEncoder() {
  if (!beginEncoder()) {
    return nullptr;
  }
  return std::unique_ptr<BlitCommandEncoder>(new BlitCommandEncoder(*this));
}

// Only records the drawable; commit() does the presenting. A second call replaces the first, and
// null cancels it.
void CommandBuffer::present(const std::shared_ptr<Drawable>& drawable) {
  GLOAM_VERIFY(state_->status == CommandBufferStatus::notCommitted, "present() after commit()");
  drawable_ = drawable;
}

void CommandBuffer::addCompletedHandler(std::function<void()> handler) {
  GLOAM_VERIFY(state_->status == CommandBufferStatus::notCommitted, "a handler was added after commit()");
  // An empty std::function throws when called, so it is dropped here instead of failing later at
  // completion.
  if (handler) {
    state_->handlers.push_back(std::move(handler));
  }
}

void CommandBuffer::commit() {
  GLOAM_VERIFY(!encoderOpen_, "commit() while an encoder is open");
  GLOAM_VERIFY(state_->status == CommandBufferStatus::notCommitted, "a command buffer was committed twice");
  auto& core = detail::coreOf(*device_);
  core.makeCurrent();
  // Presentation comes before submit(), so that whatever it issues is covered by this buffer's
  // fence. A drawable without a texture is skipped.
  if (drawable_ && drawable_->texture_) {
    drawable_->present();
  }
  // Released in either case, so a command buffer kept for its status does not also hold on to the
  // drawable.
  drawable_.reset();
  // Earlier work that has finished is retired before this buffer joins the queue: its own
  // handlers must never run inside its commit, where the caller has not yet done what follows it
  // (a renderer records the frame's time in its handler).
  core.retireSignalled();
  core.submit(state_);
}

// Commits first if the caller has not, so commit()'s contract applies here too: an open encoder
// aborts. The status is then read again, and a buffer already completed returns without making the
// context current.
void CommandBuffer::waitUntilCompleted() {
  if (state_->status == CommandBufferStatus::notCommitted) {
    commit();
  }
  if (state_->status == CommandBufferStatus::completed) {
    return;
  }
  auto& core = detail::coreOf(*device_);
  core.makeCurrent();
  core.retireThrough(state_.get());
  core.retireSignalled();
}

CommandBufferStatus CommandBuffer::status() const { return state_->status; }

// ---------------------------------------------------------------------------------------------
// Pass timers

std::shared_ptr<PassTimer> Device::makePassTimer() {
  core_->makeCurrent();
  GLint bits = 0;
  glGetQueryiv(GL_TIME_ELAPSED, GL_QUERY_COUNTER_BITS, &bits);
  if (bits <= 0) {
    return nullptr;
  }
  GLuint name = 0;
  glCreateQueries(GL_TIME_ELAPSED, 1, &name);
  if (name == 0) {
    return nullptr;
  }
  return std::shared_ptr<PassTimer>(new PassTimer(core_, name));
}

PassTimer::~PassTimer() {
  core_->makeCurrent();
  glDeleteQueries(1, &name_);
}

std::optional<std::uint64_t> PassTimer::elapsedNanoseconds() const {
  if (!started_) {
    return std::nullopt;
  }
  core_->makeCurrent();
  GLuint available = GL_FALSE;
  glGetQueryObjectuiv(name_, GL_QUERY_RESULT_AVAILABLE, &available);
  if (available != GL_TRUE) {
    return std::nullopt;
  }
  GLuint64 nanoseconds = 0;
  glGetQueryObjectui64v(name_, GL_QUERY_RESULT, &nanoseconds);
  return static_cast<std::uint64_t>(nanoseconds);
}

// ---------------------------------------------------------------------------------------------
// Render encoder

RenderCommandEncoder::RenderCommandEncoder(CommandBuffer& commandBuffer, unsigned framebuffer,
                                           RenderPassDescriptor desc)
    : commandBuffer_(&commandBuffer), framebuffer_(framebuffer), desc_(desc) {}

// Ending here lets a caller finish a pass by dropping its encoder. The encoder holds a plain
// pointer to its command buffer and must therefore be destroyed before it.
RenderCommandEncoder::~RenderCommandEncoder() { endEncoding(); }

// Checks the pipeline against the pass, then binds it and its blend state. Depth, culling, bias
// and viewport are left alone, so they carry over from one pipeline to the next within the pass.
void RenderCommandEncoder::setRenderPipelineState(const RenderPipelineState& pipeline) {
  auto& core = coreOf(*commandBuffer_);
  requireOwned(&pipeline, core);
  const auto& formats = pipeline.descriptor();
  for (std::size_t i = 0; i < kMaxColorAttachments; ++i) {
    const Texture* target = desc_.colorAttachments[i].texture;
    const auto& format = formats.colorAttachments[i].pixelFormat;
    // A pipeline without a fragment function writes no colour, so its colour formats are not
    // compared. With one, an unbound attachment requires an absent format and a bound attachment
    // requires exactly the texture's format.
    const bool matches = target == nullptr ? !format.has_value() || !formats.fragmentFunction
                                           : (!formats.fragmentFunction || format == target->pixelFormat());
    GLOAM_VERIFY(matches, "the pipeline's colour formats differ from the pass's attachments");
  }
  const Texture* depth = desc_.depthAttachment.texture;
  // Depth is matched in both directions, whatever the fragment function: no attachment requires no
  // format, and with an attachment an absent format counts as a mismatch.
  GLOAM_VERIFY(depth == nullptr ? !formats.depthAttachmentPixelFormat
                                : formats.depthAttachmentPixelFormat == depth->pixelFormat(),
               "the pipeline's depth format differs from the pass's depth attachment");
  // A program made current by glUseProgram takes precedence over a bound program pipeline, so it
  // has to be cleared for the pipeline to take effect.
  glUseProgram(0);
  glBindProgramPipeline(pipeline.pipeline_);
  for (GLuint i = 0; i < kMaxColorAttachments; ++i) {
    const auto& blend = formats.colorAttachments[i];
    if (blend.blendingEnabled) {
      glEnablei(GL_BLEND, i);
      glBlendFuncSeparatei(
          i, blendFactorOf(blend.sourceRGBBlendFactor), blendFactorOf(blend.destinationRGBBlendFactor),
          blendFactorOf(blend.sourceAlphaBlendFactor), blendFactorOf(blend.destinationAlphaBlendFactor));
      glBlendEquationSeparatei(i, blendOperationOf(blend.rgbBlendOperation),
                               blendOperationOf(blend.alphaBlendOperation));
    } else {
      // Needed when switching pipelines inside a pass: blending enabled by the previous one would
      // otherwise remain on for this attachment.
      glDisablei(GL_BLEND, i);
    }
  }
  // Kept as a plain pointer and read again by prepareDraw(), so the pipeline must outlive the
  // draws that use it.
  pipeline_ = &pipeline;
}

// Both values are copied into GL at once, so the state object is not needed afterwards. The depth
// test itself stays enabled from resetPassState().
void RenderCommandEncoder::setDepthStencilState(const DepthStencilState& state) {
  glDepthFunc(detail::glCompareOf(state.descriptor().depthCompareFunction));
  glDepthMask(state.descriptor().depthWriteEnabled ? GL_TRUE : GL_FALSE);
}

void RenderCommandEncoder::setCullMode(CullMode mode) {
  if (mode == CullMode::none) {
    glDisable(GL_CULL_FACE);
    return;
  }
  glEnable(GL_CULL_FACE);
  glCullFace(mode == CullMode::front ? GL_FRONT : GL_BACK);
}

void RenderCommandEncoder::setFrontFacingWinding(Winding winding) {
  glFrontFace(winding == Winding::counterClockwise ? GL_CCW : GL_CW);
}

void RenderCommandEncoder::setDepthBias(float depthBias, float slopeScale, float clamp) {
  // With both terms zero the offset is zero whatever the clamp is, so the feature is turned off.
  if (depthBias == 0.0f && slopeScale == 0.0f) {
    glDisable(GL_POLYGON_OFFSET_FILL);
    return;
  }
  glEnable(GL_POLYGON_OFFSET_FILL);
  if (coreOf(*commandBuffer_).hasPolygonOffsetClamp) {
    // GL takes the slope factor before the constant units, the reverse of this method's parameter
    // order. Where the clamped call is unavailable, the clamp value is ignored.
    glPolygonOffsetClamp(slopeScale, depthBias, clamp);
  } else {
    glPolygonOffset(slopeScale, depthBias);
  }
}

// The indexed call accepts floats, so fractional origins and sizes survive; plain glViewport would
// cut them to integers. It replaces the full-attachment viewport set when the pass began.
void RenderCommandEncoder::setViewport(const Viewport& viewport) {
  glViewportIndexedf(0, static_cast<GLfloat>(viewport.originX), static_cast<GLfloat>(viewport.originY),
                     static_cast<GLfloat>(viewport.width), static_cast<GLfloat>(viewport.height));
  glDepthRangef(static_cast<GLfloat>(viewport.znear), static_cast<GLfloat>(viewport.zfar));
}

// Shared by the vertex and fragment setters, which have already turned the slot into a binding.
// The buffer is bound from the offset to its end: length 1024 with offset 256 exposes 768 bytes.
void RenderCommandEncoder::setBufferAt(const Buffer* buffer, std::uint64_t offset, std::uint32_t binding) {
  auto& core = coreOf(*commandBuffer_);
  requireOwned(buffer, core);
  if (buffer == nullptr) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, 0);
    return;
  }
  // An offset equal to the length is refused as well, because glBindBufferRange does not accept an
  // empty range.
  GLOAM_VERIFY(offset < buffer->length(), "buffer offset beyond the buffer's end");
  GLOAM_VERIFY(offset % static_cast<std::uint64_t>(core.storageAlignment) == 0,
               "buffer offset not aligned for storage access");
  glBindBufferRange(GL_SHADER_STORAGE_BUFFER, binding, detail::glNameOf(*buffer),
                    static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(buffer->length() - offset));
}

// Copies the bytes before returning, so the caller may reuse its memory at once. They are bound as
// a uniform block, while setBufferAt() binds storage; GL numbers these two kinds of binding
// separately, so one index can hold both.
void RenderCommandEncoder::setBytesAt(const void* bytes, std::uint64_t length, std::uint32_t binding) {
  GLOAM_VERIFY(bytes != nullptr && length > 0 && length <= 64 * 1024,
               "inline bytes must be 1 byte to 64 KiB");
  const auto [buffer, offset] = commandBuffer_->stageBytes(bytes, length);
  // Repeats the rounding of stageBytes(), so 20 bytes are bound as 32 and the zeroed tail is part
  // of the range.
  glBindBufferRange(GL_UNIFORM_BUFFER, binding, buffer, static_cast<GLintptr>(offset),
                    static_cast<GLsizeiptr>((length + 15) / 16 * 16));
}

void RenderCommandEncoder::setVertexBuffer(const Buffer* buffer, std::uint64_t offset, std::uint32_t index) {
  requireSlot(index);
  setBufferAt(buffer, offset, index);
}

// Fragment buffers are shifted by a base because GL has one set of buffer bindings for all stages;
// vertex buffers use the index unchanged.
void RenderCommandEncoder::setFragmentBuffer(const Buffer* buffer, std::uint64_t offset,
                                             std::uint32_t index) {
  requireSlot(index);
  setBufferAt(buffer, offset, detail::kFragmentBufferBase + index);
}

void RenderCommandEncoder::setVertexBytes(const void* bytes, std::uint64_t length, std::uint32_t index) {
  requireSlot(index);
  setBytesAt(bytes, length, index);
}

void RenderCommandEncoder::setFragmentBytes(const void* bytes, std::uint64_t length, std::uint32_t index) {
  requireSlot(index);
  setBytesAt(bytes, length, detail::kFragmentBufferBase + index);
}

// Textures are laid out the other way round from buffers: here the vertex stage is shifted and the
// fragment stage uses the index unchanged.
void RenderCommandEncoder::setVertexTexture(const Texture* texture, std::uint32_t index) {
  requireSlot(index);
  requireOwned(texture, coreOf(*commandBuffer_));
  glBindTextureUnit(detail::kVertexTextureBase + index, detail::glNameOf(texture));
}

void RenderCommandEncoder::setFragmentTexture(const Texture* texture, std::uint32_t index) {
  requireSlot(index);
  requireOwned(texture, coreOf(*commandBuffer_));
  glBindTextureUnit(index, detail::glNameOf(texture));
}

// A sampler acts on the texture unit of the same number, so this shift must stay equal to the one
// in setVertexTexture(). The same holds for the unshifted fragment pair.
void RenderCommandEncoder::setVertexSamplerState(const SamplerState* sampler, std::uint32_t index) {
  requireSlot(index);
  requireOwned(sampler, coreOf(*commandBuffer_));
  glBindSampler(detail::kVertexTextureBase + index, detail::glNameOf(sampler));
}

void RenderCommandEncoder::setFragmentSamplerState(const SamplerState* sampler, std::uint32_t index) {
  requireSlot(index);
  requireOwned(sampler, coreOf(*commandBuffer_));
  glBindSampler(index, detail::glNameOf(sampler));
}

// Common checks and setup for both draw calls. gl_InstanceID does not include the base instance,
// so the value is passed in a uniform for shaders that declare it; a negative location means there
// is none to set.
void RenderCommandEncoder::prepareDraw(std::uint32_t baseInstance) {
  GLOAM_VERIFY(!ended_, "a draw after endEncoding()");
  GLOAM_VERIFY(pipeline_ != nullptr, "a draw without a render pipeline");
  if (pipeline_->baseInstanceLocation_ >= 0) {
    // Names the program explicitly, because drawing through a program pipeline leaves no current
    // program for glUniform to address.
    glProgramUniform1i(pipeline_->vertexProgram_, pipeline_->baseInstanceLocation_,
                       static_cast<GLint>(baseInstance));
  }
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, std::uint32_t vertexStart,
                                          std::uint32_t vertexCount, std::uint32_t instanceCount,
                                          std::uint32_t baseInstance) {
  prepareDraw(baseInstance);
  // Comes after prepareDraw(), so even an empty draw must have a pipeline and an open encoder.
  if (vertexCount == 0 || instanceCount == 0) {
    return;
  }
  glDrawArraysInstancedBaseInstance(primitiveMode(type), static_cast<GLint>(vertexStart),
                                    static_cast<GLsizei>(vertexCount), static_cast<GLsizei>(instanceCount),
                                    baseInstance);
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, std::uint32_t indexCount,
                                                 IndexType indexType, const Buffer& indexBuffer,
                                                 std::uint64_t indexBufferOffset, std::uint32_t instanceCount,
                                                 std::int32_t baseVertex, std::uint32_t baseInstance) {
  prepareDraw(baseInstance);
  requireOwned(&indexBuffer, coreOf(*commandBuffer_));
  const std::uint64_t indexSize = indexType == IndexType::uint16 ? 2 : 4;
  GLOAM_VERIFY(indexBufferOffset % indexSize == 0, "index buffer offset not aligned to the index size");
  // Subtracting from the length, once the offset is known to fit, avoids the overflow that adding
  // to the offset could cause, and the product is formed in 64 bits. Six 16-bit indices at offset
  // 4 need 12 bytes, so the buffer must hold at least 16.
  GLOAM_VERIFY(indexBufferOffset <= indexBuffer.length() &&
                   std::uint64_t{indexCount} * indexSize <= indexBuffer.length() - indexBufferOffset,
               "the draw reads past the end of its index buffer");
  if (indexCount == 0 || instanceCount == 0) {
    return;
  }
  // The index buffer belongs to the device's one shared vertex array, so it is attached for each
  // draw and not remembered between them.
  glVertexArrayElementBuffer(coreOf(*commandBuffer_).vertexArray, detail::glNameOf(indexBuffer));
  glDrawElementsInstancedBaseVertexBaseInstance(
      primitiveMode(type), static_cast<GLsizei>(indexCount),
      indexType == IndexType::uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
      reinterpret_cast<const void*>(static_cast<std::uintptr_t>(indexBufferOffset)),
      static_cast<GLsizei>(instanceCount), baseVertex, baseInstance);
}

void RenderCommandEncoder::endEncoding() {
  if (ended_) {
    return;
  }
  ended_ = true;
  std::vector<GLenum> discard;
  for (std::size_t i = 0; i < kMaxColorAttachments; ++i) {
    const auto& colour = desc_.colorAttachments[i];
    if (colour.texture != nullptr && colour.storeAction == StoreAction::dontCare) {
      discard.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
    }
  }
  if (desc_.depthAttachment.texture != nullptr &&
      desc_.depthAttachment.storeAction == StoreAction::dontCare) {
    discard.push_back(GL_DEPTH_ATTACHMENT);
  }
  if (!discard.empty()) {
    glInvalidateNamedFramebufferData(framebuffer_, static_cast<GLsizei>(discard.size()), discard.data());
  }
  if (desc_.timer != nullptr) {
    glEndQuery(GL_TIME_ELAPSED);
  }
  // Render targets become ordinary textures again for the next pass.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDepthMask(GL_FALSE);
  commandBuffer_->endEncoder();
}

// ---------------------------------------------------------------------------------------------
// Compute encoder

ComputeCommandEncoder::~ComputeCommandEncoder() { endEncoding(); }

void ComputeCommandEncoder::setComputePipelineState(const ComputePipelineState& pipeline) {
  requireOwned(&pipeline, coreOf(*commandBuffer_));
  glBindProgramPipeline(0);
  // Compute uses a current program, unlike rendering. endEncoding() clears it again so that it
  // does not override a later render pipeline.
  glUseProgram(pipeline.program_);
  pipeline_ = &pipeline;
}

// Compute has a single stage, so the index is used unshifted and shares its binding with the
// vertex slot of that number. Ending an encoder does not unbind it.
void ComputeCommandEncoder::setBuffer(const Buffer* buffer, std::uint64_t offset, std::uint32_t index) {
  requireSlot(index);
  auto& core = coreOf(*commandBuffer_);
  requireOwned(buffer, core);
  if (buffer == nullptr) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, index, 0);
    return;
  }
  GLOAM_VERIFY(offset < buffer->length() && offset % static_cast<std::uint64_t>(core.storageAlignment) == 0,
               "buffer offset beyond the end or not aligned for storage access");
  glBindBufferRange(GL_SHADER_STORAGE_BUFFER, index, detail::glNameOf(*buffer), static_cast<GLintptr>(offset),
                    static_cast<GLsizeiptr>(buffer->length() - offset));
}

void ComputeCommandEncoder::setBytes(const void* bytes, std::uint64_t length, std::uint32_t index) {
  requireSlot(index);
  GLOAM_VERIFY(bytes != nullptr && length > 0 && length <= 64 * 1024,
               "inline bytes must be 1 byte to 64 KiB");
  const auto [buffer, offset] = commandBuffer_->stageBytes(bytes, length);
  glBindBufferRange(GL_UNIFORM_BUFFER, index, buffer, static_cast<GLintptr>(offset),
                    static_cast<GLsizeiptr>((length + 15) / 16 * 16));
}

// Binds the texture for sampling and, if it allows shader writes, also as an image under the same
// index. The mip level selects the image's level only; for a texture without write usage it is
// neither used nor checked.
void ComputeCommandEncoder::setTexture(const Texture* texture, std::uint32_t index, std::uint32_t mipLevel) {
  requireSlot(index);
  requireOwned(texture, coreOf(*commandBuffer_));
  glBindTextureUnit(index, detail::glNameOf(texture));
  if (texture != nullptr && hasUsage(texture->descriptor().usage, TextureUsage::shaderWrite)) {
    GLOAM_VERIFY(mipLevel < texture->mipLevelCount(), "image level beyond the texture's mip chain");
    glBindImageTexture(index, detail::glNameOf(*texture), static_cast<GLint>(mipLevel),
                       texture->type() == TextureType::texture2DArray ? GL_TRUE : GL_FALSE, 0, GL_READ_WRITE,
                       detail::glFormatOf(texture->pixelFormat()).internalFormat);
  } else {
    // Breaks any earlier image binding at this index, so a shader cannot write to the texture set
    // there before.
    glBindImageTexture(index, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
  }
}

void ComputeCommandEncoder::setSamplerState(const SamplerState* sampler, std::uint32_t index) {
  requireSlot(index);
  requireOwned(sampler, coreOf(*commandBuffer_));
  glBindSampler(index, detail::glNameOf(sampler));
}

void ComputeCommandEncoder::dispatchThreadgroups(std::uint32_t groupsX, std::uint32_t groupsY,
                                                 std::uint32_t groupsZ) {
  GLOAM_VERIFY(!ended_, "a dispatch after endEncoding()");
  GLOAM_VERIFY(pipeline_ != nullptr, "a dispatch without a compute pipeline");
  const auto& core = coreOf(*commandBuffer_);
  GLOAM_VERIFY(groupsX <= static_cast<std::uint32_t>(core.maxComputeGroupCount[0]) &&
                   groupsY <= static_cast<std::uint32_t>(core.maxComputeGroupCount[1]) &&
                   groupsZ <= static_cast<std::uint32_t>(core.maxComputeGroupCount[2]),
               "more threadgroups than the device can dispatch");
  // The limits are checked first, so a zero on one axis does not excuse an oversized count on
  // another.
  if (groupsX == 0 || groupsY == 0 || groupsZ == 0) {
    return;
  }
  // No barrier is issued between dispatches. Work that reads what this dispatch writes belongs in
  // a later encoder, after the barrier in endEncoding().
  glDispatchCompute(groupsX, groupsY, groupsZ);
}

void ComputeCommandEncoder::endEncoding() {
  if (ended_) {
    return;
  }
  ended_ = true;
  // Shader writes to storage buffers and images are not ordered with later commands by themselves.
  // The barrier covers every kind of use because the next reader is not known here.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  glUseProgram(0);
  commandBuffer_->endEncoder();
}

// ---------------------------------------------------------------------------------------------
// Blit encoder

BlitCommandEncoder::~BlitCommandEncoder() { endEncoding(); }

// Bad ranges, overlap and an ended encoder return false with nothing copied, whereas a buffer of
// another device aborts. A size of zero within range succeeds without a GL call.
bool BlitCommandEncoder::copyBuffer(const Buffer& source, std::uint64_t sourceOffset,
                                    const Buffer& destination, std::uint64_t destinationOffset,
                                    std::uint64_t size) {
  auto& core = coreOf(*commandBuffer_);
  requireOwned(&source, core);
  requireOwned(&destination, core);
  auto fits = [](std::uint64_t offset, std::uint64_t length, std::uint64_t total) {
    // Written so that no sum can overflow: offset 100 and length 50 in a total of 128 fail because
    // 50 exceeds 28.
    return offset <= total && length <= total - offset;
  };
  if (ended_ || !fits(sourceOffset, size, source.length()) ||
      !fits(destinationOffset, size, destination.length())) {
    return false;
  }
  // Both ranges are known to fit, so these sums cannot wrap. Ranges that just touch are allowed:
  // copying 16 bytes from 0 to 16 passes, from 0 to 8 does not.
  if (&source == &destination && sourceOffset < destinationOffset + size &&
      destinationOffset < sourceOffset + size) {
    return false;  // overlapping ranges of one buffer
  }
  if (size > 0) {
    glCopyNamedBufferSubData(detail::glNameOf(source), detail::glNameOf(destination),
                             static_cast<GLintptr>(sourceOffset), static_cast<GLintptr>(destinationOffset),
                             static_cast<GLsizeiptr>(size));
  }
  return true;
}

// Copies texels unchanged, with no scaling or conversion, which is why one width and height serve
// both sides and the formats must be equal. Unlike the buffer copy, an empty region is refused.
bool BlitCommandEncoder::copyTexture(const Texture& source, std::uint32_t sourceSlice,
                                     std::uint32_t sourceLevel, Origin sourceOrigin, std::uint32_t width,
                                     std::uint32_t height, const Texture& destination,
                                     std::uint32_t destinationSlice, std::uint32_t destinationLevel,
                                     Origin destinationOrigin) {
  auto& core = coreOf(*commandBuffer_);
  requireOwned(&source, core);
  requireOwned(&destination, core);
  auto inside = [&](const Texture& texture, std::uint32_t slice, std::uint32_t level, Origin origin) {
    return slice < texture.arrayLength() && level < texture.mipLevelCount() &&
           std::uint64_t{origin.x} + width <= texture.widthAtLevel(level) &&
           std::uint64_t{origin.y} + height <= texture.heightAtLevel(level);
  };
  if (ended_ || width == 0 || height == 0 || source.pixelFormat() != destination.pixelFormat() ||
      !inside(source, sourceSlice, sourceLevel, sourceOrigin) ||
      !inside(destination, destinationSlice, destinationLevel, destinationOrigin)) {
    return false;
  }
  auto target = [](const Texture& texture) {
    return texture.type() == TextureType::texture2DArray ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  };
  // The slice is passed as the z coordinate, with a depth of 1, so one layer is copied per call.
  glCopyImageSubData(detail::glNameOf(source), target(source), static_cast<GLint>(sourceLevel),
                     static_cast<GLint>(sourceOrigin.x), static_cast<GLint>(sourceOrigin.y),
                     static_cast<GLint>(sourceSlice), detail::glNameOf(destination), target(destination),
                     static_cast<GLint>(destinationLevel), static_cast<GLint>(destinationOrigin.x),
                     static_cast<GLint>(destinationOrigin.y), static_cast<GLint>(destinationSlice),
                     static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1);
  return true;
}

bool BlitCommandEncoder::copyTextureToBuffer(const Texture& source, std::uint32_t sourceSlice,
                                             std::uint32_t sourceLevel, Origin sourceOrigin,
                                             std::uint32_t width, std::uint32_t height,
                                             const Buffer& destination, std::uint64_t destinationOffset,
                                             std::uint64_t bytesPerRow) {
  auto& core = coreOf(*commandBuffer_);
  requireOwned(&source, core);
  requireOwned(&destination, core);
  const std::uint64_t pixelBytes = bytesPerPixel(source.pixelFormat());
  // The zero test on pixelBytes comes before the remainder that divides by it. Rows must be a
  // whole number of pixels because GL's pack row length counts pixels, not bytes.
  if (ended_ || width == 0 || height == 0 || pixelBytes == 0 || isDepthFormat(source.pixelFormat()) ||
      sourceSlice >= source.arrayLength() || sourceLevel >= source.mipLevelCount() ||
      std::uint64_t{sourceOrigin.x} + width > source.widthAtLevel(sourceLevel) ||
      std::uint64_t{sourceOrigin.y} + height > source.heightAtLevel(sourceLevel) ||
      bytesPerRow < pixelBytes * width || bytesPerRow % pixelBytes != 0) {
    return false;
  }
  // Everything in 64 bits: the last row ends at offset + (height - 1) * stride + width * pixel.
  const std::uint64_t needed = (std::uint64_t{height} - 1) * bytesPerRow + pixelBytes * width;
  if (destinationOffset > destination.length() || needed > destination.length() - destinationOffset ||
      needed > static_cast<std::uint64_t>(std::numeric_limits<GLsizei>::max())) {
    return false;
  }
  const auto format = detail::glFormatOf(source.pixelFormat());
  // While a pack buffer is bound, GL takes the pointer argument of the read as an offset into that
  // buffer, so the copy needs no client memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, detail::glNameOf(destination));
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(bytesPerRow / pixelBytes));
  glGetTextureSubImage(
      detail::glNameOf(source), static_cast<GLint>(sourceLevel), static_cast<GLint>(sourceOrigin.x),
      static_cast<GLint>(sourceOrigin.y), static_cast<GLint>(sourceSlice), static_cast<GLsizei>(width),
      static_cast<GLsizei>(height), 1, format.transferFormat, format.transferType,
      static_cast<GLsizei>(needed), reinterpret_cast<void*>(static_cast<std::uintptr_t>(destinationOffset)));
  // Pack state belongs to the context, so both settings are put back; a later read would otherwise
  // inherit this row length and destination.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // The buffer is mapped persistently; the completion fence then makes the bytes visible.
  glMemoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);
  return true;
}

// Rebuilds the smaller levels from the base level, overwriting what they held. A texture with one
// level has nothing to build and still counts as success.
bool BlitCommandEncoder::generateMipmaps(const Texture& texture) {
  requireOwned(&texture, coreOf(*commandBuffer_));
  if (ended_ || isDepthFormat(texture.pixelFormat())) {
    return false;
  }
  if (texture.mipLevelCount() > 1) {
    glGenerateTextureMipmap(detail::glNameOf(texture));
  }
  return true;
}

// No GL state to undo: the copies name their objects directly, and the texture read restores its
// own pack settings.
void BlitCommandEncoder::endEncoding() {
  if (ended_) {
    return;
  }
  ended_ = true;
  commandBuffer_->endEncoder();
}

}  // namespace platform::gpu
