#include "studio/voice/KezLive3DProximityVoiceEngineV1170.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

#include "platform/audio/AudioOutput.h"
#include "studio/voice/KezIMAADPCMVoiceCodecV1170.h"
#include "studio/voice/KezSpatialProximityVoiceDSPV1020.h"
#include "support/TempFolder.h"

namespace pa = platform::audio;
using Engine = KezLive3DProximityVoiceEngineV1170;

namespace {

// Pitch of a steady tone by counting rising zero crossings, interpolated between samples.
double estimatePitchHz(const std::vector<float>& samples, double rateHz) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (first < 0.0) {
        first = at;
      } else {
        ++crossings;
      }
      last = at;
    }
  }
  if (crossings == 0) return 0.0;
  return crossings * rateHz / (last - first);
}

// An engine playing into an offline output (no device) whose microphone is SDL's capture path.
Engine::Devices offlineDevices(double outputRateHz = 44'100.0, double captureRateHz = 0.0) {
  Engine::Devices devices;
  devices.output = pa::AudioOutput::offline(pa::AudioFormat{outputRateHz, 2});
  devices.makeCapture = [] { return pa::makeSdlAudioCaptureDevice(); };
  devices.preferredCaptureRateHz = captureRateHz;
  return devices;
}

std::vector<std::uint8_t> voicePacket(float frequencyHz, float durationSec, std::uint16_t rate) {
  const auto wave = KezSpatialProximityVoiceDSPV1020::generateTestVoiceWave(frequencyHz, durationSec, rate);
  return KezIMAADPCMVoiceCodecV1170::encodeFloat32Packet(wave, rate);
}

TEST(LiveVoiceEngine, SelfTestGivesTheExpectedFiguresAndSurvivesJson) {
  const auto audit = Engine::runSelfTestLoopbackVerification();
  EXPECT_EQ(audit.rawPCMBytes, 1920);
  EXPECT_EQ(audit.adpcmPacketBytes, 492);
  EXPECT_DOUBLE_EQ(audit.compressionRatio, 3.9);
  EXPECT_NEAR(audit.decodedSNRDB, 19.3, 0.051);
  EXPECT_NEAR(audit.spatialLeftRMS, 0.0012f, 0.0002f);
  EXPECT_NEAR(audit.spatialRightRMS, 0.083f, 0.002f);
  EXPECT_FLOAT_EQ(audit.wallOccludedCutoffHz, 1126.4f);
  EXPECT_TRUE(audit.packetRoundTripOK);
  EXPECT_TRUE(audit.passed);

  const auto back = KezLiveVoiceLoopbackAuditV1170::fromJson(nlohmann::json::parse(audit.toJson().dump()));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->adpcmPacketBytes, 492);
  EXPECT_EQ(back->passed, true);
  nlohmann::json missing = nlohmann::json::parse(audit.toJson().dump());
  missing.erase("passed");
  EXPECT_FALSE(KezLiveVoiceLoopbackAuditV1170::fromJson(missing).ok());
}

TEST(LiveVoiceEngine, WithoutAMicrophoneItStillPlaysWhatPeersSay) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<pa::AudioCaptureDevice>()> makeCapture;
  };
  // SDL's disk driver reading a file that does not exist: a microphone that fails to open.
  const Case cases[] = {{"no capture device", [] { return std::unique_ptr<pa::AudioCaptureDevice>(); }},
                        {"a device that cannot open", [] {
                           setenv("SDL_AUDIODRIVER", "disk", 1);
                           setenv("SDL_DISKAUDIOFILEIN", "/nonexistent/gloamhold-mic.raw", 1);
                           return pa::makeSdlAudioCaptureDevice();
                         }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine::Devices devices = offlineDevices();
    devices.makeCapture = c.makeCapture;
    auto engine = Engine::make(devices);
    ASSERT_TRUE(engine->startLiveCaptureAndPlayback().ok());
    EXPECT_TRUE(engine->isRunning());
    EXPECT_FALSE(engine->isCapturing());
    engine->ingestRemoteVoicePacket(voicePacket(420, 0.06f, 16000), {}, {1, 0, 0}, {1, 0, -1}, 0);
    EXPECT_EQ(engine->playerNode()->scheduledBufferCount(), 1u);
    const auto heard = engine->audioEngine().output().renderOffline(4096);
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.01f);
    engine->stop();
    EXPECT_FALSE(engine->isRunning());
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("SDL_DISKAUDIOFILEIN");
}

// Writes `seconds` of a mono float tone at `rateHz` as the raw file SDL's disk driver reads.
std::filesystem::path writeToneFile(const std::filesystem::path& folder, double rateHz, double toneHz,
                                    double seconds) {
  const auto path = folder / ("tone-" + std::to_string(static_cast<int>(rateHz)) + ".raw");
  std::vector<float> samples(static_cast<std::size_t>(rateHz * seconds));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = 0.5f * static_cast<float>(
                            std::sin(2.0 * std::numbers::pi * toneHz * static_cast<double>(i) / rateHz));
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(samples.data(), sizeof(float), samples.size(), file);
  std::fclose(file);
  return path;
}

