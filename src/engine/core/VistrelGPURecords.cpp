/*
 * Packs separate mesh attributes into the four vec4 lanes of a vertex, bounding its material
 * values so shaders receive them in range.
 */
#include "engine/core/VistrelGPURecords.h"

VistrelGPUVertex::VistrelGPUVertex(float3 pos, float3 normal, float2 uv, float3 color, float roughness,
                                   float metallic, float emissive)
    : posAndPad(pos, 1.0f),
      normAndPad(normal, 0.0f),
      uvRoughMetal(uv.x, uv.y, clampOr(roughness, 0.04f, 1.0f, 0.04f), clampOr(metallic, 0.0f, 1.0f, 0.0f)),
      colorAndEm(color, clampOr(emissive, 0.0f, 1.0f, 0.0f)) {}
