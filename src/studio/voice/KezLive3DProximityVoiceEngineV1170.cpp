#include "studio/voice/KezLive3DProximityVoiceEngineV1170.h"

#include <cmath>

#include "platform/audio/AudioOutput.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"
#include "studio/coop/KezCoopPlayerStatePacketV1170.h"
#include "studio/voice/KezIMAADPCMVoiceCodecV1170.h"
#include "studio/voice/KezSpatialProximityVoiceDSPV1020.h"

namespace pa = platform::audio;
namespace pj = platform::json;

namespace {

// The mixer feeds 0.35 of each echo back into its delay ring, so with this wetness a repeat
// returns at 0.35 x 0.24 = 0.084 of the previous one and dies out quickly.
constexpr float kEchoWetness = 0.24f;
// The mixer fades over the last 4.5 units: full level up to 27.5, half of the fade at 29.75,
// silence from 32 on.
constexpr float kHearingRadius = 32.0f;

// The scale sets the decimals kept: with 100, 3.948 becomes 394.8, then 395, then 3.95.
double roundedTo(double value, double scale) { return std::round(value * scale) / scale; }

}  // namespace

// ordered_json keeps the keys in the order written here, where plain json would sort them.
nlohmann::ordered_json KezLiveVoiceLoopbackAuditV1170::toJson() const {
  return nlohmann::ordered_json{{"rawPCMBytes", rawPCMBytes},
                                {"adpcmPacketBytes", adpcmPacketBytes},
                                {"compressionRatio", compressionRatio},
                                {"decodedSNRDB", decodedSNRDB},
                                {"spatialLeftRMS", spatialLeftRMS},
                                {"spatialRightRMS", spatialRightRMS},
                                {"wallOccludedCutoffHz", wallOccludedCutoffHz},
                                {"packetRoundTripOK", packetRoundTripOK},
                                {"passed", passed}};
}

// The key names must stay in step with toJson. The verdict in "passed" is taken as stored and not
// worked out again from the figures.
platform::Result<KezLiveVoiceLoopbackAuditV1170> KezLiveVoiceLoopbackAuditV1170::fromJson(
    const nlohmann::json& json) {
  KezLiveVoiceLoopbackAuditV1170 audit;
  pj::FieldReader reader(json);
  reader.read(&pj::requireInt64, "rawPCMBytes", audit.rawPCMBytes);
  reader.read(&pj::requireInt64, "adpcmPacketBytes", audit.adpcmPacketBytes);
  reader.read(&pj::requireDouble, "compressionRatio", audit.compressionRatio);
  reader.read(&pj::requireDouble, "decodedSNRDB", audit.decodedSNRDB);
  reader.read(&pj::requireFloat, "spatialLeftRMS", audit.spatialLeftRMS);
  reader.read(&pj::requireFloat, "spatialRightRMS", audit.spatialRightRMS);
  reader.read(&pj::requireFloat, "wallOccludedCutoffHz", audit.wallOccludedCutoffHz);
  reader.read(&pj::requireBool, "packetRoundTripOK", audit.packetRoundTripOK);
  reader.read(&pj::requireBool, "passed", audit.passed);
  return reader.finish(audit);
}

// The microphone is given as a factory, not as a device, because each start makes a fresh one and
// stop drops it.
KezLive3DProximityVoiceEngineV1170::Devices KezLive3DProximityVoiceEngineV1170::Devices::standard() {
  Devices devices;
  devices.output = pa::systemAudioOutput();
  devices.makeCapture = [] { return pa::makeSdlAudioCaptureDevice(); };
  return devices;
}

// The constructor is private, so std::make_shared cannot reach it and the object is created with
// new here.
std::shared_ptr<KezLive3DProximityVoiceEngineV1170> KezLive3DProximityVoiceEngineV1170::make(
    Devices devices) {
  return std::shared_ptr<KezLive3DProximityVoiceEngineV1170>(
      new KezLive3DProximityVoiceEngineV1170(std::move(devices)));
}

