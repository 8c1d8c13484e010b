#include "studio/creator/StudioScreenRecorder.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/foundation/Files.h"
#include "platform/foundation/StandardFolders.h"
#include "platform/foundation/Uuid.h"

namespace {

// More than this much unheard audio (seconds) is dropped, oldest first, so a stalled main thread
// cannot grow the inbox without end.
constexpr double kMaxInboxSec = 4;

// The cap counts single samples, not frames: 352,000 held plus 1,024 new under a cap of 352,800
// drops the oldest 224.
void appendCapped(std::vector<float>& to, std::span<const float> from, std::size_t cap) {
  to.insert(to.end(), from.begin(), from.end());
  if (to.size() > cap) to.erase(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(to.size() - cap));
}

// Puts the finished movie in its place; across file systems by copying to a partial name first, so
// the folder never holds half a movie under the final name. On failure the work file is kept and
// nothing new is left in the folder.
std::optional<std::string> moveInto(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (!error) return std::nullopt;
  const std::filesystem::path partial = platform::partialPathFor(to);
  std::filesystem::copy_file(from, partial, std::filesystem::copy_options::overwrite_existing, error);
  if (!error) std::filesystem::rename(partial, to, error);
  std::error_code ignored;
  if (error) {
    std::filesystem::remove(partial, ignored);
    return error.message();
  }
  std::filesystem::remove(from, ignored);
  return std::nullopt;
}

}  // namespace

void letterboxFrame(const std::uint8_t* source, std::int64_t strideBytes, int sourceWidth, int sourceHeight,
                    std::uint8_t* target, int targetWidth, int targetHeight) {
  std::fill(target, target + std::size_t(targetWidth) * std::size_t(targetHeight) * 4, std::uint8_t{0});
  for (std::size_t i = 3; i < std::size_t(targetWidth) * std::size_t(targetHeight) * 4; i += 4)
    target[i] = 255;
  if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return;
  const double scale = std::min(double(targetWidth) / sourceWidth, double(targetHeight) / sourceHeight);
  const int width = std::clamp(int(std::lround(sourceWidth * scale)), 1, targetWidth);
  const int height = std::clamp(int(std::lround(sourceHeight * scale)), 1, targetHeight);
  const int left = (targetWidth - width) / 2, top = (targetHeight - height) / 2;
  // Bilinear sampling at pixel centres, with 8-bit weights; the columns are worked out once.
  struct Tap {
    int x0, x1, w1;
  };
  std::vector<Tap> columns(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    const double sx = std::clamp((x + 0.5) * sourceWidth / width - 0.5, 0.0, sourceWidth - 1.0);
    const int x0 = static_cast<int>(sx);
    columns[std::size_t(x)] = {x0, std::min(x0 + 1, sourceWidth - 1), static_cast<int>((sx - x0) * 256)};
  }
  for (int y = 0; y < height; ++y) {
    const double sy = std::clamp((y + 0.5) * sourceHeight / height - 0.5, 0.0, sourceHeight - 1.0);
    const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, sourceHeight - 1);
    const int wy = static_cast<int>((sy - y0) * 256);
    const std::uint8_t* row0 = source + y0 * strideBytes;
    const std::uint8_t* row1 = source + y1 * strideBytes;
    std::uint8_t* out = target + (std::size_t(top + y) * std::size_t(targetWidth) + std::size_t(left)) * 4;
    for (int x = 0; x < width; ++x, out += 4) {
      const Tap& t = columns[std::size_t(x)];
      const std::uint8_t *a = row0 + t.x0 * 4, *b = row0 + t.x1 * 4, *c = row1 + t.x0 * 4,
                         *d = row1 + t.x1 * 4;
      for (int k = 0; k < 3; ++k) {
        const int top2 = a[k] * (256 - t.w1) + b[k] * t.w1, bottom = c[k] * (256 - t.w1) + d[k] * t.w1;
        out[k] = static_cast<std::uint8_t>((top2 * (256 - wy) + bottom * wy + (1 << 15)) >> 16);
      }
    }
  }
}

StudioScreenRecorder::StudioScreenRecorder(Options options) : options_(std::move(options)) {
  if (!options_.clock) options_.clock = &platform::systemClock();
  // The negated test also catches NaN, for which both comparisons are false: 0, -5, NaN and 500
  // become 30, while 240 stays.
  if (!(options_.framesPerSecond > 0 && options_.framesPerSecond <= 240)) options_.framesPerSecond = 30;
}

