/*
 * Moves each slot through a cycle: capture() takes a free one and records a blit into it, the
 * command buffer's completion marks it copied, deliverFinished() gives it to the recorder as
 * encoding, and the recorder's callback sets it free again. The state is a separately shared
 * atomic, so a late callback can still write it after this object has been destroyed.
 */
#include "engine/shell/VistrelRecordingCapture.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "studio/creator/StudioScreenRecorder.h"

namespace gpu = platform::gpu;

VistrelRecordingCapture::VistrelRecordingCapture(std::shared_ptr<gpu::Device> device,
                                                 std::shared_ptr<StudioScreenRecorder> recorder)
    : device_(std::move(device)), recorder_(std::move(recorder)), slots_(kBufferCount) {}

VistrelRecordingCapture::~VistrelRecordingCapture() {
  // One deadline covers all slots together, so several stuck buffers still cost five seconds in
  // total, not five each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (Slot& slot : slots_) {
    while (*slot.state == SlotState::encoding && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // An encoder that never answered may still read the memory: it is left to it, not freed.
    if (*slot.state == SlotState::encoding) new std::shared_ptr<gpu::Buffer>(std::move(slot.buffer));
  }
}

void VistrelRecordingCapture::deliverFinished() {
  // Oldest first, so the recorder sees its frames in order.
  std::vector<Slot*> ready;
  for (Slot& slot : slots_)
    if (*slot.state == SlotState::copied) ready.push_back(&slot);
  std::sort(ready.begin(), ready.end(),
            [](const Slot* a, const Slot* b) { return a->sequence < b->sequence; });
  for (Slot* slot : ready) {
    // Widened to 64 bits before multiplying, at four bytes per pixel: 1920 by 1080 gives 8,294,400
    // bytes.
    const std::uint64_t bytes = std::uint64_t{slot->width} * slot->height * 4;
    // Recording may have stopped since the copy was recorded. Such a frame is dropped and its slot
    // becomes usable at once.
    if (!recorder_->isRecording() || slot->buffer->contents().size() < bytes) {
      *slot->state = SlotState::free;
      continue;
    }
    *slot->state = SlotState::encoding;
    // The slot is marked encoding before this call because the callback may run on the encoder's
    // thread before the call returns. Marking it afterwards could overwrite free and lose the slot
    // for good.
    recorder_->submitFrame(slot->buffer->contents().data(), std::int64_t{slot->width} * 4,
                           static_cast<int>(slot->width), static_cast<int>(slot->height), slot->captureSec,
                           [state = slot->state] { *state = SlotState::free; });
  }
}

void VistrelRecordingCapture::capture(gpu::CommandBuffer& commands, const gpu::Texture& frame,
                                      double nowSec) {
  recorder_->setFrameSize(static_cast<int>(frame.width()), static_cast<int>(frame.height()));
  if (!recorder_->wantsFrame(nowSec)) return;
  const auto free =
      std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return *s.state == SlotState::free; });
  if (free == slots_.end()) return;
  // The recorder's frames have even sides; the copy takes the top-left part that fits.
  const std::uint32_t width = frame.width() & ~1u, height = frame.height() & ~1u;
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (bytes == 0) return;
  // Buffers are made on first use and replaced when the frame size changes. The slot is free here,
  // so the encoder has already finished with the old buffer.
  if (!free->buffer || free->buffer->length() != bytes) {
    free->buffer = device_->makeBuffer(bytes, gpu::StorageMode::shared);
    if (!free->buffer) return;
  }
  auto blit = commands.makeBlitCommandEncoder();
  if (!blit) return;
  const bool copied = blit->copyTextureToBuffer(frame, 0, 0, {0, 0}, width, height, *free->buffer, 0,
                                                std::uint64_t{width} * 4);
  // The encoder is ended even if the copy failed, as the command buffer needs that before further
  // work. The slot's state is still free, so a failed copy costs nothing but this frame.
  blit->endEncoding();
  if (!copied) return;
  free->width = width;
  free->height = height;
  free->captureSec = nowSec;
  // Slots are reused in whatever order they come free, so their position says nothing about age;
  // this number does.
  free->sequence = nextSequence_++;
  *free->state = SlotState::copying;
  commands.addCompletedHandler([state = free->state] { *state = SlotState::copied; });
}
