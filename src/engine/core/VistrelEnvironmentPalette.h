#pragma once

// The lighting and atmosphere of one realm. The renderer turns it into uniforms every frame and,
// once at set-up, into the terrain colours.

#include "platform/foundation/SimdMath.h"

struct VistrelEnvironmentPalette {
  // Direction from the scene towards the sun; normalised before use.
  float3 sunDirection{0.0f, 1.0f, 0.0f};
  float3 sunRadiance;
  float3 skyZenith;
  float3 skyHorizon;
  float3 waterDeepTint;
  // Terrain colour within 15 world units of the origin, and beyond 18 (blended in between).
  float3 tableInnerTint;
  float3 tableOuterTint;
  float waterLevelY = 0.0f;
  // Stars are drawn only above 0.05.
  float starlightFactor = 0.0f;
  // Above 0.5 the water plane is drawn as lava.
  float lavaFactor = 0.0f;
  float exposure = 1.0f;
  float godRayStrength = 0.0f;
  // Fog density per world unit of camera distance.
  float mistDensity = 0.0f;

  friend bool operator==(const VistrelEnvironmentPalette&, const VistrelEnvironmentPalette&) = default;
};
