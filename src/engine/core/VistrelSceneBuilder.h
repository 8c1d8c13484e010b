#pragma once

// What a world hands the renderer each frame: mesh instances grouped by mesh stem and up to
// sixteen point lights. Plain values; the renderer makes an empty builder per frame, lets the
// world fill it, then reads the stems in ascending text order.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/VistrelGPURecords.h"
#include "platform/foundation/SimdMath.h"

struct VistrelSceneBuilder {
  static constexpr std::size_t kMaxPointLights = 16;

  // Instances keep the order in which they were pushed. The builder sets no limit on their
  // number; the renderer draws what its instance buffer holds.
  std::map<std::string, std::vector<VistrelInstanceGPU>, std::less<>> batchesByStem;
  std::vector<VistrelPointLightGPU> pointLights;

  // Appends one instance of the mesh `stem`. `roughOverride` below 0 keeps the mesh roughness;
  // `animMode` selects the vertex animation (above 9.5: a numbered floor tile whose number is
  // `phase`); the remaining lanes go to the shader as documented on VistrelInstanceGPU.
  void push(std::string_view stem, const float4x4& matrix, float3 tint, float roughOverride, float animMode,
            float phase, float emissiveBoost, float tintMix, float pbrSlice, float uvScale, float normalStr,
            float sssWrap);

  // Appends a light unless sixteen are already held.
  void addPointLight(float3 position, float radius, float3 color, float intensity);

  // Translation x rotation about +Y by `yaw` x per-axis scale.
  static float4x4 trs(float3 pos, float yaw, float3 scale);
  // Translation x rotation of `orientation` (used as given, not normalised) x uniform scale.
  static float4x4 quatTRS(float3 pos, quatf orientation, float scale);
};

// A plain particle record offered to worlds; nothing in the engine creates or reads particles.
struct VistrelParticle {
  float3 position;
  float3 velocity;
  float3 color;
  float age = 0.0f;       // seconds
  float lifetime = 0.0f;  // seconds

  friend bool operator==(const VistrelParticle&, const VistrelParticle&) = default;
};