StudioScreenRecorder::~StudioScreenRecorder() {
  stopAudio();
  finishing_.close();
  writer_.reset();
  if (!workFile_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(workFile_, ignored);
  }
}

void StudioScreenRecorder::setFrameSize(int width, int height) {
  frameWidth_ = width;
  frameHeight_ = height;
}

bool StudioScreenRecorder::isAvailable() const {
  return frameWidth_ >= 2 && frameHeight_ >= 2 && platform::movieEncodingAvailable();
}

void StudioScreenRecorder::startRecording(Handler handler) {
  if (writer_) {
    handler("a recording is already running");
    return;
  }
  finishing_.sync();
  // The encoder works in 4:2:0, so an odd window side loses its last pixel row or column.
  const int width = frameWidth_ & ~1, height = frameHeight_ & ~1;
  if (width < 2 || height < 2) {
    handler("there is no window to record");
    return;
  }
  platform::MovieWriterSettings settings;
  settings.video.width = width;
  settings.video.height = height;
  settings.video.frameRate = {static_cast<int>(std::lround(options_.framesPerSecond)), 1};
  settings.video.timeBase = {1, 1'000'000};
  settings.video.keyFrameInterval = static_cast<int>(std::lround(options_.framesPerSecond));
  settings.video.profile = platform::H264Profile::high;
  settings.video.bitRate = 6'000'000;
  settings.video.preset = "veryfast";
  // The window's frames come at an uneven pace; without reordering the picture lasts exactly as
  // long as its stamps say, like the sound.
  settings.video.maxBFrames = 0;
  settings.maxQueuedVideoFrames = 3;
  const platform::audio::AudioFormat format =
      options_.appAudio ? options_.appAudio->format() : platform::audio::AudioFormat{};
  audioRate_ = static_cast<int>(std::lround(format.sampleRateHz));
  audioChannels_ = static_cast<int>(format.channelCount);
  platform::MovieAudioSettings audio;
  audio.inputFormat = platform::PcmSampleFormat::float32Interleaved;
  audio.inputSampleRate = audioRate_;
  audio.inputChannels = audioChannels_;
  audio.sampleRate = 44100;
  audio.channels = 2;
  settings.audio = audio;
  workFile_ =
      platform::temporaryFolder() / ("gloamhold-recording-" + platform::Uuid::random().uuidString() + ".mp4");
  try {
    writer_ = std::make_unique<platform::MovieWriter>(workFile_, settings);
  } catch (const platform::MediaError& e) {
    writer_.reset();
    std::error_code ignored;
    std::filesystem::remove(workFile_, ignored);
    workFile_.clear();
    handler(std::string(e.what()));
    return;
  }
  startSec_ = options_.clock->monotonicSeconds();
  nextFrameSec_ = startSec_;
  lastPts_ = -1;
  audioFramesWritten_ = 0;
  framesRecorded_ = 0;
  framesDropped_ = 0;

  inbox_ = std::make_shared<AudioInbox>();
  inbox_->open = true;
  const std::size_t cap = static_cast<std::size_t>(kMaxInboxSec * audioRate_ * audioChannels_);
  if (options_.appAudio)
    tap_ = options_.appAudio->installTap(
        [inbox = inbox_, cap](std::span<const float> interleaved, const platform::audio::AudioFormat&) {
          std::lock_guard lock(inbox->mutex);
          if (inbox->open) appendCapped(inbox->app, interleaved, cap);
        });
  // The microphone's mono blocks are brought to the track's rate and spread over its channels; a
  // machine without a microphone records without one.
  if (microphone_ && options_.makeMicrophone) {
    mic_ = options_.makeMicrophone();
    micResampler_.reset();
    auto open =
        mic_ ? mic_->open(
                   audioRate_, 1024,
                   [this, inbox = inbox_, cap](std::span<const float> mono, double rateHz) {
                     std::span<const float> block = mono;
                     if (rateHz != audioRate_) {
                       if (!micResampler_)
                         micResampler_ = platform::audio::AudioResampler::make(rateHz, audioRate_, 1);
                       if (!micResampler_) return;
                       block = micResampler_->process(mono);
                     }
                     std::vector<float> spread(block.size() * static_cast<std::size_t>(audioChannels_));
                     for (std::size_t i = 0; i < block.size(); ++i)
                       for (int c = 0; c < audioChannels_; ++c)
                         spread[i * static_cast<std::size_t>(audioChannels_) + static_cast<std::size_t>(c)] =
                             block[i];
                     std::lock_guard lock(inbox->mutex);
                     if (inbox->open) appendCapped(inbox->mic, spread, cap);
                   })
             : platform::Result<double>::failure({"audio", 0, "no microphone"});
    if (!open) mic_.reset();
  }
  handler(std::nullopt);
}

