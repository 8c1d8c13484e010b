#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioOutput.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/WorkerQueue.h"
#include "platform/media/MovieWriter.h"
#include "studio/creator/CreatorScreenRecorder.h"

// Scales a BGRA frame (rows `strideBytes` apart) to fit inside the target frame, keeping its
// aspect, centred on black.
void letterboxFrame(const std::uint8_t* source, std::int64_t strideBytes, int sourceWidth, int sourceHeight,
                    std::uint8_t* target, int targetWidth, int targetHeight);

// Our screen recorder: the composited window frames its owner hands in (read back from the GPU
// without stalling the frame loop), the app audio heard through the audio output's tap and, when
// switched on and present, the microphone, encoded to H.264 + AAC on the movie writer's thread.
// Frames that arrive while the encoder is busy are dropped rather than waited for; silence fills
// the sound track where no audio arrived, so picture and sound keep the wall clock's time.
//
// Threads: everything but the audio blocks is called on the main thread (the window loop's); the
// stop handler runs on a finishing thread of the recorder.
class StudioScreenRecorder final : public CreatorScreenRecorder {
 public:
  struct Options {
    double framesPerSecond = 30;
    // Sound may trail the picture by this much before silence is filled in.
    double maxAudioLagSec = 0.25;
    std::shared_ptr<platform::audio::AudioOutput> appAudio = nullptr;  // none: a silent sound track
    std::function<std::unique_ptr<platform::audio::AudioCaptureDevice>()> makeMicrophone = nullptr;
    const platform::Clock* clock = nullptr;
  };

  explicit StudioScreenRecorder(Options options);
  ~StudioScreenRecorder() override;

  // The size of the frames the owner will hand in (the window's drawable); 0 x 0 until a window
  // is attached, and recording is unavailable until then.
  void setFrameSize(int width, int height);

  bool isAvailable() const override;
  void setMicrophoneEnabled(bool enabled) override { microphone_ = enabled; }
  void setCameraEnabled(bool enabled) override { camera_ = enabled; }
  void startRecording(Handler handler) override;
  // When the finished movie cannot be put at `output`, it is kept in the temporary folder and the
  // error says where.
  void stopRecording(const std::filesystem::path& output, Handler handler) override;

  bool isRecording() const { return writer_ != nullptr; }
  // Whether a frame captured now would be recorded: recording, its time has come and the encoder
  // has room.
  bool wantsFrame(double nowSec) const;
  // A buffer for one frame (width * height * 4 bytes) from the writer's pool.
  std::vector<std::uint8_t> takeFrameBuffer();
  // One composited frame, rows top first, captured at `captureSec` (monotonic). A frame of another
  // size than the recording's (the window was resized) is scaled into it, letterboxed.
  void submitFrame(std::vector<std::uint8_t> bgra, int width, int height, double captureSec);

  // The same without a copy: rows `strideBytes` apart stay in the owner's memory until `release`
  // runs (on the encoder's thread, or at once when the frame is not recorded).
  void submitFrame(const std::uint8_t* bgra, std::int64_t strideBytes, int width, int height,
                   double captureSec, std::function<void()> release);

  std::int64_t framesRecorded() const { return framesRecorded_; }
  std::int64_t framesDropped() const { return framesDropped_; }

 private:
  // The pts of a frame captured at `captureSec`, or none when the frame cannot join the stream.
  std::optional<std::int64_t> acceptFrame(double captureSec);
  void pumpAudio(double nowSec, bool toTheEnd);
  void stopAudio();

  Options options_;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  bool microphone_ = true;
  bool camera_ = false;

  std::unique_ptr<platform::MovieWriter> writer_;
  std::filesystem::path workFile_;
  double startSec_ = 0;
  double nextFrameSec_ = 0;
  std::int64_t lastPts_ = -1;
  std::int64_t audioFramesWritten_ = 0;
  int audioRate_ = 44100;
  int audioChannels_ = 2;
  std::int64_t framesRecorded_ = 0;
  std::int64_t framesDropped_ = 0;

  // Filled by the tap and the microphone on their threads, drained on the main thread.
  struct AudioInbox {
    std::mutex mutex;
    std::vector<float> app;
    std::vector<float> mic;
    bool open = false;
  };
  std::shared_ptr<AudioInbox> inbox_;
  platform::Cancellable tap_;
  std::unique_ptr<platform::audio::AudioCaptureDevice> mic_;
  // Used only on the microphone's capture thread, between open and close.
  std::unique_ptr<platform::audio::AudioResampler> micResampler_;
  // Finishes one recording at a time; closing waits for the one being finished.
  platform::WorkerQueue finishing_{platform::WorkerQueue::CloseMode::drain};
};
