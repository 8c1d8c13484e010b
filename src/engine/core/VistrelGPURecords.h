#pragma once

// Records the CPU writes into GPU memory and the shader source reads. Their byte layouts are a
// binary format shared with the shaders: every field is a vec4 or a mat4 (four vec4 columns,
// column 0 first) of little-endian 32-bit floats, with no padding anywhere.
//
// For the shader side: because every member is a vec4 or mat4, the std140 and std430 rules give
// the same offsets as the tables below, and array strides of 64, 112 and 32 bytes are multiples
// of 16, so an array of these records needs no extra padding under either rule. Declare
//   VistrelGlobalUniforms  as a std140 uniform block,
//   VistrelInstanceGPU     and VistrelPointLightGPU as std430 storage-buffer arrays,
//   VistrelGPUVertex       as four vec4 vertex attributes at offsets 0, 16, 32, 48, stride 64.

#include <cstddef>
#include <type_traits>

#include "platform/foundation/SimdMath.h"

// Shader name `VistrelVertex`.
struct VistrelGPUVertex {
  float4 posAndPad;     // position x, y, z (mesh-local); w = 1
  float4 normAndPad;    // normal x, y, z; w = 0
  float4 uvRoughMetal;  // texture u, v; roughness; metallic
  float4 colorAndEm;    // base colour r, g, b (linear); emissive strength

  VistrelGPUVertex() = default;
  // Roughness is clamped to 0.04-1, metallic and emissive to 0-1; a NaN lands on the lower bound.
  VistrelGPUVertex(float3 pos, float3 normal, float2 uv, float3 color, float roughness, float metallic,
                   float emissive);
};

struct VistrelInstanceGPU {
  float4x4 modelMatrix;          // object-to-world transform
  float4 tintAndRough;           // tint r, g, b; roughness override (negative = none)
  float4 animParams;             // animation mode; phase or tile number; emissive boost; tint mix
  float4 materialSliceAndScale;  // PBR layer; detail uv scale; normal strength; sun wrap term
};

struct VistrelPointLightGPU {
  float4 posAndRadius;   // world position x, y, z; radius of influence
  float4 colorAndPower;  // colour r, g, b; intensity
};

// One copy per frame, passed by value to every pass at binding index 1.
struct VistrelGlobalUniforms {
  float4x4 viewProj;             // projection x view of the current frame
  float4x4 prevViewProj;         // viewProj of the previous uniform build; no shader reads it
  float4x4 invViewProj;          // inverse of viewProj
  float4x4 lightViewProj;        // sun shadow camera: orthographic projection x light view
  float4 cameraPosAndTime;       // eye (after shake) x, y, z; world clock in seconds
  float4 sunDirAndMist;          // normalised sun direction x, y, z; mist density
  float4 sunColorAndStarlight;   // sun radiance r, g, b; starlight factor
  float4 skyZenithAndExposure;   // zenith colour r, g, b; exposure
  float4 skyHorizonAndLava;      // horizon colour r, g, b; lava factor
  float4 lensDOFParams;          // focus distance (m); f-stop; focal length (mm); anamorphic 1 or 0
  float4 sunScreenUVAndGodRay;   // sun screen u, v; god-ray strength; point-light count
  float4 rippleOriginAndRadius;  // ripple origin x, y, z; radius, as the world reports them
  float4 worldBoundsXZ;          // near 0.25; far 140; water level y; ripple alpha
  float4 waterDeepTint;          // deep-water colour r, g, b; 1
};

// The layouts are binding: any drift from the shader source must fail the build.
static_assert(std::is_standard_layout_v<VistrelGPUVertex> && std::is_trivially_copyable_v<VistrelGPUVertex>);
static_assert(sizeof(VistrelGPUVertex) == 64);
static_assert(offsetof(VistrelGPUVertex, posAndPad) == 0);
static_assert(offsetof(VistrelGPUVertex, normAndPad) == 16);
static_assert(offsetof(VistrelGPUVertex, uvRoughMetal) == 32);
static_assert(offsetof(VistrelGPUVertex, colorAndEm) == 48);

static_assert(std::is_standard_layout_v<VistrelInstanceGPU> &&
              std::is_trivially_copyable_v<VistrelInstanceGPU>);
static_assert(sizeof(VistrelInstanceGPU) == 112);
static_assert(offsetof(VistrelInstanceGPU, modelMatrix) == 0);
static_assert(offsetof(VistrelInstanceGPU, tintAndRough) == 64);
static_assert(offsetof(VistrelInstanceGPU, animParams) == 80);
static_assert(offsetof(VistrelInstanceGPU, materialSliceAndScale) == 96);

static_assert(std::is_standard_layout_v<VistrelPointLightGPU> &&
              std::is_trivially_copyable_v<VistrelPointLightGPU>);
static_assert(sizeof(VistrelPointLightGPU) == 32);
static_assert(offsetof(VistrelPointLightGPU, posAndRadius) == 0);
static_assert(offsetof(VistrelPointLightGPU, colorAndPower) == 16);

static_assert(std::is_standard_layout_v<VistrelGlobalUniforms> &&
              std::is_trivially_copyable_v<VistrelGlobalUniforms>);
static_assert(sizeof(VistrelGlobalUniforms) == 416);
static_assert(offsetof(VistrelGlobalUniforms, viewProj) == 0);
static_assert(offsetof(VistrelGlobalUniforms, prevViewProj) == 64);
static_assert(offsetof(VistrelGlobalUniforms, invViewProj) == 128);
static_assert(offsetof(VistrelGlobalUniforms, lightViewProj) == 192);
static_assert(offsetof(VistrelGlobalUniforms, cameraPosAndTime) == 256);
static_assert(offsetof(VistrelGlobalUniforms, sunDirAndMist) == 272);
static_assert(offsetof(VistrelGlobalUniforms, sunColorAndStarlight) == 288);
static_assert(offsetof(VistrelGlobalUniforms, skyZenithAndExposure) == 304);
static_assert(offsetof(VistrelGlobalUniforms, skyHorizonAndLava) == 320);
static_assert(offsetof(VistrelGlobalUniforms, lensDOFParams) == 336);
static_assert(offsetof(VistrelGlobalUniforms, sunScreenUVAndGodRay) == 352);
static_assert(offsetof(VistrelGlobalUniforms, rippleOriginAndRadius) == 368);
static_assert(offsetof(VistrelGlobalUniforms, worldBoundsXZ) == 384);
static_assert(offsetof(VistrelGlobalUniforms, waterDeepTint) == 400);
