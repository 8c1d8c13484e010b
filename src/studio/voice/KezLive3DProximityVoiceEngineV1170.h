#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioEngine.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/SimdMath.h"

// What the voice loopback self-test measured.
struct KezLiveVoiceLoopbackAuditV1170 {
  std::int64_t rawPCMBytes = 0;
  std::int64_t adpcmPacketBytes = 0;
  double compressionRatio = 0.0;
  double decodedSNRDB = 0.0;
  float spatialLeftRMS = 0.0f;
  float spatialRightRMS = 0.0f;
  float wallOccludedCutoffHz = 0.0f;
  bool packetRoundTripOK = false;
  bool passed = false;

  nlohmann::ordered_json toJson() const;
  // All nine keys required.
  static platform::Result<KezLiveVoiceLoopbackAuditV1170> fromJson(const nlohmann::json& json);
};

// The audio half of live co-op: captures the microphone, converts it to 16 kHz mono, drops silent
// blocks and hands each remaining block to onEncodedVoicePacket as a voice packet; plays the voice
// packets of peers as short spatialised stereo clips on one player node.
//
// Threads: start, stop and ingestRemoteVoicePacket on the main thread; onEncodedVoicePacket is
// called on the capture thread and is replaced only while capture is stopped.
class KezLive3DProximityVoiceEngineV1170
    : public std::enable_shared_from_this<KezLive3DProximityVoiceEngineV1170> {
 public:
  using PacketCallback = std::function<void(std::vector<std::uint8_t> packet, float level)>;

  // Where the engine plays and what it captures from.
  struct Devices {
    std::shared_ptr<platform::audio::AudioOutput> output;
    std::function<std::unique_ptr<platform::audio::AudioCaptureDevice>()> makeCapture;
    // 0 takes the microphone's own rate.
    double preferredCaptureRateHz = 0.0;
    // The system's output and SDL2 microphone.
    static Devices standard();
  };

  // Rate of every sent packet and of the player connection's clips.
  static constexpr float kVoiceRateHz = 16'000.0f;
  static constexpr std::uint32_t kCaptureBlockFrames = 1024;
  // Blocks at or below this RMS are not sent.
  static constexpr float kSilenceRMS = 0.012f;
  // Peer packets of a lower sample rate are dropped (0 included).
  static constexpr double kMinPlayableRateHz = 8'000.0;
  // Remote voice queued beyond this is dropped from the oldest end, so talkers never build latency.
  static constexpr double kMaxQueuedPlaybackSec = 0.3;

  static std::shared_ptr<KezLive3DProximityVoiceEngineV1170> make(Devices devices = Devices::standard());
  ~KezLive3DProximityVoiceEngineV1170();

  // Starts playback and, where a microphone opens, capture. Fails (domain "audio") only when the
  // output cannot be started; the engine then stays stopped and a later start tries again. Without
  // a microphone it runs listen-only: peers are heard and nothing is sent.
  platform::Result<void> startLiveCaptureAndPlayback();
  void stop();
  bool isRunning() const { return running_; }
  bool isCapturing() const { return capture_ != nullptr; }

  // Set while capture is stopped.
  void setOnEncodedVoicePacket(PacketCallback callback);

  // Plays one peer packet placed by the speaker's position; ignored while stopped, for anything
  // that is not a voice packet, and for a sample rate below kMinPlayableRateHz.
  void ingestRemoteVoicePacket(std::span<const std::uint8_t> packet, float3 listenerPos, float3 listenerRight,
                               float3 speakerPos, std::int64_t occludingWalls);

  // The capture steps for one block from the microphone (capture thread); public for benchmarks.
  void captureBlock(std::span<const float> mono, double sampleRateHz);

  // Codec, spatial mix and player-state packet checked together, without any device.
  static KezLiveVoiceLoopbackAuditV1170 runSelfTestLoopbackVerification();

  platform::audio::AudioEngine& audioEngine() { return *audioEngine_; }
  const std::shared_ptr<platform::audio::AudioPlayerNode>& playerNode() const { return playerNode_; }
  const platform::audio::AudioFormat& stereoFormat() const { return stereoFormat_; }
  // Remote clips dropped to keep the playback queue short.
  std::uint64_t droppedPlaybackClipCount() const { return droppedClips_; }

 private:
  explicit KezLive3DProximityVoiceEngineV1170(Devices devices);
  void openCapture();

  Devices devices_;
  std::unique_ptr<platform::audio::AudioEngine> audioEngine_;
  std::shared_ptr<platform::audio::AudioPlayerNode> playerNode_;
  platform::audio::AudioFormat stereoFormat_;
  bool running_ = false;
  std::unique_ptr<platform::audio::AudioCaptureDevice> capture_;
  PacketCallback onEncodedVoicePacket_;
  // Capture thread only (reset on each start).
  std::unique_ptr<platform::audio::AudioResampler> captureResampler_;
  double captureRateHz_ = 0.0;
  std::vector<float> pendingVoice_;
  std::uint64_t droppedClips_ = 0;
  // Main thread only.
  std::unique_ptr<platform::audio::AudioResampler> playbackResampler_;
  double playbackRateHz_ = 0.0;
};