// The audio engine takes its output from devices_, since the parameter has already been moved
// from; devices_ must therefore stay declared ahead of audioEngine_.
KezLive3DProximityVoiceEngineV1170::KezLive3DProximityVoiceEngineV1170(Devices devices)
    : devices_(std::move(devices)),
      audioEngine_(std::make_unique<pa::AudioEngine>(devices_.output)),
      playerNode_(std::make_shared<pa::AudioPlayerNode>()),
      stereoFormat_(*pa::AudioFormat::standard(kVoiceRateHz, 2)) {}

// The capture callback holds a plain pointer to this object, so capture has to be closed before
// the members go away.
KezLive3DProximityVoiceEngineV1170::~KezLive3DProximityVoiceEngineV1170() { stop(); }

// The assignment takes no lock and captureBlock reads the callback on the capture thread, so
// replacing it while blocks arrive would be a data race.
void KezLive3DProximityVoiceEngineV1170::setOnEncodedVoicePacket(PacketCallback callback) {
  onEncodedVoicePacket_ = std::move(callback);
}

platform::Result<void> KezLive3DProximityVoiceEngineV1170::startLiveCaptureAndPlayback() {
  if (running_) return platform::Result<void>::success();
  audioEngine_->attach(playerNode_);
  // Clips are mixed at the output's own rate; each is converted from the voice rate first.
  const pa::AudioFormat& mixer = audioEngine_->outputFormat();
  if (auto connected = audioEngine_->connect(
          *playerNode_, *pa::AudioFormat::standard(mixer.sampleRateHz, std::min(2u, mixer.channelCount)));
      !connected) {
    return connected;
  }
  if (auto started = audioEngine_->start(); !started) return started;
  playerNode_->play();
  running_ = true;
  openCapture();
  return platform::Result<void>::success();
}

void KezLive3DProximityVoiceEngineV1170::openCapture() {
  // Without a usable microphone the engine still plays what peers say; it just sends nothing.
  capture_ = devices_.makeCapture ? devices_.makeCapture() : nullptr;
  if (!capture_) return;
  captureResampler_.reset();
  captureRateHz_ = 0.0;
  // The capture thread runs only between open() and close(), both called on the main thread, so it
  // may use `this` directly.
  auto opened =
      capture_->open(devices_.preferredCaptureRateHz, kCaptureBlockFrames,
                     [this](std::span<const float> mono, double rate) { captureBlock(mono, rate); });
  if (!opened) capture_.reset();
}

void KezLive3DProximityVoiceEngineV1170::stop() {
  // A failed start has already released its capture device, so there is nothing to undo when
  // running_ is false.
  if (!running_) return;
  if (capture_) capture_->close();
  capture_.reset();
  playerNode_->stop();
  audioEngine_->stop();
  running_ = false;
}

void KezLive3DProximityVoiceEngineV1170::captureBlock(std::span<const float> mono, double sampleRateHz) {
  // Written as a negated comparison so that a NaN rate is refused along with zero and negative
  // ones.
  if (mono.empty() || !(sampleRateHz > 0.0)) return;
  std::span<const float> voice = mono;
  // A microphone already at exactly 16 kHz skips the resampler and its samples are encoded as they
  // come.
  if (sampleRateHz != kVoiceRateHz) {
    // A real conversion to 16 kHz: taking every n-th sample by a rounded ratio would send 44.1 kHz
    // audio at the wrong pitch and alias everything above 8 kHz into the voice band.
    if (!captureResampler_ || captureRateHz_ != sampleRateHz) {
      // The resampler is kept from block to block so that its filter runs on across block borders;
      // a new one is built when the device changes its rate.
      captureResampler_ = pa::AudioResampler::make(sampleRateHz, kVoiceRateHz, 1);
      captureRateHz_ = sampleRateHz;
    }
    if (!captureResampler_) return;
    voice = captureResampler_->process(mono);
  }
  // The conversion may yield nothing for a block, and the mean below would then divide by zero.
  if (voice.empty()) return;
  float sumSquares = 0.0f;
  for (float s : voice) sumSquares += s * s;
  const float rms = std::sqrt(sumSquares / static_cast<float>(voice.size()));
  // The negated form also drops a block whose RMS is NaN, which a plain "rms <= kSilenceRMS" test
  // would let through.
  if (!(rms > kSilenceRMS)) return;
  auto packet =
      KezIMAADPCMVoiceCodecV1170::encodeFloat32Packet(voice, static_cast<std::uint16_t>(kVoiceRateHz));
  // Speech RMS is small, so it is scaled up for the level: 0.05 gives 0.3, and anything from about
  // 0.167 gives 1.
  const float level = std::min(rms * 6.0f, 1.0f);
  if (onEncodedVoicePacket_) onEncodedVoicePacket_(std::move(packet), level);
}