bool StudioScreenRecorder::wantsFrame(double nowSec) const {
  return writer_ && nowSec >= nextFrameSec_ && writer_->isReadyForMoreMediaData();
}

std::vector<std::uint8_t> StudioScreenRecorder::takeFrameBuffer() {
  if (!writer_) return {};
  return writer_->takeFrameBuffer();
}

std::optional<std::int64_t> StudioScreenRecorder::acceptFrame(double captureSec) {
  if (!writer_) return std::nullopt;
  pumpAudio(options_.clock->monotonicSeconds(), false);
  // The first picture opens the movie, so the picture runs from the start like the sound.
  const auto pts = lastPts_ < 0 ? std::int64_t{0}
                                : static_cast<std::int64_t>(std::llround((captureSec - startSec_) * 1e6));
  if (pts <= lastPts_ || !writer_->isReadyForMoreMediaData()) {
    ++framesDropped_;
    return std::nullopt;
  }
  // Keep the schedule's phase, but never queue a burst after a slow frame.
  nextFrameSec_ = std::max(nextFrameSec_ + 1.0 / options_.framesPerSecond, captureSec);
  return pts;
}

void StudioScreenRecorder::submitFrame(std::vector<std::uint8_t> bgra, int width, int height,
                                       double captureSec) {
  if (width <= 0 || height <= 0 ||
      bgra.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    ++framesDropped_;
    return;
  }
  if (writer_ && (width != writer_->settings().video.width || height != writer_->settings().video.height)) {
    submitFrame(bgra.data(), std::int64_t{width} * 4, width, height, captureSec, nullptr);
    return;
  }
  const std::optional<std::int64_t> pts = acceptFrame(captureSec);
  if (!pts) return;
  try {
    writer_->appendVideoFrame(std::move(bgra), *pts);
    lastPts_ = *pts;
    ++framesRecorded_;
  } catch (const platform::MediaError&) {
    ++framesDropped_;  // the writer's failure is reported when the recording stops
  }
}

void StudioScreenRecorder::submitFrame(const std::uint8_t* bgra, std::int64_t strideBytes, int width,
                                       int height, double captureSec, std::function<void()> release) {
  const std::optional<std::int64_t> pts = width > 0 && height > 0 && strideBytes >= std::int64_t{width} * 4
                                              ? acceptFrame(captureSec)
                                              : std::nullopt;
  if (!pts) {
    if (release) release();
    return;
  }
  const auto& video = writer_->settings().video;
  try {
    if (width != video.width || height != video.height) {
      // The window was resized: the recording keeps the size it started with and the frame is
      // fitted into it, with black bars where the shapes differ.
      std::vector<std::uint8_t> fitted = writer_->takeFrameBuffer();
      fitted.resize(static_cast<std::size_t>(video.width) * static_cast<std::size_t>(video.height) * 4);
      letterboxFrame(bgra, strideBytes, width, height, fitted.data(), video.width, video.height);
      if (release) release();
      writer_->appendVideoFrame(std::move(fitted), *pts);
    } else {
      writer_->appendVideoFrame(bgra, strideBytes, *pts, std::move(release));
    }
    lastPts_ = *pts;
    ++framesRecorded_;
  } catch (const platform::MediaError&) {
    ++framesDropped_;  // the writer has handed the memory back; its failure shows at the stop
  }
}

