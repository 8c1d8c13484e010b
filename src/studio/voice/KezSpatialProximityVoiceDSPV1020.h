#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/SimdMath.h"

// One mixed voice buffer and the values derived on the way.
struct KezSpatialVoiceMixResultV1020 {
  // Left, right, left, right ...: twice as many values as input samples, each in [-1, 1].
  std::vector<float> stereoInterleavedPCM;
  float leftRMS = 0.0f;
  float rightRMS = 0.0f;
  // Distance gain applied to both channels before panning.
  float distanceAttenuation = 0.0f;
  float wallCutoffHz = 0.0f;
  // Playback-rate ratio used for resampling, in [0.65, 1.38].
  float dopplerPitchRatio = 1.0f;
  // RMS of the echo signal that was added (measured before the gains).
  float echoEnergy = 0.0f;
};

// One voice source as a lobby keeps it; position, velocity and walls are the mixer's speaker inputs.
struct KezProximityVoiceSpeakerV1020 {
  std::string displayName;
  float3 worldPosition;
  float3 worldVelocity;
  std::int64_t occludingWalls = 0;
  bool isMuted = false;
  bool isLocalPlayer = false;
  float voiceActivityLevel = 0.0f;

  KezProximityVoiceSpeakerV1020(std::string id, std::string displayName, float3 worldPosition,
                                float3 worldVelocity, std::int64_t occludingWalls, bool isMuted,
                                bool isLocalPlayer, float voiceActivityLevel);

  // Stable identity; fixed once the record is made.
  const std::string& id() const { return id_; }

 private:
  std::string id_;
};

// Offline spatial mix of one mono voice: equal-power pan, distance fade to a hearing radius, a wall
// low-pass, a short echo and a Doppler pitch shift. Pure functions in single precision.
namespace KezSpatialProximityVoiceDSPV1020 {

// A sample rate that is not a positive finite number gives silence of the input's length (the
// derived geometry values are still filled). A speaker at a non-finite distance is not heard. A
// zero listenerRight pans to the centre.
KezSpatialVoiceMixResultV1020 spatializeMonoVoice(std::span<const float> monoSamples, float sampleRate,
                                                  float3 listenerPos, float3 listenerRight, float3 speakerPos,
                                                  float3 speakerVel, std::int64_t occludingWalls,
                                                  float echoWetness, float maxHearingRadius);

// 0.55 sin(2 pi f t) + 0.22 sin(2 pi 2.15 f t) for the integer part of durationSec x sampleRate
// samples; empty when that product is negative or not finite.
std::vector<float> generateTestVoiceWave(float frequencyHz, float durationSec, float sampleRate);

}  // namespace KezSpatialProximityVoiceDSPV1020