void KezLive3DProximityVoiceEngineV1170::ingestRemoteVoicePacket(std::span<const std::uint8_t> packet,
                                                                 float3 listenerPos, float3 listenerRight,
                                                                 float3 speakerPos,
                                                                 std::int64_t occludingWalls) {
  if (!running_) return;
  auto decoded = KezIMAADPCMVoiceCodecV1170::decodeToFloat32(packet);
  if (!decoded || decoded->samples.empty()) return;
  // A rate of 0 (or anything not finite) leaves the filter and the echo undefined, and a tiny one
  // would stretch a packet into hours of output: below telephone rates it is not voice we can play.
  const double rate = decoded->sampleRate;
  // The first test refuses NaN as well as low rates; infinity passes it, hence the second one.
  if (!(rate >= kMinPlayableRateHz) || !std::isfinite(rate)) return;
  // The speaker velocity is passed as zero, which makes the Doppler ratio 343 / 343 = 1, so
  // movement does not bend the pitch. The mix runs at the packet's own rate and is converted
  // afterwards.
  const auto mix = KezSpatialProximityVoiceDSPV1020::spatializeMonoVoice(
      decoded->samples, static_cast<float>(rate), listenerPos, listenerRight, speakerPos,
      float3{0.0f, 0.0f, 0.0f}, occludingWalls, kEchoWetness, kHearingRadius);

  const pa::AudioFormat& mixer = audioEngine_->outputFormat();
  std::vector<float> stereo = mix.stereoInterleavedPCM;
  if (rate != mixer.sampleRateHz) {
    // One resampler per packet rate, reset for each clip: clips carry nothing over, and building
    // the filter is most of the cost.
    if (!playbackResampler_ || playbackRateHz_ != rate || !playbackResampler_->reset()) {
      playbackResampler_ = pa::AudioResampler::make(rate, mixer.sampleRateHz, 2);
      playbackRateHz_ = rate;
    }
    if (!playbackResampler_) return;
    const auto head = playbackResampler_->process(mix.stereoInterleavedPCM);
    stereo.assign(head.begin(), head.end());
    // The flush collects what the filter still holds; without it the end of each clip would be
    // missing.
    const auto tail = playbackResampler_->flush();
    stereo.insert(stereo.end(), tail.begin(), tail.end());
  }
  const std::size_t frames = stereo.size() / 2;
  if (frames == 0) return;
  const std::uint32_t outChannels = std::min(2u, mixer.channelCount);
  auto format = pa::AudioFormat::standard(mixer.sampleRateHz, outChannels);
  // A clip longer than one buffer can hold is cut at kMaxFrameCapacity.
  auto buffer = pa::PcmBuffer::create(
      *format, static_cast<std::uint32_t>(std::min<std::size_t>(frames, pa::PcmBuffer::kMaxFrameCapacity)));
  if (!buffer) return;
  buffer->setFrameLength(buffer->frameCapacity());
  for (std::uint32_t c = 0; c < outChannels; ++c) {
    auto plane = buffer->channelData(c);
    // Splits interleaved pairs into planes: frame 3 of channel 1 comes from stereo[7].
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = stereo[2 * i + c];
  }
  // At 48 kHz the limit is 14400 frames, so a clip of 3072 frames leaves room for 11328 already
  // queued. A clip longer than the limit leaves room 0 and is still queued itself.
  const auto limit = static_cast<std::uint64_t>(kMaxQueuedPlaybackSec * mixer.sampleRateHz);
  const std::uint64_t room = limit > buffer->frameLength() ? limit - buffer->frameLength() : 0;
  droppedClips_ += playerNode_->dropOldestWhileQueuedAbove(room);
  playerNode_->scheduleBuffer(std::make_shared<const pa::PcmBuffer>(std::move(*buffer)));
}