void StudioScreenRecorder::pumpAudio(double nowSec, bool toTheEnd) {
  if (!writer_ || !inbox_) return;
  std::vector<float> app, mic;
  {
    std::lock_guard lock(inbox_->mutex);
    // Swapping empties the inbox while holding the lock only briefly; mixing and encoding then do
    // not block the audio threads.
    app.swap(inbox_->app);
    mic.swap(inbox_->mic);
  }
  const std::size_t channels = static_cast<std::size_t>(audioChannels_);
  // Sized by the longer source, the shorter one counting as silence at its end, and cut to whole
  // frames: 5 stereo samples give 4.
  std::vector<float> mixed(std::max(app.size(), mic.size()) / channels * channels, 0.0f);
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    const float v = (i < app.size() ? app[i] : 0.0f) + (i < mic.size() ? mic[i] : 0.0f);
    mixed[i] = std::clamp(v, -1.0f, 1.0f);
  }
  const auto incoming = static_cast<std::int64_t>(mixed.size() / channels);
  const double lag = toTheEnd ? 0.0 : options_.maxAudioLagSec;
  // The frames the track should hold by now. Two seconds in, with a lag of 0.25 s at 44,100 Hz,
  // that is 77,175; with 70,000 written and 4,000 incoming, 3,175 silent frames go in ahead of the
  // incoming ones.
  const auto due =
      static_cast<std::int64_t>(std::floor(std::max(0.0, nowSec - startSec_ - lag) * audioRate_));
  try {
    // Where nothing was heard the track is silent, so sound stays on the picture's time.
    if (audioFramesWritten_ + incoming < due) {
      const std::int64_t gap = due - audioFramesWritten_ - incoming;
      const std::vector<float> silence(static_cast<std::size_t>(gap) * channels, 0.0f);
      writer_->appendAudio(silence.data(), gap);
      audioFramesWritten_ += gap;
    }
    if (incoming > 0) {
      writer_->appendAudio(mixed.data(), incoming);
      audioFramesWritten_ += incoming;
    }
  } catch (const platform::MediaError&) {
    // Reported by finish() at the stop.
  }
}

void StudioScreenRecorder::stopAudio() {
  tap_.cancel();
  // The microphone is closed before its resampler is released, because the capture thread uses it.
  if (mic_) mic_->close();
  mic_.reset();
  micResampler_.reset();
  if (inbox_) {
    std::lock_guard lock(inbox_->mutex);
    // Closing refuses new blocks but keeps the samples already there for the last pumpAudio.
    inbox_->open = false;
  }
}

void StudioScreenRecorder::stopRecording(const std::filesystem::path& output, Handler handler) {
  if (!writer_) {
    handler("no recording is running");
    return;
  }
  const double now = options_.clock->monotonicSeconds();
  stopAudio();
  pumpAudio(now, true);
  // The last picture lasts as long as the sound (to the stop, or further by the audio the devices
  // delivered ahead of time), however long ago the window drew it.
  const auto frameUs = static_cast<std::int64_t>(std::llround(1e6 / options_.framesPerSecond));
  const double soundSec = static_cast<double>(audioFramesWritten_) / std::max(audioRate_, 1);
  const auto endPts =
      static_cast<std::int64_t>(std::llround(std::max(now - startSec_, soundSec) * 1e6)) - frameUs;
  if (lastPts_ >= 0 && endPts > lastPts_ + frameUs / 2) {
    try {
      writer_->repeatLastVideoFrame(endPts);
    } catch (const platform::MediaError&) {
      // The writer's failure is reported by finish() below.
    }
  }
  inbox_.reset();
  finishing_.sync();
  finishing_.post([writer = std::shared_ptr<platform::MovieWriter>(std::move(writer_)),
                   work = std::exchange(workFile_, {}), output, handler = std::move(handler)] {
    std::optional<std::string> error;
    try {
      writer->finish();
    } catch (const platform::MediaError& e) {
      // Nothing whole was written: there is no recording to keep.
      std::error_code ignored;
      std::filesystem::remove(work, ignored);
      handler(std::string(e.what()));
      return;
    }
    // The finished movie is the only copy: when it cannot go where it was asked, it stays here.
    if (const auto moveError = moveInto(work, output)) {
      std::string text = "the recording could not be saved in ";
      text.append(output.parent_path().string()).append(" (").append(*moveError);
      text.append("); it is kept at ").append(work.string());
      error = std::move(text);
    }
    handler(error);
  });
}
