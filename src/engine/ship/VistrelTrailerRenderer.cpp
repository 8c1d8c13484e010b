#include "engine/ship/VistrelTrailerRenderer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

#include "engine/ship/VistrelSubmissionPlan.h"
#include "engine/ship/VistrelTrailerCaption.h"
#include "engine/ship/VistrelTrailerScore.h"
#include "platform/canvas/Bitmap.h"
#include "platform/foundation/SignalCleanup.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

namespace VistrelSubmissionMediaForge {
namespace {

namespace fs = std::filesystem;
using platform::canvas::Bitmap;

constexpr float kYawStepPerFrame = 0.0032f;
constexpr float kFrameDt = 1.0f / kTrailerFPS;
// The division must stay exact, or the sound would drift from the picture: 44100 / 60 is 735, and
// 900 such slices make 661500 sample frames, exactly 15 s.
constexpr int kAudioFramesPerVideoFrame = kTrailerScoreSampleRate / kTrailerFPS;  // 735

[[noreturn]] void throwTrailerError(int code, std::string message) {
  throw platform::ThrownError(kTrailerErrorDomain, code, std::move(message));
}

platform::MovieWriterSettings trailerWriterSettings() {
  platform::MovieWriterSettings settings;
  settings.video.width = static_cast<int>(kTrailerWidth);
  settings.video.height = static_cast<int>(kTrailerHeight);
  settings.video.frameRate = {kTrailerFPS, 1};
  settings.video.profile = platform::H264Profile::high;
  settings.video.bitRate = 13'500'000;
  settings.video.keyFrameInterval = kTrailerFPS;
  settings.video.encoderThreads = 0;
  platform::MovieAudioSettings audio;
  audio.inputFormat = platform::PcmSampleFormat::int16Interleaved;
  audio.inputSampleRate = kTrailerScoreSampleRate;
  audio.inputChannels = 2;
  audio.sampleRate = kTrailerScoreSampleRate;
  audio.channels = 2;
  audio.bitRate = 192'000;
  settings.audio = audio;
  return settings;
}

// The rows a caption plate covers: only those need blending into each frame.
struct PlateRows {
  int first = 0;
  int end = 0;
};

// Scans top to bottom for pixels with nonzero alpha; end moves on with each such row and is
// exclusive. A fully transparent plate leaves first at the height and end at 0, so blendPlate
// loops over nothing.
PlateRows coveredRows(const Bitmap& plate) {
  PlateRows rows{plate.height(), 0};
  for (int y = 0; y < plate.height(); ++y) {
    const std::uint8_t* row = plate.data() + static_cast<std::size_t>(y) * plate.stride();
    for (int x = 0; x < plate.width(); ++x) {
      if (row[x * 4 + 3] != 0) {
        rows.first = std::min(rows.first, y);
        rows.end = y + 1;
        break;
      }
    }
  }
  return rows;
}

// Premultiplied "source over" of the plate onto an opaque frame of the same size.
void blendPlate(Bitmap& frame, const Bitmap& plate, PlateRows rows) {
  for (int y = rows.first; y < rows.end; ++y) {
    std::uint8_t* dst = frame.data() + static_cast<std::size_t>(y) * frame.stride();
    const std::uint8_t* src = plate.data() + static_cast<std::size_t>(y) * plate.stride();
    for (int i = 0; i < plate.width() * 4; i += 4) {
      const unsigned alpha = src[i + 3];
      if (alpha == 0) continue;
      // Adding 127 rounds the division to the nearest value: a colour byte of 6 at alpha 204 over
      // 200 gives 6 + (200 * 51 + 127) / 255 = 46. A premultiplied colour does not exceed its
      // alpha, so the sum cannot pass 255.
      for (int c = 0; c < 3; ++c)
        dst[i + c] = static_cast<std::uint8_t>(src[i + c] + (dst[i + c] * (255 - alpha) + 127) / 255);
      dst[i + 3] = 255;
    }
  }
}

// A name in the same folder, so the finished file can replace the old one with one rename. The
// process id keeps two factories writing into one folder apart, and tells a later run whether the
// writer of a partial file is still at work.
std::string partialPrefixFor(const fs::path& url) { return "." + url.stem().string() + ".partial-"; }

fs::path temporaryNameFor(const fs::path& url) {
  return url.parent_path() / (partialPrefixFor(url) + std::to_string(::getpid()) + ".mp4");
}

// Removes the partial files of earlier runs that ended without cleaning up (killed outright, or
// the machine went down): those whose process no longer runs. A running process's file is left,
// even when its id was reused by another program; that costs only a stray file.
void removeStalePartials(const fs::path& url) {
  const std::string prefix = partialPrefixFor(url);
  std::error_code error;
  for (fs::directory_iterator it(url.parent_path().empty() ? fs::path(".") : url.parent_path(), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".mp4") != 0) {
      continue;
    }
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    if (platform::processIsRunning(std::stol(digits))) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

// A file that cannot be read gives the all-zero result instead of an exception, which then fails
// the store bar. Rounding happens before that comparison, so 14.497 s counts as 14.5.
VistrelTrailerResult measure(const fs::path& url) {
  VistrelTrailerResult result;
  platform::MovieInfo info;
  try {
    info = platform::readMovieInfo(url);
  } catch (const platform::MediaError&) {
    return result;
  }
  result.dur = std::round(info.durationSeconds * 100) / 100;
  if (const auto* video = info.firstStream(platform::MediaStreamKind::video)) {
    result.w = video->width;
    result.h = video->height;
    result.fps = std::round(video->frameRate * 10) / 10;
  }
  result.audio = info.firstStream(platform::MediaStreamKind::audio) != nullptr;
  result.bytes = info.fileSizeBytes;
  return result;
}

void tell(const Progress& progress, const std::string& line) {
  if (progress) progress(line);
}

}  // namespace

VistrelTrailerResult render1080p60StereoTrailer(VistrelPlayableGameWorld& world,
                                                const OffscreenRenderer& renderer, const fs::path& url,
                                                const Progress& progress) {
  removeStalePartials(url);
  const fs::path partial = temporaryNameFor(url);
  // Whatever fails below, the half-written file goes and the previous trailer stays; also when the
  // factory is interrupted or terminated while it writes.
  struct RemovePartial {
    const fs::path& path;
    ~RemovePartial() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } removePartial{partial};
  const platform::RemoveFileOnTerminationSignal removeOnSignal(partial);

  platform::MovieWriter writer(partial, trailerWriterSettings());
  if (writer.state() != platform::MovieWriter::State::writing)
    throwTrailerError(1, "the trailer writer did not start");

  const auto captions = world.trailerActCaptions();
  std::array<std::optional<Bitmap>, kTrailerActs.size()> plates;
  std::array<PlateRows, kTrailerActs.size()> plateRows{};
  for (std::size_t act = 0; act < kTrailerActs.size(); ++act) {
    const auto caption = trailerCaptionForAct(captions, act);
    plates[act] = makeCaptionOverlay(kTrailerWidth, kTrailerHeight, caption.headline, caption.subline);
    if (plates[act]) plateRows[act] = coveredRows(*plates[act]);
  }
  const std::vector<std::int16_t> score = synthesizeStereoPCMInt16(kTrailerDurationSec);

  for (int j = 0; j < kTrailerFrameCount; ++j) {
    if (const auto slot = trailerSlotStagedAt(j)) {
      world.configureForPromoScenario(*slot);
      world.convergeCameraImmediately();
    }
    world.setOrbitYaw(world.orbitYaw() + kYawStepPerFrame);
    world.step(kFrameDt);

    VistrelOffscreenFrame frame = renderer(kTrailerWidth, kTrailerHeight);
    if (!frame.image || frame.image->width() != kTrailerWidth || frame.image->height() != kTrailerHeight) {
      throwTrailerError(2, "trailer frame " + std::to_string(j) + " could not be rendered");
    }
    const std::size_t act = trailerActForFrame(j);
    if (plates[act]) blendPlate(*frame.image, *plates[act], plateRows[act]);
    writer.appendVideoFrame(frame.image->data(), frame.image->stride(), j);

    // The score follows the picture slice by slice, so the two streams stay interleaved by time.
    if (const auto slice = makeAudioSampleBufferInt16(score, std::int64_t{j} * kAudioFramesPerVideoFrame,
                                                      kAudioFramesPerVideoFrame, kTrailerScoreSampleRate)) {
      writer.appendAudio(slice->samples.data(), slice->frameCount);
    }
    if ((j + 1) % kTrailerFPS == 0) {
      tell(progress,
           "trailer: " + std::to_string(j + 1) + " of " + std::to_string(kTrailerFrameCount) + " frames");
    }
  }
  writer.finish();

  std::error_code renamed;
  fs::rename(partial, url, renamed);
  if (renamed) throw fs::filesystem_error("cannot put the new trailer in place", partial, url, renamed);
  return measure(url);
}

}  // namespace VistrelSubmissionMediaForge