KezLiveVoiceLoopbackAuditV1170 KezLive3DProximityVoiceEngineV1170::runSelfTestLoopbackVerification() {
  const auto wave = KezSpatialProximityVoiceDSPV1020::generateTestVoiceWave(420.0f, 0.06f, kVoiceRateHz);
  const auto packet =
      KezIMAADPCMVoiceCodecV1170::encodeFloat32Packet(wave, static_cast<std::uint16_t>(kVoiceRateHz));
  const auto decodedPacket = KezIMAADPCMVoiceCodecV1170::decodeToFloat32(packet);
  // A failed decode carries on with no samples: both channel levels are then 0, the left-right
  // check fails and so does the audit.
  const std::vector<float> decoded = decodedPacket ? decodedPacket->samples : std::vector<float>{};
  const double snr = KezIMAADPCMVoiceCodecV1170::measureSNRDB(wave, decoded);

  const float3 listener{0.0f, 0.0f, 0.0f};
  // The speaker stands 5.2 to the right and 1 to the front, which puts the pan almost fully right:
  // gains of about 0.014 left and 1.0 right.
  const auto mix = KezSpatialProximityVoiceDSPV1020::spatializeMonoVoice(
      decoded, kVoiceRateHz, listener, float3{1.0f, 0.0f, 0.0f}, listener + float3{5.2f, 0.0f, -1.0f},
      float3{0.0f, 0.0f, 0.0f}, 0, kEchoWetness, kHearingRadius);
  // The mixer fills in the cutoff before it returns for empty input, so no samples are needed. Two
  // walls give 11000 x 0.32 x 0.32 = 1126.4 Hz.
  const float cutoff =
      KezSpatialProximityVoiceDSPV1020::spatializeMonoVoice(
          {}, kVoiceRateHz, listener, float3{1.0f, 0.0f, 0.0f}, listener, float3{}, 2, 0.0f, kHearingRadius)
          .wallCutoffHz;

  const KezCoopPlayerStatePacketV1170 state(42, float3{-17.5f, 5.5f, -71.2f}, 1.42f, 0.64f, true, true, 1,
                                            "ZORVA-M6");
  const auto encoded = state.encodeBinary();
  const auto back = KezCoopPlayerStatePacketV1170::decodeBinary(encoded);
  // The size is checked too, so a changed packet layout is noticed even when encoder and decoder
  // agree with each other.
  const bool roundTrip = back.has_value() && *back == state && encoded.size() == 48;

  const double ratio =
      (2.0 * static_cast<double>(wave.size())) / static_cast<double>(std::max<std::size_t>(packet.size(), 1));
  KezLiveVoiceLoopbackAuditV1170 audit;
  audit.rawPCMBytes = 2 * static_cast<std::int64_t>(wave.size());
  audit.adpcmPacketBytes = static_cast<std::int64_t>(packet.size());
  audit.compressionRatio = roundedTo(ratio, 100.0);
  audit.decodedSNRDB = roundedTo(snr, 10.0);
  audit.spatialLeftRMS = mix.leftRMS;
  audit.spatialRightRMS = mix.rightRMS;
  audit.wallOccludedCutoffHz = cutoff;
  audit.packetRoundTripOK = roundTrip;
  // The verdict uses the unrounded figures: an SNR of 17.96 is reported as 18.0 and still fails.
  // The wall cutoff is reported without being judged.
  audit.passed = (2.0f * mix.leftRMS < mix.rightRMS) && snr >= 18.0 && ratio >= 3.4 && roundTrip;
  return audit;
}
