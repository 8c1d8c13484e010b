#include "studio/voice/KezSpatialProximityVoiceDSPV1020.h"

#include <algorithm>
#include <cmath>
#include <limits>

KezProximityVoiceSpeakerV1020::KezProximityVoiceSpeakerV1020(std::string id, std::string displayName,
                                                             float3 worldPosition, float3 worldVelocity,
                                                             std::int64_t occludingWalls, bool isMuted,
                                                             bool isLocalPlayer, float voiceActivityLevel)
    : displayName(std::move(displayName)),
      worldPosition(worldPosition),
      worldVelocity(worldVelocity),
      occludingWalls(occludingWalls),
      isMuted(isMuted),
      isLocalPlayer(isLocalPlayer),
      voiceActivityLevel(voiceActivityLevel),
      id_(std::move(id)) {}

namespace KezSpatialProximityVoiceDSPV1020 {
namespace {

// Single-precision values just below pi, pi/2 and 2 pi; the reference figures depend on them.
constexpr float kPi = 3.1415925f;
constexpr float kHalfPi = 1.5707963f;
constexpr float kTwoPi = 6.283185f;

}  // namespace

KezSpatialVoiceMixResultV1020 spatializeMonoVoice(std::span<const float> monoSamples, float sampleRate,
                                                  float3 listenerPos, float3 listenerRight, float3 speakerPos,
                                                  float3 speakerVel, std::int64_t occludingWalls,
                                                  float echoWetness, float maxHearingRadius) {
  const std::size_t n = monoSamples.size();

  // Geometry. Positions come from peers and may be NaN or infinite: such a speaker is infinitely
  // far, which the fade below turns into silence, and has no direction.
  const float3 delta = speakerPos - listenerPos;
  const float len = length(delta);
  float d = std::numeric_limits<float>::infinity();
  float3 u{};
  if (std::isfinite(len)) {
    d = std::max(len, 0.35f);
    u = delta / d;
  }

  // Pan.
  const float3 r = normalizeOr(listenerRight, float3{}, 0.0f);
  const float p = dot(u, r);
  const float a = p < 1.0f ? (std::max(p, -1.0f) + 1.0f) * 0.25f * kPi : kHalfPi;
  const float gL = std::cos(a);
  const float gR = std::sin(a);

  // Doppler; a NaN q takes the capped branch.
  const float v = dot(speakerVel, u);
  const float q = 343.0f + 4.2f * v;
  float ratio = q >= 120.0f ? std::min(343.0f / q, 1.38f) : 1.38f;
  ratio = std::max(ratio, 0.65f);

  // Distance gain; a NaN radius counts as nothing heard.
  const float fade = clampOr((maxHearingRadius - d) / 4.5f, 0.0f, 1.0f, 0.0f);
  const float g = (1.0f / (d * (d * 0.14f) + 1.0f)) * fade;

  // Wall low-pass.
  const std::int64_t walls = std::max<std::int64_t>(occludingWalls, 0);
  const float cutoff = std::max(11000.0f * std::pow(0.32f, static_cast<float>(walls)), 480.0f);

  KezSpatialVoiceMixResultV1020 result;
  result.distanceAttenuation = g;
  result.wallCutoffHz = cutoff;
  result.dopplerPitchRatio = ratio;
  result.stereoInterleavedPCM.assign(2 * n, 0.0f);
  if (n == 0 || !(sampleRate > 0.0f) || !std::isfinite(sampleRate)) return result;

  const float alpha = (1.0f / sampleRate) / (1.0f / sampleRate + 1.0f / (kTwoPi * cutoff));

  // The ring holds 58 ms. A ring longer than the input is never read back, so it is cut to the
  // input's length, which keeps a huge sample rate from allocating without bound.
  const float echoProduct = sampleRate * 0.058f;
  const std::size_t echoLength = echoProduct < static_cast<float>(n)
                                     ? std::max<std::size_t>(static_cast<std::size_t>(echoProduct), 1)
                                     : n;
  std::vector<float> ring(echoLength, 0.0f);
  std::size_t j = 0;

  float y = 0.0f;
  float sumL = 0.0f;
  float sumR = 0.0f;
  float sumE = 0.0f;
  float* out = result.stereoInterleavedPCM.data();
  for (std::size_t i = 0; i < n; ++i) {
    const float t = ratio * static_cast<float>(i);
    const std::size_t k = std::min(static_cast<std::size_t>(t), n - 1);
    const std::size_t k2 = std::min(k + 1, n - 1);
    const float f = t - static_cast<float>(k);
    const float x = (1.0f - f) * monoSamples[k] + f * monoSamples[k2];
    y = y + alpha * (x - y);
    const float e = echoWetness * ring[j];
    ring[j] = y + 0.35f * e;
    const float o = y + e;
    const float left = clampOr(gL * g * o, -1.0f, 1.0f, 0.0f);
    const float right = clampOr(gR * g * o, -1.0f, 1.0f, 0.0f);
    out[2 * i] = left;
    out[2 * i + 1] = right;
    sumE += e * e;
    sumL += left * left;
    sumR += right * right;
    j = (j + 1) % echoLength;
  }
  const float count = static_cast<float>(n);
  result.leftRMS = std::sqrt(sumL / count);
  result.rightRMS = std::sqrt(sumR / count);
  result.echoEnergy = std::sqrt(sumE / count);
  return result;
}

std::vector<float> generateTestVoiceWave(float frequencyHz, float durationSec, float sampleRate) {
  const float product = durationSec * sampleRate;
  // Also refuses NaN.
  if (!(product >= 0.0f) || !std::isfinite(product)) return {};
  // A count beyond any vector's size makes the allocation below throw std::length_error.
  const std::size_t count =
      product < 1.8e19f ? static_cast<std::size_t>(product) : std::numeric_limits<std::size_t>::max();
  std::vector<float> wave(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) / sampleRate;
    wave[i] =
        0.55f * std::sin(frequencyHz * kTwoPi * t) + 0.22f * std::sin((frequencyHz * 2.15f) * kTwoPi * t);
  }
  return wave;
}

}  // namespace KezSpatialProximityVoiceDSPV1020
