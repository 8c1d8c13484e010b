#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "support/FfmpegDecoding.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

using platform::H264Profile;
using platform::MediaError;
using platform::MediaErrorCode;
using platform::MediaStreamKind;
using platform::MovieWriter;
using platform::MovieWriterSettings;
using platform::PcmSampleFormat;

// Frame i: a colour per quarter of the picture, so channel order and orientation show on decode.
void drawFrame(std::vector<std::uint8_t>& bgra, int width, int height, int i) {
  // The buffer must already hold width * height * 4 bytes, as nothing here resizes it.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
      const bool top = y < height / 2, left = x < width / 2;
      // top-left red, top-right green, bottom-left blue, bottom-right white; one moving bar.
      std::uint8_t r = 0, g = 0, b = 0;
      if (top && left) r = 230;
      if (top && !left) g = 230;
      if (!top && left) b = 230;
      if (!top && !left) r = g = b = 230;
      // The bar is one pixel wide and steps four pixels a frame, wrapping at the right edge: frame
      // 22 of a 160-pixel-wide movie has it at x = 88.
      if (x == (i * 4) % width) r = g = b = 0;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
}

// Video only, with no audio track. Several tests write the frame size out as 160 * 96 * 4 bytes
// and the stride as 160 * 4, so a change of size here must be made there too.
MovieWriterSettings smallSettings() {
  MovieWriterSettings s;
  s.video.width = 160;
  s.video.height = 96;
  s.video.frameRate = {30, 1};
  s.video.bitRate = 800'000;
  s.video.encoderThreads = 1;
  return s;
}

