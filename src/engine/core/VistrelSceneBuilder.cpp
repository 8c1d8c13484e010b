/*
 * Collects a frame's mesh instances and point lights, packing loose scalars into the four-lane
 * vectors of the GPU records, and builds the column-major model matrices that push takes.
 */
#include "engine/core/VistrelSceneBuilder.h"

#include <cmath>

void VistrelSceneBuilder::push(std::string_view stem, const float4x4& matrix, float3 tint,
                               float roughOverride, float animMode, float phase, float emissiveBoost,
                               float tintMix, float pbrSlice, float uvScale, float normalStr, float sssWrap) {
  auto batch = batchesByStem.find(stem);
  // The lookup takes the view as it is, through the map's transparent comparator, so a key string
  // is built only for a stem's first instance.
  if (batch == batchesByStem.end())
    batch = batchesByStem.emplace(std::string(stem), std::vector<VistrelInstanceGPU>{}).first;
  batch->second.push_back(VistrelInstanceGPU{matrix, float4(tint, roughOverride),
                                             float4(animMode, phase, emissiveBoost, tintMix),
                                             float4(pbrSlice, uvScale, normalStr, sssWrap)});
}

void VistrelSceneBuilder::addPointLight(float3 position, float radius, float3 color, float intensity) {
  if (pointLights.size() >= kMaxPointLights) return;
  pointLights.push_back(VistrelPointLightGPU{float4(position, radius), float4(color, intensity)});
}

float4x4 VistrelSceneBuilder::trs(float3 pos, float yaw, float3 scale) {
  const float c = std::cos(yaw);
  const float s = std::sin(yaw);
  // Each brace is a column: a yaw of pi/2 at unit scale sends +X to (0, 0, -1) and +Z to (1, 0,
  // 0).
  return {{c * scale.x, 0.0f, -s * scale.x, 0.0f},
          {0.0f, scale.y, 0.0f, 0.0f},
          {s * scale.z, 0.0f, c * scale.z, 0.0f},
          {pos.x, pos.y, pos.z, 1.0f}};
}

float4x4 VistrelSceneBuilder::quatTRS(float3 pos, quatf orientation, float scale) {
  float4x4 m = rotationMatrix(orientation);
  // Only the three basis columns are scaled, so `pos` stays in unscaled units.
  for (int column = 0; column < 3; ++column) m[column] = m[column] * scale;
  m[3] = float4(pos, 1.0f);
  return m;
}
