// Live co-op costs: the voice engine's capture and playback paths per 20 ms of audio, and the state
// exchange of four peers on loopback at 20 Hz.

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <numbers>

#include "platform/audio/AudioOutput.h"
#include "studio/coop/KezLiveMultipeerCoopManagerV1170.h"
#include "studio/voice/KezIMAADPCMVoiceCodecV1170.h"
#include "studio/voice/KezSpatialProximityVoiceDSPV1020.h"

namespace pa = platform::audio;
namespace pn = platform::net;
using Engine = KezLive3DProximityVoiceEngineV1170;

namespace {

std::shared_ptr<Engine> offlineEngine() {
  Engine::Devices devices;
  devices.output = pa::AudioOutput::offline(pa::AudioFormat{44'100.0, 2});
  devices.makeCapture = [] { return std::unique_ptr<pa::AudioCaptureDevice>(); };
  return Engine::make(devices);
}

// Microphone blocks of 20 ms at the given rate through resampling, the silence gate and encoding.
void BM_VoiceCaptureToPacketPer20ms(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const auto frames = static_cast<std::size_t>(rate * 0.02);
  std::vector<float> block(frames);
  auto engine = offlineEngine();
  std::size_t packets = 0;
  engine->setOnEncodedVoicePacket([&](std::vector<std::uint8_t> packet, float) {
    benchmark::DoNotOptimize(packet.data());
    ++packets;
  });
  double phase = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    for (float& s : block) {
      s = 0.4f * static_cast<float>(std::sin(phase));
      phase += 2.0 * std::numbers::pi * 300.0 / rate;
    }
    state.ResumeTiming();
    engine->captureBlock(block, rate);
  }
  state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_VoiceCaptureToPacketPer20ms)->Arg(44'100)->Arg(48'000)->Unit(benchmark::kMicrosecond);

// A peer's 20 ms packet (320 samples at 16 kHz) decoded, spatialised, converted to the 44.1 kHz
// output and queued (the queue bound keeps it from growing).
void BM_VoicePacketToPlaybackPer20ms(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Engine::Devices devices;
  devices.output = pa::AudioOutput::offline(pa::AudioFormat{44'100.0, 2});
  devices.makeCapture = [] { return pa::makeSdlAudioCaptureDevice(); };
  auto engine = Engine::make(devices);
  if (!engine->startLiveCaptureAndPlayback().ok()) {
    state.SkipWithError("the SDL dummy microphone could not be opened");
    return;
  }
  const auto wave = KezSpatialProximityVoiceDSPV1020::generateTestVoiceWave(300.0f, 0.02f, 16'000.0f);
  const auto packet = KezIMAADPCMVoiceCodecV1170::encodeFloat32Packet(wave, 16'000);
  for (auto _ : state) {
    engine->ingestRemoteVoicePacket(packet, {0, 0, 0}, {1, 0, 0}, {3, 0, -4}, 1);
  }
  engine->stop();
}
BENCHMARK(BM_VoicePacketToPlaybackPer20ms)->Unit(benchmark::kMicrosecond);

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Four managers in one process on loopback (static peers), each sending its state at 20 Hz for two
// seconds: the messages received per second and the process CPU per message (all threads: TLS,
// sockets, decoding and the avatar updates; discovery probes are included).
void BM_StateExchangeFourPeersAt20Hz(benchmark::State& state) {
  for (auto _ : state) {
    platform::MainQueue queue;
    std::vector<std::uint16_t> ports;
    std::vector<std::shared_ptr<pn::PeerSession>> probes;
    std::vector<std::shared_ptr<KezLiveMultipeerCoopManagerV1170>> peers;
    std::vector<pn::PeerAddress> addresses;
    // Ports found by binding sessions that are closed again right away.
    for (int i = 0; i < 4; ++i) {
      auto probe = pn::PeerSession::start(pn::PeerID::make("port"), queue).value();
      addresses.push_back({"127.0.0.1", probe->port()});
      probes.push_back(probe);
    }
    for (auto& p : probes) p->disconnect();
    probes.clear();
    for (int i = 0; i < 4; ++i) {
      KezCoopManagerServices services;
      services.queue = &queue;
      services.clock = &platform::systemClock();
      services.hostName = "Peer " + std::to_string(i);
      services.sessionSettings.port = addresses[static_cast<std::size_t>(i)].port;
      services.makeDiscovery = [&queue, addresses] {
        return pn::makeStaticPeerDiscovery(addresses, queue, 1.0);
      };
      services.voiceEngine = offlineEngine();
      peers.push_back(KezLiveMultipeerCoopManagerV1170::make(services));
      peers.back()->startCoopLobby("BENCH-" + std::to_string(::getpid()));
    }
    const bool met = queue.runUntil(
        [&] {
          for (auto& p : peers) {
            if (p->connectedPeerNames->size() != 3) return false;
          }
          return true;
        },
        20.0);
    if (!met) {
      state.SkipWithError("the four peers did not meet");
      return;
    }
    std::size_t received = 0;
    std::vector<platform::Cancellable> sinks;
    for (auto& p : peers) sinks.push_back(p->remoteAvatars.onWillChange([&](const auto&) { ++received; }));
    const double startCpu = processCpuSeconds();
    const double start = platform::systemClock().monotonicSeconds();
    // A 100 Hz game loop calls in; the manager's own 50 ms limit sets the rate.
    int tick = 0;
    const platform::TaskHandle timer = queue.scheduleRepeating(0.01, [&] {
      for (std::size_t i = 0; i < peers.size(); ++i) {
        peers[i]->broadcastLocalState({static_cast<float>(tick), 0, static_cast<float>(i)}, 0.1f, false,
                                      false, -1);
      }
      ++tick;
    });
    queue.runUntil([&] { return platform::systemClock().monotonicSeconds() - start >= 2.0; }, 3.0);
    timer.cancel();
    queue.runUntil([] { return false; }, 0.1);
    const double seconds = platform::systemClock().monotonicSeconds() - start;
    const double cpu = processCpuSeconds() - startCpu;
    state.counters["messages_per_s"] = static_cast<double>(received) / seconds;
    state.counters["expected_per_s"] = 4.0 * 3.0 * 20.0;
    state.counters["cpu_us_per_message"] = received > 0 ? cpu * 1e6 / static_cast<double>(received) : 0.0;
    sinks.clear();
    for (auto& p : peers) p->stopCoopLobby();
  }
}
BENCHMARK(BM_StateExchangeFourPeersAt20Hz)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
