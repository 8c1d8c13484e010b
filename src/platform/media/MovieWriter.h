#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaError.h"

namespace platform {

// Whether FFmpeg here has the encoders the writer uses (libx264 and AAC).
bool movieEncodingAvailable();

// A rational number of FFmpeg's kind: frame rates (60/1) and time bases (1/60, 1/1000000).
struct MediaRational {
  int num = 0;
  int den = 1;
};

enum class H264Profile { baseline, main, high };

enum class PcmSampleFormat { float32Interleaved, int16Interleaved };

struct MovieVideoSettings {
  int width = 1280;  // both even: the encoder works in 4:2:0
  int height = 720;
  MediaRational frameRate{30, 1};  // the stream's nominal rate; also the default time base
  // Time base of the pts given to appendVideoFrame; {0, 1} means 1 / frameRate.
  MediaRational timeBase{0, 1};
  H264Profile profile = H264Profile::high;
  std::int64_t bitRate = 6'500'000;  // average bits per second
  int keyFrameInterval = 30;         // at most this many frames between key frames
  std::string preset = "veryfast";   // libx264's speed preset
  int encoderThreads = 4;            // 0 lets libx264 choose
  // Frames between references; -1 leaves it to the preset. 0 keeps decode order equal to display
  // order, so a stream of uneven frame times has exactly the length its stamps give.
  int maxBFrames = -1;
};

struct MovieAudioSettings {
  // What the caller appends.
  PcmSampleFormat inputFormat = PcmSampleFormat::float32Interleaved;
  int inputSampleRate = 44100;
  int inputChannels = 2;
  // What the file holds (AAC-LC).
  int sampleRate = 44100;
  int channels = 2;
  std::int64_t bitRate = 128'000;
};

struct MovieWriterSettings {
  MovieVideoSettings video;
  std::optional<MovieAudioSettings> audio;  // none: a movie without sound
  // Video frames waiting for the encoder before appends block; the writer's memory bound.
  int maxQueuedVideoFrames = 4;
};

// Writes one H.264 (+ AAC) MPEG-4 file through FFmpeg. Frames are 8-bit BGRA rows, top row first;
// the encoding runs on a worker thread of the writer, so appends only queue. Every call may
// throw MediaError; after a failure of the worker (a full disk, an encoder error) state() turns
// failed, appends throw that failure and finish() rethrows it.
//
// Threads: one producer thread at a time calls the append operations and finish(); state(),
// isReadyForMoreMediaData() and the counters may be read from any thread.
class MovieWriter {
 public:
  enum class State { writing, failed, finished };

  // Opens the file (replacing an existing one) and the encoders, and writes the container header.
  MovieWriter(const std::filesystem::path& output, MovieWriterSettings settings);
  ~MovieWriter();  // without finish(): stops the worker and closes the unfinished file
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  const MovieWriterSettings& settings() const;
  State state() const;
  // Room for one more video frame without blocking, and still writing.
  bool isReadyForMoreMediaData() const;

  // A buffer of width * height * 4 bytes from the writer's pool (tightly packed rows), to draw
  // a frame into and hand back through appendVideoFrame without a copy.
  std::vector<std::uint8_t> takeFrameBuffer();
  // Queues one frame at `pts` in the video time base; pts must increase strictly. Blocks while
  // maxQueuedVideoFrames frames wait (back-pressure); throws when the writer has failed.
  void appendVideoFrame(std::vector<std::uint8_t> bgraFrame, std::int64_t pts);
  // The same for rows `strideBytes` apart in caller memory; copies them into a pool buffer.
  void appendVideoFrame(const std::uint8_t* bgra, std::int64_t strideBytes, std::int64_t pts);

  // The same without a copy: the rows stay in caller memory until `release` is called, on the
  // writer's thread once the frame is converted (or at once when the append throws, or when the
  // writer stops before reaching it). The memory must stay valid and unchanged until then.
  void appendVideoFrame(const std::uint8_t* bgra, std::int64_t strideBytes, std::int64_t pts,
                        std::function<void()> release);

  // Shows the last appended frame again from `pts` (which must increase like any frame's), so the
  // picture lasts to a given time without handing its pixels in again; nothing before any frame.
  void repeatLastVideoFrame(std::int64_t pts);

  // Queues interleaved PCM in the input format; audio is one continuous stream from time 0.
  void appendAudio(const float* samples, std::int64_t frameCount);
  void appendAudio(const std::int16_t* samples, std::int64_t frameCount);

  // Drains the queue, flushes both encoders and writes the trailer; throws the first failure.
  void finish();

  std::int64_t encodedVideoFrames() const;
  std::int64_t encodedAudioSamples() const;  // per channel, at the output rate

 private:
  struct Impl;
  void appendAudioBytes(const void* samples, std::int64_t frameCount, std::int64_t bytesPerFrame,
                        PcmSampleFormat format);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
