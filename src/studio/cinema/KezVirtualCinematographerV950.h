#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"
#include "platform/foundation/SimdMath.h"

// Cinema lenses by focal length in millimetres.
enum class KezCinemaLensMMV950 { wide24mm, cinema35mm, standard50mm, portrait85mm };

namespace cinema_lens {
inline constexpr std::array<KezCinemaLensMMV950, 4> allCases = {
    KezCinemaLensMMV950::wide24mm, KezCinemaLensMMV950::cinema35mm, KezCinemaLensMMV950::standard50mm,
    KezCinemaLensMMV950::portrait85mm};
float rawValue(KezCinemaLensMMV950 lens);
// Only 24, 35, 50 and 85 name a lens.
std::optional<KezCinemaLensMMV950> fromRawValue(float millimetres);
// Encoded and decoded as the raw number alone: 24, 35, 50 or 85. Decoding refuses any other number
// (outOfRange) and anything that is not a number (wrongType), with errors of the domain "json".
nlohmann::json toJson(KezCinemaLensMMV950 lens);
platform::Result<KezCinemaLensMMV950> fromJson(const nlohmann::json& json);
float fStopAperture(KezCinemaLensMMV950 lens);
// Vertical angle of view on a 24 mm high sensor.
float verticalFOVDegrees(KezCinemaLensMMV950 lens);
}  // namespace cinema_lens

struct KezDocumentaryShotScoreV950 {
  float compositionScore01 = 0;
  float proximityScore01 = 0;
  float rarityMultiplier = 0;
  std::int64_t totalViralScore = 0;
  std::int64_t estimatedPayoutUSD = 0;
  std::string verdict;

  nlohmann::ordered_json toJson() const;
  static platform::Result<KezDocumentaryShotScoreV950> fromJson(const nlohmann::json& json);
  bool operator==(const KezDocumentaryShotScoreV950&) const = default;
};

struct KezNPCEyeGazeStateV950 {
  float eyeYawRad = 0;
  float eyePitchRad = 0;
  float blinkClosed01 = 0;
  float suspiciousDartOffsetRad = 0;
};

namespace KezVirtualCinematographerV950 {

float circleOfConfusion01(float depthMeters, float focusMeters, KezCinemaLensMMV950 lens);

// None when the score or its payout is not a finite 64-bit integer (non-finite inputs, or an
// absurd negative speed).
std::optional<KezDocumentaryShotScoreV950> scoreFootageFrame(float2 subjectScreenUV, float distanceMeters,
                                                             float subjectRarity01, float actionVelocityMPS);

KezNPCEyeGazeStateV950 evaluateNPCEyeGaze(float3 npcHeadPos, float2 npcForwardXZ, float3 playerEyePos,
                                          float timeSec, float stress01);

}  // namespace KezVirtualCinematographerV950
