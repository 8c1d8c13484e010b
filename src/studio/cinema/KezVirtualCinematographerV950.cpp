/*
 * Computes camera and gaze values for a virtual cinematographer: lens properties, depth blur, a
 * score for a filmed frame and the eye pose of an onlooker. The functions keep no state, so a
 * result depends only on the arguments. The lens focal length is the base for field of view and
 * blur and is also its JSON form, while shot scores have their own JSON conversion.
 */
#include "studio/cinema/KezVirtualCinematographerV950.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

namespace {

constexpr float kPi = 3.1415925f;
constexpr float kTwoPi = 6.283185f;

}  // namespace

namespace cinema_lens {

float rawValue(KezCinemaLensMMV950 lens) {
  switch (lens) {
    case KezCinemaLensMMV950::wide24mm:
      return 24.0f;
    case KezCinemaLensMMV950::cinema35mm:
      return 35.0f;
    case KezCinemaLensMMV950::standard50mm:
      return 50.0f;
    case KezCinemaLensMMV950::portrait85mm:
      return 85.0f;
  }
  // Reached only by a value cast from outside the enumeration, which is treated like the 50 mm
  // lens.
  return 50.0f;
}

std::optional<KezCinemaLensMMV950> fromRawValue(float millimetres) {
  for (const auto lens : allCases) {
    // Exact float comparison works because the focal lengths are whole numbers; 24.5 matches
    // nothing.
    if (rawValue(lens) == millimetres) return lens;
  }
  return std::nullopt;
}

// Every focal length is a whole number of millimetres, written as one (24, not 24.0).
nlohmann::json toJson(KezCinemaLensMMV950 lens) { return static_cast<std::int64_t>(rawValue(lens)); }

platform::Result<KezCinemaLensMMV950> fromJson(const nlohmann::json& json) {
  using R = platform::Result<KezCinemaLensMMV950>;
  auto millimetres = GLOAM_TRY(platform::json::asFloat(json, "lens"));
  if (auto lens = fromRawValue(millimetres)) return R::success(*lens);
  return R::failure(platform::makeError(
      std::string(platform::json::kDomain), static_cast<int>(platform::json::ErrorCode::outOfRange),
      "lens: " + std::to_string(millimetres) + " mm is not one of the lenses 24, 35, 50 and 85"));
}

float fStopAperture(KezCinemaLensMMV950 lens) {
  switch (lens) {
    case KezCinemaLensMMV950::wide24mm:
      return 4.0f;
    case KezCinemaLensMMV950::cinema35mm:
      return 2.0f;
    case KezCinemaLensMMV950::standard50mm:
      return 1.4f;
    case KezCinemaLensMMV950::portrait85mm:
      return 1.2f;
  }
  return 1.4f;
}

// Uses an image height of 24 mm: the 24 mm lens gives 2 atan(0.5), about 53.1 degrees, and the 50
// mm lens about 27.0.
float verticalFOVDegrees(KezCinemaLensMMV950 lens) {
  return 2.0f * std::atan(24.0f / (2.0f * rawValue(lens))) * 180.0f / kPi;
}

}  // namespace cinema_lens

// The ordered JSON type keeps the keys in the order they are inserted here.
nlohmann::ordered_json KezDocumentaryShotScoreV950::toJson() const {
  nlohmann::ordered_json json;
  json["compositionScore01"] = compositionScore01;
  json["proximityScore01"] = proximityScore01;
  json["rarityMultiplier"] = rarityMultiplier;
  json["totalViralScore"] = totalViralScore;
  json["estimatedPayoutUSD"] = estimatedPayoutUSD;
  json["verdict"] = verdict;
  return json;
}

// Total, payout and verdict are taken as read and not recomputed from the factors.
platform::Result<KezDocumentaryShotScoreV950> KezDocumentaryShotScoreV950::fromJson(
    const nlohmann::json& json) {
  namespace pj = platform::json;
  KezDocumentaryShotScoreV950 score;
  pj::FieldReader fields(json);
  fields.read(pj::requireFloat, "compositionScore01", score.compositionScore01);
  fields.read(pj::requireFloat, "proximityScore01", score.proximityScore01);
  fields.read(pj::requireFloat, "rarityMultiplier", score.rarityMultiplier);
  fields.read(pj::requireInt64, "totalViralScore", score.totalViralScore);
  fields.read(pj::requireInt64, "estimatedPayoutUSD", score.estimatedPayoutUSD);
  fields.read(pj::requireString, "verdict", score.verdict);
  return fields.finish(std::move(score));
}