TEST(LiveVoiceEngine, AToneCapturedAtTheMicrophonesRateArrivesAtItsPitchIn16kHzPackets) {
  test_support::TempFolder folder;
  constexpr double kToneHz = 440.0;
  for (const double micRate : {44'100.0, 48'000.0}) {
    SCOPED_TRACE(micRate);
    // SDL's disk driver feeds the file through the real capture path; it must be chosen before
    // SDL's audio starts, which happens inside the engine's start.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", writeToneFile(folder.path(), micRate, kToneHz, 1.5).c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (folder.path() / "out.raw").c_str(), 1);
    auto sender = Engine::make(offlineDevices(44'100.0, micRate));
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> packets;
    sender->setOnEncodedVoicePacket([&](std::vector<std::uint8_t> packet, float level) {
      EXPECT_GT(level, 0.0f);
      std::lock_guard lock(mutex);
      packets.push_back(std::move(packet));
    });
    ASSERT_TRUE(sender->startLiveCaptureAndPlayback().ok());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t samples = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::lock_guard lock(mutex);
      samples = 0;
      for (const auto& p : packets) samples += p.size() > 6 ? (p[4] | p[5] << 8) : 0;
      if (samples >= 16'000) break;
    }
    sender->stop();
    ASSERT_GE(samples, 16'000u);

    // The receiver decodes what arrived: every packet says 16 kHz and the tone keeps its pitch.
    std::vector<float> received;
    for (const auto& packet : packets) {
      const auto decoded = KezIMAADPCMVoiceCodecV1170::decodeToFloat32(packet);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->sampleRate, 16'000.0);
      received.insert(received.end(), decoded->samples.begin(), decoded->samples.end());
    }
    // About one second of input gives about one second of 16 kHz samples, not 14700 of them.
    const std::size_t fromOneSecond = received.size();
    EXPECT_GT(fromOneSecond, 15'000u);
    const std::vector<float> steady(received.begin() + 1600, received.begin() + 14'400);
    EXPECT_NEAR(estimatePitchHz(steady, 16'000.0), kToneHz, 2.0);

    // Played at a receiver on a 44.1 kHz output, the tone still sounds at its pitch.
    auto receiver = Engine::make(offlineDevices(44'100.0, micRate));
    ASSERT_TRUE(receiver->startLiveCaptureAndPlayback().ok());
    for (std::size_t i = 0; i < 8 && i < packets.size(); ++i) {
      receiver->ingestRemoteVoicePacket(packets[i], {0, 0, 0}, {1, 0, 0}, {0, 0, -2}, 0);
    }
    std::vector<float> left;
    auto& output = receiver->audioEngine().output();
    for (int block = 0; block < 40; ++block) {
      const auto mixed = output.renderOffline(512);
      for (std::size_t f = 0; f < mixed.size() / 2; ++f) left.push_back(mixed[2 * f]);
    }
    receiver->stop();
    const std::vector<float> heard(left.begin() + 2000, left.begin() + 12'000);
    EXPECT_NEAR(estimatePitchHz(heard, 44'100.0), kToneHz, 4.0);
  }
}

TEST(LiveVoiceEngine, PlaybackDropsPacketsOfUnplayableRatesAndKeepsItsQueueShort) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto engine = Engine::make(offlineDevices());
  ASSERT_TRUE(engine->startLiveCaptureAndPlayback().ok());
  // Rate 0 has no defined filter; rate 1 would stretch 65535 samples into 18 hours at 44.1 kHz.
  for (const std::uint16_t rate : {0, 1, 7999}) {
    auto packet = KezIMAADPCMVoiceCodecV1170::encodeFloat32Packet(std::vector<float>(65'535, 0.25f), rate);
    engine->ingestRemoteVoicePacket(packet, {0, 0, 0}, {1, 0, 0}, {0, 0, -2}, 0);
    EXPECT_EQ(engine->playerNode()->scheduledBufferCount(), 0u) << rate;
  }
  engine->ingestRemoteVoicePacket(voicePacket(420, 0.06f, 8000), {0, 0, 0}, {1, 0, 0}, {0, 0, -2}, 0);
  EXPECT_EQ(engine->playerNode()->scheduledBufferCount(), 1u);
  engine->playerNode()->stop();
  engine->playerNode()->play();

  // Nothing carries over from one clip to the next: the same packet twice sounds the same twice.
  std::vector<std::vector<float>> heard;
  for (int i = 0; i < 2; ++i) {
    engine->ingestRemoteVoicePacket(voicePacket(420, 0.06f, 16000), {0, 0, 0}, {1, 0, 0}, {1, 0, -2}, 0);
    heard.push_back(engine->audioEngine().output().renderOffline(4096));
    ASSERT_EQ(engine->playerNode()->scheduledBufferCount(), 0u);
  }
  EXPECT_EQ(heard[0], heard[1]);
  EXPECT_GT(*std::max_element(heard[0].begin(), heard[0].end()), 0.01f);
  // A player-state packet is not voice either.
  std::vector<std::uint8_t> state(48, 0);
  state[0] = 'P';
  state[1] = 'C';
  state[2] = 'H';
  state[3] = 'V';
  engine->ingestRemoteVoicePacket(state, {0, 0, 0}, {1, 0, 0}, {0, 0, -2}, 0);
  EXPECT_EQ(engine->playerNode()->scheduledBufferCount(), 0u);

  // Two talkers sending faster than it plays: the queue stays within its bound, newest kept.
  const auto packet = voicePacket(420, 0.06f, 16000);
  for (int i = 0; i < 200; ++i) {
    engine->ingestRemoteVoicePacket(packet, {0, 0, 0}, {1, 0, 0}, {i % 2 ? 3.0f : -3.0f, 0, -2}, 0);
  }
  EXPECT_LE(engine->playerNode()->queuedFrameCount(),
            static_cast<std::uint64_t>(Engine::kMaxQueuedPlaybackSec * 44'100.0));
  EXPECT_GT(engine->droppedPlaybackClipCount(), 150u);
  EXPECT_GE(engine->playerNode()->scheduledBufferCount(), 3u);
  engine->stop();
  engine->stop();
  EXPECT_FALSE(engine->isRunning());
}

}  // namespace