// Decodes frame `index` (display order) and returns it as packed BGRA.
std::vector<std::uint8_t> decodeFrame(const std::filesystem::path& movie, int index, int& width,
                                      int& height) {
  std::vector<std::uint8_t> out;
  int seen = 0;
  test_support::decodeFrames(movie, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& frame) {
    if (seen++ != index) return true;
    width = frame.width;
    height = frame.height;
    out.resize(static_cast<std::size_t>(width) * height * 4);
    SwsContext* sws = sws_getContext(width, height, static_cast<AVPixelFormat>(frame.format), width, height,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // Decode with the matrix the stream is tagged with.
    const int* matrix =
        sws_getCoefficients(frame.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    sws_setColorspaceDetails(sws, matrix, frame.color_range == AVCOL_RANGE_JPEG, matrix, 1, 0, 1 << 16,
                             1 << 16);
    std::uint8_t* dst[1] = {out.data()};
    const int dstStride[1] = {width * 4};
    sws_scale(sws, frame.data, frame.linesize, 0, height, dst, dstStride);
    sws_freeContext(sws);
    return false;
  });
  return out;
}

// The frame rate is the fraction fpsNum / fpsDen. The profileName field is the text the reader
// reports, which need not match the enum: baseline reads back as "Constrained Baseline". The three
// audio fields have no effect when withAudio is false.
struct WriteCase {
  const char* name;
  int width, height, fpsNum, fpsDen, frames;
  H264Profile profile;
  const char* profileName;
  bool withAudio;
  PcmSampleFormat audioFormat;
  int inputRate, inputChannels;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class MovieWriterRoundTrip : public ::testing::TestWithParam<WriteCase> {};

// Runs once per WriteCase: writes the movie, checks the container's figures, then decodes the
// middle frame to check its picture.
TEST_P(MovieWriterRoundTrip, ReadsBackWhatItWrote) {
  const WriteCase& c = GetParam();
  test_support::TempFolder folder;
  const auto path = folder / "movie.mp4";
  MovieWriterSettings s = smallSettings();
  s.video.width = c.width;
  s.video.height = c.height;
  s.video.frameRate = {c.fpsNum, c.fpsDen};
  s.video.profile = c.profile;
  s.video.keyFrameInterval = c.fpsNum / c.fpsDen;
  if (c.withAudio) {
    platform::MovieAudioSettings a;
    a.inputFormat = c.audioFormat;
    a.inputSampleRate = c.inputRate;
    a.inputChannels = c.inputChannels;
    s.audio = a;
  }
  {
    MovieWriter writer(path, s);
    const double seconds = static_cast<double>(c.frames) * c.fpsDen / c.fpsNum;
    for (int i = 0; i < c.frames; ++i) {
      // Takes a buffer from the writer, fills it and moves it back in. Its size must match the
      // configured picture, because drawFrame writes every pixel.
      std::vector<std::uint8_t> frame = writer.takeFrameBuffer();
      drawFrame(frame, c.width, c.height, i);
      writer.appendVideoFrame(std::move(frame), i);
    }
    if (c.withAudio) {
      // Makes the audio as long as the video: 60 frames at 30 per second last 2 s, or 88,200
      // samples per channel at 44,100 Hz.
      const auto total = static_cast<std::int64_t>(seconds * c.inputRate);
      // Uneven chunks, as an audio tap delivers them.
      for (std::int64_t done = 0; done < total;) {
        // Chunk sizes run 441, 882, 1064 and so on, and the minimum trims the last one to end
        // exactly at total.
        const std::int64_t n = std::min<std::int64_t>(total - done, 441 + done % 700);
        // Both branches make the same kind of sine tone in the case's sample format. The phase
        // comes from done + k, so the wave carries on smoothly from chunk to chunk. The count
        // passed to appendAudio is per channel, not the number of values in the buffer.
        if (c.audioFormat == PcmSampleFormat::float32Interleaved) {
          std::vector<float> pcm(static_cast<std::size_t>(n * c.inputChannels));
          for (std::int64_t k = 0; k < n; ++k)
            for (int ch = 0; ch < c.inputChannels; ++ch)
              pcm[static_cast<std::size_t>(k * c.inputChannels + ch)] =
                  0.4f * std::sin(static_cast<float>(done + k) * 0.0627f);
          writer.appendAudio(pcm.data(), n);
        } else {
          std::vector<std::int16_t> pcm(static_cast<std::size_t>(n * c.inputChannels));
          for (std::int64_t k = 0; k < n; ++k)
            for (int ch = 0; ch < c.inputChannels; ++ch)
              pcm[static_cast<std::size_t>(k * c.inputChannels + ch)] =
                  static_cast<std::int16_t>(12000 * std::sin(static_cast<double>(done + k) * 0.0627));
          writer.appendAudio(pcm.data(), n);
        }
        done += n;
      }
    }
    // Finishing comes before the count check, since by then every appended frame must have been
    // encoded.
    writer.finish();
    EXPECT_EQ(writer.state(), MovieWriter::State::finished);
    EXPECT_EQ(writer.encodedVideoFrames(), c.frames);
  }

  const platform::MovieInfo info = platform::readMovieInfo(path);
  const double expected = static_cast<double>(c.frames) * c.fpsDen / c.fpsNum;
  // Audio adds slack because AAC comes in blocks of 1024 samples, about 23 ms each at 44,100 Hz,
  // so the track rarely ends exactly with the video.
  EXPECT_NEAR(info.durationSeconds, expected, 0.05 + (c.withAudio ? 0.03 : 0.0));
  EXPECT_GT(info.fileSizeBytes, 0);
  const platform::MediaStreamInfo* video = info.firstStream(MediaStreamKind::video);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->codec, "h264");
  EXPECT_EQ(video->profile, c.profileName);
  EXPECT_EQ(video->width, c.width);
  EXPECT_EQ(video->height, c.height);
  EXPECT_EQ(video->packetCount, c.frames);
  EXPECT_NEAR(video->frameRate, static_cast<double>(c.fpsNum) / c.fpsDen, 0.01);
  const platform::MediaStreamInfo* audio = info.firstStream(MediaStreamKind::audio);
  if (c.withAudio) {
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec, "aac");
    // The output is 44,100 Hz stereo whatever went in, so the 48,000 Hz mono case also covers
    // resampling and channel conversion.
    EXPECT_EQ(audio->sampleRate, 44100);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_NEAR(audio->durationSeconds, expected, 0.06);
  } else {
    EXPECT_EQ(audio, nullptr);
  }

  // The decoded middle frame keeps the quarters where they were drawn, in their colours.
  int w = 0, h = 0;
  const std::vector<std::uint8_t> decoded = decodeFrame(path, c.frames / 2, w, h);
  ASSERT_EQ(w, c.width);
  ASSERT_EQ(h, c.height);
  struct Probe {
    double fx, fy;
    int r, g, b;
  };
  // The probes sit well inside each quarter, away from edges that compression blurs, and clear of
  // the moving bar. At width 160 they read x = 32 and 128, while the bar of middle frame 22 is at
  // 88. A new case must keep the bar off these columns too.
  for (const Probe& p : {Probe{0.2, 0.25, 230, 0, 0}, Probe{0.8, 0.25, 0, 230, 0},
                         Probe{0.2, 0.75, 0, 0, 230}, Probe{0.8, 0.75, 230, 230, 230}}) {
    const int x = static_cast<int>(p.fx * w), y = static_cast<int>(p.fy * h);
    const std::uint8_t* px = &decoded[(static_cast<std::size_t>(y) * w + x) * 4];
    // Lossy coding and the trip through YUV shift the values a little, so each channel may differ
    // by 14.
    EXPECT_NEAR(px[2], p.r, 14) << "red at " << x << "," << y;
    EXPECT_NEAR(px[1], p.g, 14) << "green at " << x << "," << y;
    EXPECT_NEAR(px[0], p.b, 14) << "blue at " << x << "," << y;
  }
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, MovieWriterRoundTrip,
    ::testing::Values(WriteCase{"HighVideoOnly", 160, 96, 30, 1, 45, H264Profile::high, "High", false,
                                PcmSampleFormat::float32Interleaved, 44100, 2},
                      WriteCase{"MainFloatStereo", 320, 240, 30, 1, 60, H264Profile::main, "Main", true,
                                PcmSampleFormat::float32Interleaved, 44100, 2},
                      WriteCase{"BaselineInt16MonoResampled", 160, 96, 25, 1, 50, H264Profile::baseline,
                                "Constrained Baseline", true, PcmSampleFormat::int16Interleaved, 48000, 1},
                      WriteCase{"Trailer1080p60", 1920, 1080, 60, 1, 30, H264Profile::high, "High", true,
                                PcmSampleFormat::float32Interleaved, 44100, 2}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(MovieWriter, PtsInAFinerTimeBaseKeepsTheirSpacing) {
  // A recorder stamps frames in microseconds at an uneven pace.
  test_support::TempFolder folder;
  MovieWriterSettings s = smallSettings();
  // Timestamps now count microseconds instead of frames.
  s.video.timeBase = {1, 1'000'000};
  std::int64_t pts = 0;
  {
    MovieWriter writer(folder / "vfr.mp4", s);
    std::vector<std::uint8_t> frame(160 * 96 * 4, 128);
    for (int i = 0; i < 40; ++i) {
      writer.appendVideoFrame(frame.data(), 160 * 4, pts);
      // The steps alternate between 26,666 and 40,000, so 40 frames end at 20 * 66,666 = 1,333,320
      // microseconds, about 1.33 s. If the last frame is given the 26,666 step before it, the
      // movie ends 13 ms sooner, still within the tolerance below.
      pts += i % 2 ? 40'000 : 26'666;
    }
    writer.finish();
  }
  const auto info = platform::readMovieInfo(folder / "vfr.mp4");
  EXPECT_EQ(info.firstStream(MediaStreamKind::video)->packetCount, 40);
  // The last frame lasts as long as its predecessor's spacing: pts of frame 40 is the end.
  EXPECT_NEAR(info.durationSeconds, static_cast<double>(pts) / 1e6, 0.05);
}

// A repeated last frame stretches the picture to a later time and shows the same pixels.
TEST(MovieWriter, ARepeatedLastFrameLastsToItsTime) {
  test_support::TempFolder folder;
  MovieWriterSettings s = smallSettings();
  s.video.timeBase = {1, 1'000'000};
  {
    MovieWriter writer(folder / "held.mp4", s);
    writer.repeatLastVideoFrame(0);  // nothing to repeat yet: no frame
    std::vector<std::uint8_t> frame(160 * 96 * 4, 200);
    writer.appendVideoFrame(frame.data(), 160 * 4, 100'000);
    writer.appendVideoFrame(frame.data(), 160 * 4, 200'000);
    writer.repeatLastVideoFrame(1'900'000);
    EXPECT_THROW(writer.repeatLastVideoFrame(1'900'000), MediaError) << "pts must increase";
    writer.finish();
  }
  const auto info = platform::readMovieInfo(folder / "held.mp4");
  const auto* video = info.firstStream(MediaStreamKind::video);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->packetCount, 3);
  EXPECT_NEAR(video->durationSeconds, 1.9 - 0.1 + 1.0 / 30, 0.05);
  int width = 0, height = 0;
  const auto last = decodeFrame(folder / "held.mp4", 2, width, height);
  ASSERT_EQ(last.size(), 160u * 96 * 4);
  EXPECT_NEAR(last[4 * (48 * 160 + 80)], 200, 6) << "the held frame's pixels";
}

// Each case spoils one setting of an otherwise valid set, so the refusal can only come from that
// setting. It must come from the constructor, before any frame is appended.
TEST(MovieWriter, RefusesSettingsItCannotEncode) {
  test_support::TempFolder folder;
  struct Bad {
    const char* what;
    void (*apply)(MovieWriterSettings&);
    MediaErrorCode code;
  };
  const Bad cases[] = {
      {"odd width", [](MovieWriterSettings& s) { s.video.width = 161; }, MediaErrorCode::invalidSettings},
      {"zero height", [](MovieWriterSettings& s) { s.video.height = 0; }, MediaErrorCode::invalidSettings},
      {"zero frame rate",
       [](MovieWriterSettings& s) {
         s.video.frameRate = {0, 1};
       },
       MediaErrorCode::invalidSettings},
      {"unknown preset", [](MovieWriterSettings& s) { s.video.preset = "warp"; }, MediaErrorCode::openFailed},
      {"five channels",
       [](MovieWriterSettings& s) { s.audio = platform::MovieAudioSettings{}, s.audio->channels = 5; },
       MediaErrorCode::invalidSettings},
      {"empty queue", [](MovieWriterSettings& s) { s.maxQueuedVideoFrames = 0; },
       MediaErrorCode::invalidSettings},
  };
  for (const Bad& c : cases) {
    MovieWriterSettings s = smallSettings();
    c.apply(s);
    try {
      MovieWriter writer(folder / "bad.mp4", s);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const MediaError& e) {
      EXPECT_EQ(e.error().domain, "media") << c.what;
      // An unknown preset surfaces when the encoder opens: either code says "refused".
      if (c.code == MediaErrorCode::openFailed)
        EXPECT_TRUE(e.code() == MediaErrorCode::openFailed || e.code() == MediaErrorCode::invalidSettings)
            << c.what;
      else
        EXPECT_EQ(e.code(), c.code) << c.what;
    }
  }
}

// The writer doesn't create missing parent folders.
TEST(MovieWriter, AnOutputThatCannotBeCreatedThrowsOpenFailed) {
  test_support::TempFolder folder;
  try {
    MovieWriter writer(folder / "missing" / "movie.mp4", smallSettings());
    FAIL() << "opened a file in a missing folder";
  } catch (const MediaError& e) {
    EXPECT_EQ(e.code(), MediaErrorCode::openFailed);
  }
}

TEST(MovieWriter, AFullDiskFailsTheWriterAndEndsTheReadinessWait) {
  test_support::TempFolder folder;
  MovieWriterSettings s = smallSettings();
  // A short queue fills quickly, so the loop below really does meet a writer that is not ready.
  s.maxQueuedVideoFrames = 2;
  // At 30 frames per second this rate allows about 83,000 bytes a frame, more than the whole 48
  // KiB limit, so rate control won't squeeze the noise small enough to fit.
  s.video.bitRate = 20'000'000;
  std::vector<std::uint8_t> frame(160 * 96 * 4);
  std::uint32_t noise = 12345;
  bool threw = false;
  {
    // Declared before the writer, so the limit still holds while the writer is destroyed.
    test_support::FileSizeLimit limit(48 * 1024);
    MovieWriter writer(folder / "full.mp4", s);
    // A producer that polls readiness must see the failure instead of waiting for ever.
    for (int i = 0; i < 3000 && !threw; ++i) {
      // Checking the state as well ends the wait once the writer has failed, since a failed writer
      // never becomes ready again.
      while (!writer.isReadyForMoreMediaData() && writer.state() == MovieWriter::State::writing)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Fresh noise for every frame defeats both spatial and motion compression. Unsigned overflow
      // wraps by definition, and the top byte is used because the low bits of such a generator
      // repeat quickly.
      for (std::uint8_t& byte : frame)
        byte = static_cast<std::uint8_t>((noise = noise * 1664525u + 1013904223u) >> 24);
      // The failure may surface on any append, not only the one whose data didn't fit, so the loop
      // ends at the first that throws.
      try {
        writer.appendVideoFrame(frame.data(), 160 * 4, i);
      } catch (const MediaError& e) {
        threw = true;
        EXPECT_EQ(e.code(), MediaErrorCode::writeFailed) << e.what();
      }
    }
    EXPECT_TRUE(threw) << "3000 noisy frames fitted in 48 KiB";
    EXPECT_EQ(writer.state(), MovieWriter::State::failed);
    EXPECT_FALSE(writer.isReadyForMoreMediaData());
    // After a failure, finish must report the write error itself and not a wrong state.
    try {
      writer.finish();
      ADD_FAILURE() << "finish reported success on a full disk";
    } catch (const MediaError& e) {
      EXPECT_EQ(e.code(), MediaErrorCode::writeFailed);
    }
  }
}

TEST(MovieWriter, RefusesBadInputAndUseAfterFinish) {
  test_support::TempFolder folder;
  MovieWriter writer(folder / "m.mp4", smallSettings());
  std::vector<std::uint8_t> frame(160 * 96 * 4);
  // Returns the code of the error thrown, or the value 0 when the call goes through.
  auto codeOf = [](auto&& call) {
    try {
      call();
    } catch (const MediaError& e) {
      return e.code();
    }
    return MediaErrorCode{0};
  };
  // A packed frame must fill the picture: 10 bytes are offered where 160 * 96 * 4 = 61,440 are
  // needed.
  EXPECT_EQ(codeOf([&] { writer.appendVideoFrame(std::vector<std::uint8_t>(10), 0); }),
            MediaErrorCode::invalidInput);
  // A stride of 100 is shorter than one row of 640 bytes.
  EXPECT_EQ(codeOf([&] { writer.appendVideoFrame(frame.data(), 100, 0); }), MediaErrorCode::invalidInput);
  // Refused input leaves the writer usable, and the first timestamp needn't be zero.
  writer.appendVideoFrame(frame.data(), 160 * 4, 5);
  // Timestamps must strictly increase, so a repeated 5 is refused.
  EXPECT_EQ(codeOf([&] { writer.appendVideoFrame(frame.data(), 160 * 4, 5); }), MediaErrorCode::invalidInput);
  const float pcm[2] = {0, 0};
  // These settings have no audio track, which makes this a wrong state and not bad input.
  EXPECT_EQ(codeOf([&] { writer.appendAudio(pcm, 1); }), MediaErrorCode::wrongState);
  writer.finish();
  EXPECT_EQ(codeOf([&] { writer.appendVideoFrame(frame.data(), 160 * 4, 6); }), MediaErrorCode::wrongState);
  EXPECT_EQ(codeOf([&] { writer.finish(); }), MediaErrorCode::wrongState);
}

TEST(MovieWriter, AnAbandonedWriterLeavesNoWorkerBehind) {
  test_support::TempFolder folder;
  {
    MovieWriter writer(folder / "abandoned.mp4", smallSettings());
    std::vector<std::uint8_t> frame(160 * 96 * 4);
    // The scope ends without finish, so the destructor has to shut the writer down while frames
    // may still be queued.
    for (int i = 0; i < 10; ++i) writer.appendVideoFrame(frame.data(), 160 * 4, i);
  }
  // The unfinished file has no index; reading it is an error, not a crash.
  EXPECT_THROW(platform::readMovieInfo(folder / "abandoned.mp4"), MediaError);
}

// Frames left in caller memory come back exactly once, whether they were encoded, refused, or
// still queued when the writer was abandoned.
TEST(MovieWriter, ExternalFramesAreReleasedExactlyOnce) {
  test_support::TempFolder folder;
  std::vector<std::uint8_t> pixels(160 * 96 * 4, 77);
  // Atomic because a release callback may run on another thread. It and the pixels are declared
  // outside the writers' scopes, so they outlive every callback.
  std::atomic<int> released{0};
  {
    MovieWriter writer(folder / "external.mp4", smallSettings());
    for (int i = 0; i < 20; ++i) writer.appendVideoFrame(pixels.data(), 160 * 4, i, [&] { ++released; });
    std::atomic<bool> refusedBack{false};
    // A stride of 16 is too short for a 640-byte row. The callback must have run by the time the
    // exception arrives, even though the frame was never queued.
    EXPECT_THROW(writer.appendVideoFrame(pixels.data(), 16, 20, [&] { refusedBack = true, ++released; }),
                 MediaError);
    EXPECT_TRUE(refusedBack) << "a refused frame is handed back at once";
    writer.finish();
    // The 20 accepted frames and the refused one, all released by the time finish returns.
    EXPECT_EQ(released, 21);
  }
  EXPECT_EQ(platform::readMovieInfo(folder / "external.mp4").firstStream(MediaStreamKind::video)->packetCount,
            20);
  released = 0;
  {
    MovieWriter writer(folder / "abandoned-external.mp4", smallSettings());
    for (int i = 0; i < 4; ++i) writer.appendVideoFrame(pixels.data(), 160 * 4, i, [&] { ++released; });
  }
  // Checked after the writer's scope closes, so its destructor must have released every frame left
  // in the queue.
  EXPECT_EQ(released, 4);
}

TEST(MovieReader, RejectsFilesThatAreNoMovies) {
  test_support::TempFolder folder;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // reader opens it.
  std::ofstream(folder / "junk.mp4") << "this is not a movie at all";
  // A file with the wrong content and a file that doesn't exist give the same error code.
  for (const auto& path : {folder / "junk.mp4", folder / "absent.mp4"}) {
    try {
      platform::readMovieInfo(path);
      ADD_FAILURE() << path << " was read";
    } catch (const MediaError& e) {
      EXPECT_EQ(e.code(), MediaErrorCode::readFailed);
      EXPECT_EQ(e.error().domain, "media");
    }
  }
}

}  // namespace