namespace KezVirtualCinematographerV950 {

// Blur is 0 at the focus distance and capped at 1. The lower bounds keep both divisors positive.
// With the 50 mm lens focused at 5 m, a point at 10 m gives about 0.00036 x 0.5 x 180 = 0.032.
float circleOfConfusion01(float depthMeters, float focusMeters, KezCinemaLensMMV950 lens) {
  const float f = cinema_lens::rawValue(lens) / 1000.0f;
  const float n = cinema_lens::fStopAperture(lens);
  const float a = f * (f / n) / std::max(focusMeters - f, 0.15f);
  const float b = std::fabs(depthMeters - focusMeters) / std::max(depthMeters, 0.25f);
  const float c = a * b * 180.0f;
  return std::min(c, 1.0f);
}

std::optional<KezDocumentaryShotScoreV950> scoreFootageFrame(float2 uv, float dist, float r, float v) {
  constexpr float2 anchors[] = {
      {0.333f, 0.333f}, {0.667f, 0.333f}, {0.333f, 0.667f}, {0.667f, 0.667f}, {0.5f, 0.5f}};
  float m = INFINITY;
  for (const float2 anchor : anchors) m = std::min(m, std::hypot(uv.x - anchor.x, uv.y - anchor.y));
  // Full score on the nearest anchor, falling to 0 at a distance of 1/2.4, about 0.417. A NaN
  // coordinate leaves m infinite and so also scores 0.
  float composition = std::min(1.0f - 2.4f * m, 1.0f);
  if (composition < 0.0f) composition = 0.0f;

  // Peaks at 12 m and loses 1/45 per metre either way, down to the floor of 0.1 from 52.5 m on. A
  // NaN distance passes through and is caught by the limit check.
  const float proximity = std::max(std::min(1.0f - std::fabs(dist - 12.0f) / 45.0f, 1.0f), 0.1f);
  const float rarity = r >= 1.0f ? 3.5f : 1.0f + 2.5f * std::max(r, 0.0f);
  // The factors are single precision like the record's fields, but the total is formed in double
  // precision: in single precision 1.3 x 700 lands just below 910 and truncates to 909.
  const double velocityFactor = 1.0 + std::min(0.06 * static_cast<double>(v), 1.2);
  const double total =
      velocityFactor * (static_cast<double>(rarity) *
                        (280.0 * static_cast<double>(proximity) + 420.0 * static_cast<double>(composition)));

  // 2^63 / 4: beyond this the payout no longer fits, and NaN fails every comparison.
  constexpr double kLimit = 2305843009213693952.0;
  // Written as a negated range test so that NaN is refused too, before the integer conversion,
  // which would be undefined for it.
  if (!(total > -kLimit && total < kLimit)) return std::nullopt;

  KezDocumentaryShotScoreV950 score;
  score.compositionScore01 = composition;
  score.proximityScore01 = proximity;
  score.rarityMultiplier = rarity;
  // Truncates toward zero, and the payout and verdict use the truncated value: 1199.9 becomes 1199
  // and stays below the top verdict.
  score.totalViralScore = static_cast<std::int64_t>(total);
  score.estimatedPayoutUSD = 4 * score.totalViralScore;
  if (score.totalViralScore >= 1200) {
    score.verdict = "LAUREATE / VIRAL FRONT-PAGE SHOT!";
  } else if (score.totalViralScore >= 700) {
    score.verdict = "BROADCAST GRADE FOOTAGE";
  } else {
    score.verdict = "B-ROLL COVERAGE";
  }
  return score;
}

// Headings are measured from -z toward +x, with fw.y holding the z component. Their difference can
// approach a full turn, so it is wrapped to the shorter way round before being clamped.
KezNPCEyeGazeStateV950 evaluateNPCEyeGaze(float3 h, float2 fw, float3 p, float t, float k) {
  const float3 v = p - h;
  float rel = std::atan2(v.x, -v.z) - std::atan2(fw.x, -fw.y);
  while (rel > kPi) rel -= kTwoPi;
  while (rel < -kPi) rel += kTwoPi;

  KezNPCEyeGazeStateV950 gaze;
  const float g = std::fmod(t, 3.8f);
  // Each 3.8 s cycle ends in a 0.18 s blink shaped as half a sine, fully closed at 3.71 s.
  gaze.blinkClosed01 = g > 3.62f ? std::sin((g - 3.62f) / 0.18f * kPi) : 0.0f;
  gaze.suspiciousDartOffsetRad = k > 0.55f ? k * std::sin(5.2f * t) * 0.24f : 0.0f;
  // The lower bound on the horizontal distance gives a pitch of 0 when both points coincide.
  gaze.eyePitchRad = std::clamp(std::atan2(v.y, std::max(std::hypot(v.x, v.z), 0.01f)), -0.35f, 0.35f);
  // The dart is added after the clamp, so the yaw may exceed 0.55: with k = 1 it can reach 0.79.
  gaze.eyeYawRad = std::clamp(rel, -0.55f, 0.55f) + gaze.suspiciousDartOffsetRad;
  return gaze;
}

}  // namespace KezVirtualCinematographerV950
