#include "engine/render/VistrelShaderSource.h"

namespace {

// Texture reads that sit in branches or loops use an explicit level 0: those textures have a single
// level, so the result is the same, and no derivative is needed where the control flow diverges.
constexpr std::string_view kSource = R"GLSL(
// ---------------------------------------------------------------------------------------------
// Records shared with the CPU; their byte layouts are fixed on the C++ side (VistrelGPURecords.h).

struct VistrelVertex {
  vec4 posAndPad;
  vec4 normAndPad;
  vec4 uvRoughMetal;
  vec4 colorAndEm;
};

struct VistrelInstanceGPU {
  mat4 modelMatrix;
  vec4 tintAndRough;
  vec4 animParams;
  vec4 materialSliceAndScale;
};

struct VistrelPointLightGPU {
  vec4 posAndRadius;
  vec4 colorAndPower;
};

layout(std140, binding = GLOAM_BUFFER(1)) uniform VistrelGlobalUniforms {
  mat4 viewProj;
  mat4 prevViewProj;
  mat4 invViewProj;
  mat4 lightViewProj;
  vec4 cameraPosAndTime;
  vec4 sunDirAndMist;
  vec4 sunColorAndStarlight;
  vec4 skyZenithAndExposure;
  vec4 skyHorizonAndLava;
  vec4 lensDOFParams;
  vec4 sunScreenUVAndGodRay;
  vec4 rippleOriginAndRadius;
  vec4 worldBoundsXZ;
  vec4 waterDeepTint;
} U;

// MeshVaryings: mesh vertex stages to the PBR and water fragment stages.
layout(location = 0) GLOAM_VARYING vec3 vWorldPos;
layout(location = 1) GLOAM_VARYING vec3 vWorldNormal;
layout(location = 2) GLOAM_VARYING vec3 vBaseColor;
// Roughness, metallic, emissive.
layout(location = 3) GLOAM_VARYING vec3 vSurface;
// Mesh-local x-z before animation.
layout(location = 4) GLOAM_VARYING vec2 vLocalXZ;
layout(location = 5) GLOAM_VARYING float vTileNumber;
// PBR layer, detail uv scale, normal strength, sun wrap term.
layout(location = 6) GLOAM_VARYING vec4 vMaterial;
layout(location = 7) GLOAM_VARYING vec4 vShadowCoord;
// PostVaryings: origin top-left, v downward.
layout(location = 8) GLOAM_VARYING vec2 vUV;

const float kPi = 3.14159265;
const int kMaxPointLights = 16;
const float kShadowMapSize = 2048.0;

// ---------------------------------------------------------------------------------------------
// Shared functions

vec2 dirToEquirectUV(vec3 d) {
  vec3 n = normalize(d);
  float u = fract(atan(n.z, n.x) / (2.0 * kPi) + 0.5);
  float v = acos(clamp(n.y, -1.0, 1.0)) / kPi;
  return vec2(u, v);
}

vec3 applyVistrelAnim(vec3 p, vec4 animParams, float t) {
  int mode = int(round(animParams.x));
  float phase = animParams.y;
  if (mode == 1) {
    float h = max(0.0, p.y);
    p.x += sin(1.9 * t + phase + 0.7 * h) * 0.038 * h;
    p.z += cos(1.5 * t + phase) * 0.028 * h;
  } else if (mode == 2) {
    p.y += sin(2.4 * t + phase) * 0.06;
    p.x += cos(1.8 * t + phase) * 0.03;
  } else if (mode == 3) {
    float a = 1.9 * t + phase;
    float c = cos(a);
    float s = sin(a);
    p.xz = vec2(p.x * c - p.z * s, p.x * s + p.z * c);
    p.y += sin(2.8 * t + phase) * 0.07 + 0.07;
  } else if (mode == 4) {
    if (p.z > 0.15) {
      float a = 2.6 * t + phase;
      float c = cos(a);
      float s = sin(a);
      float dy = p.y - 1.35;
      float x = p.x;
      p.x = x * c - dy * s;
      p.y = 1.35 + x * s + dy * c;
    }
  }
  return p;
}

float distributionGGX(float NdotH, float roughness) {
  float a = roughness * roughness;
  float a2 = a * a;
  float d = NdotH * NdotH * (a2 - 1.0) + 1.0;
  return a2 / max(0.00001, kPi * d * d);
}

float geometrySmith(float NdotV, float NdotL, float roughness) {
  float r = roughness + 1.0;
  float k = r * r / 8.0;
  float gv = NdotV / (NdotV * (1.0 - k) + k);
  float gl = NdotL / (NdotL * (1.0 - k) + k);
  return gv * gl;
}

float linearizeDepthMeters(float d, float near, float far) {
  return near * far / max(0.0001, far - d * (far - near));
}

vec3 acesFilmic(vec3 x) {
  return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

// (1 - x)^p for a cosine x that rounding may push a hair outside 0-1.
float schlickPow(float x, float p) {
  return pow(clamp(1.0 - x, 0.0, 1.0), p);
}

// ---------------------------------------------------------------------------------------------
// Vertex stages

#ifdef GLOAM_VERTEX
layout(std430, binding = GLOAM_BUFFER(0)) readonly buffer VistrelVertices {
  VistrelVertex vertices[];
};
layout(std430, binding = GLOAM_BUFFER(2)) readonly buffer VistrelInstances {
  VistrelInstanceGPU instances[];
};

void vs_vistrel_shadow() {
  VistrelVertex v = vertices[GLOAM_VERTEX_INDEX];
  VistrelInstanceGPU inst = instances[GLOAM_INSTANCE_INDEX];
  vec3 p = applyVistrelAnim(v.posAndPad.xyz, inst.animParams, U.cameraPosAndTime.w);
  gl_Position = U.lightViewProj * (inst.modelMatrix * vec4(p, 1.0));
}

void vs_fullscreen_post() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  vec2 p = corners[GLOAM_VERTEX_INDEX % 3];
  gl_Position = vec4(p, 0.9999, 1.0);
  vUV = vec2(0.5 * p.x + 0.5, 0.5 - 0.5 * p.y);
}

void vs_vistrel_terrain() {
  VistrelVertex v = vertices[GLOAM_VERTEX_INDEX];
  vec4 world = vec4(v.posAndPad.xyz, 1.0);
  gl_Position = U.viewProj * world;
  vWorldPos = world.xyz;
  vWorldNormal = normalize(v.normAndPad.xyz);
  vBaseColor = v.colorAndEm.rgb;
  vSurface = vec3(v.uvRoughMetal.z, v.uvRoughMetal.w, 0.0);
  vLocalXZ = vec2(0.0);
  vTileNumber = 0.0;
  vMaterial = vec4(length(world.xz) < 17.5 ? 2.0 : 0.0, 0.55, 0.72, 0.08);
  vShadowCoord = U.lightViewProj * world;
}

void vs_vistrel_instanced() {
  VistrelVertex v = vertices[GLOAM_VERTEX_INDEX];
  VistrelInstanceGPU inst = instances[GLOAM_INSTANCE_INDEX];
  vec3 local = applyVistrelAnim(v.posAndPad.xyz, inst.animParams, U.cameraPosAndTime.w);
  vec4 world = inst.modelMatrix * vec4(local, 1.0);
  gl_Position = U.viewProj * world;
  vWorldPos = world.xyz;
  vWorldNormal = normalize((inst.modelMatrix * vec4(v.normAndPad.xyz, 0.0)).xyz);
  vec3 c = v.colorAndEm.rgb;
  vec3 tint = inst.tintAndRough.rgb;
  vec3 tinted = v.uvRoughMetal.w > 0.72 ? mix(c, tint, 0.22)
                                         : mix(c, c * tint, clamp(inst.animParams.w, 0.0, 1.0));
  vBaseColor = clamp(tinted, 0.0, 1.0);
  float roughness = inst.tintAndRough.w >= 0.0 ? inst.tintAndRough.w : v.uvRoughMetal.z;
  vSurface = vec3(roughness, v.uvRoughMetal.w, v.colorAndEm.w * 0.95 + inst.animParams.z);
  vLocalXZ = v.posAndPad.xz;
  vTileNumber = inst.animParams.x > 9.5 ? inst.animParams.y : 0.0;
  vMaterial = inst.materialSliceAndScale;
  vShadowCoord = U.lightViewProj * world;
}

void vs_vistrel_water() {
  VistrelVertex v = vertices[GLOAM_VERTEX_INDEX];
  vec4 world = vec4(v.posAndPad.x, U.worldBoundsXZ.z, v.posAndPad.z, 1.0);
  gl_Position = U.viewProj * world;
  vWorldPos = world.xyz;
  vWorldNormal = vec3(0.0, 1.0, 0.0);
  vBaseColor = v.colorAndEm.rgb;
  vSurface = vec3(0.06, 0.2, 0.0);
  vLocalXZ = vec2(0.0);
  vTileNumber = 0.0;
  vMaterial = vec4(0.0);
  vShadowCoord = vec4(0.0);
}
#endif

// ---------------------------------------------------------------------------------------------
// Fragment stages

#ifdef GLOAM_FRAGMENT
layout(location = 0) out vec4 fragColor;

layout(std430, binding = GLOAM_BUFFER(2)) readonly buffer VistrelPointLights {
  VistrelPointLightGPU lights[];
};

// The PBR stage's point lights, per draw: those of the scene, in its order, that can reach the
// draw's surfaces. The rest are farther than their radius from every fragment of the draw and
// would add nothing; leaving them out shortens the loop for all of the draw's pixels alike.
layout(std140, binding = GLOAM_BUFFER(3)) uniform VistrelDrawLights {
  ivec4 drawLightCount;
  VistrelPointLightGPU drawLights[kMaxPointLights];
};

// PBR stage.
layout(binding = GLOAM_TEXTURE(0)) uniform sampler2DShadow shadowMap;
layout(binding = GLOAM_TEXTURE(1)) uniform sampler2D numberAtlas;
layout(binding = GLOAM_TEXTURE(2)) uniform sampler2DArray albedoArray;
layout(binding = GLOAM_TEXTURE(3)) uniform sampler2DArray normalArray;
layout(binding = GLOAM_TEXTURE(4)) uniform sampler2DArray ormArray;
layout(binding = GLOAM_TEXTURE(5)) uniform sampler2D hdriEnv;
// Post stages.
layout(binding = GLOAM_TEXTURE(0)) uniform sampler2D hdrColor;
layout(binding = GLOAM_TEXTURE(1)) uniform sampler2D sceneDepth;
layout(binding = GLOAM_TEXTURE(2)) uniform sampler2D bloomTexture;

int pointLightCount() {
  return clamp(int(round(U.sunScreenUVAndGodRay.w)), 0, kMaxPointLights);
}

float sampleSoftSunShadow(vec4 s, vec2 pixel) {
  vec3 proj = s.xyz / max(0.0001, s.w);
  vec2 uv = vec2(0.5 * proj.x + 0.5, 0.5 - 0.5 * proj.y);
  if (uv.x < 0.01 || uv.x > 0.99 || uv.y < 0.01 || uv.y > 0.99 || proj.z < 0.0 || proj.z > 1.0) {
    return 1.0;
  }
  float rho = fract(sin(dot(pixel, vec2(12.9898, 78.233))) * 43758.5453) * 6.283185;
  float reference = proj.z - 0.0016;
  float passed = 0.0;
  // Tap i lies at the angle 2.4 i + rho: each tap's fixed direction turned by rho, so that a pixel
  // pays for one sine and cosine instead of twelve (the software rasteriser computes them in code).
  vec2 turn = vec2(cos(rho), sin(rho));
  for (int i = 0; i < 12; ++i) {
    float r = sqrt((float(i) + 0.5) / 12.0);
    vec2 tap = vec2(cos(2.4 * float(i)), sin(2.4 * float(i)));
    vec2 offset = vec2(tap.x * turn.x - tap.y * turn.y, tap.y * turn.x + tap.x * turn.y);
    offset = offset * r * (1.65 / kShadowMapSize);
    passed += textureLod(shadowMap, vec3(uv + offset, reference), 0.0);
  }
  return mix(0.32, 1.0, passed / 12.0);
}

// With `upOnly` the normal is straight up, so the x and z planes weigh exactly 0 and are not read:
// the sums come out the same to the bit.
void sampleTriplanarPBR(vec3 w, vec3 n, float layer, float k, float strength, bool upOnly, out vec3 albedo,
                        out vec3 orm, out vec3 N) {
  vec3 n2 = n * n;
  vec3 b = n2 * n2;
  b /= max(0.0001, b.x + b.y + b.z);
  vec3 uvX = vec3(w.zy * k * 0.45, layer);
  vec3 uvY = vec3(w.xz * k * 0.45, layer);
  vec3 uvZ = vec3(w.xy * k * 0.45, layer);
  vec3 albedoX = vec3(0.0), albedoZ = vec3(0.0), ormX = vec3(0.0), ormZ = vec3(0.0);
  vec3 nx = vec3(0.0), nz = vec3(0.0);
  if (!upOnly) {
    albedoX = texture(albedoArray, uvX).rgb;
    albedoZ = texture(albedoArray, uvZ).rgb;
    ormX = texture(ormArray, uvX).rgb;
    ormZ = texture(ormArray, uvZ).rgb;
    nx = texture(normalArray, uvX).rgb * 2.0 - 1.0;
    nz = texture(normalArray, uvZ).rgb * 2.0 - 1.0;
  }
  albedo = albedoX * b.x + texture(albedoArray, uvY).rgb * b.y + albedoZ * b.z;
  orm = ormX * b.x + texture(ormArray, uvY).rgb * b.y + ormZ * b.z;
  vec3 ny = texture(normalArray, uvY).rgb * 2.0 - 1.0;
  vec3 perturbation = vec3(0.0, nx.y, nx.x) * b.x + vec3(ny.x, 0.0, ny.y) * b.y + vec3(nz.x, nz.y, 0.0) * b.z;
  N = normalize(n + perturbation * strength * 0.52);
}

void fs_vistrel_sky_hdr() {
  vec2 uv = vUV;
  vec3 camPos = U.cameraPosAndTime.xyz;
  vec4 point = U.invViewProj * vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 1.0, 1.0);
  vec3 dir = normalize(point.xyz / max(0.00001, point.w) - camPos);
  vec3 horizon = U.skyHorizonAndLava.rgb;
  vec3 zenith = U.skyZenithAndExposure.rgb;
  vec3 sun = U.sunColorAndStarlight.rgb;
  float t = U.cameraPosAndTime.w;

  float f = clamp(0.5 * dir.y + 0.5, 0.0, 1.0);
  vec3 colour = mix(horizon, zenith, pow(f, 0.68));

  vec2 c = dir.xz / max(0.18, abs(dir.y) + 0.16) * 0.35 + vec2(0.012 * t, 0.0);
  float c1 = 0.5 + 0.5 * sin(3.1 * c.x + cos(2.7 * c.y));
  float c2 = 0.5 + 0.5 * cos(6.3 * c.x - sin(5.4 * c.y));
  float mask = smoothstep(0.42, 0.88, 0.65 * c1 + 0.35 * c2) * smoothstep(0.0, 0.35, dir.y);
  colour = mix(colour, 1.25 * horizon + 0.16 * sun, 0.36 * mask);

  float s = max(0.0, dot(dir, normalize(U.sunDirAndMist.xyz)));
  colour += sun * (3.0 * pow(s, 96.0) + 0.38 * pow(s, 8.0));

  float starlight = U.sunColorAndStarlight.w;
  if (starlight > 0.05 && dir.y > 0.02) {
    vec2 g = dirToEquirectUV(dir) * vec2(180.0, 90.0);
    vec2 cell = floor(g);
    vec2 offset = fract(g) - 0.5;
    float h = fract(sin(dot(cell, vec2(12.9898, 78.233))) * 43758.5453);
    if (h > 0.962) {
      colour += vec3(1.2, 1.35, 1.5) * exp(-110.0 * dot(offset, offset)) * starlight;
    }
  }
  fragColor = vec4(max(colour, vec3(0.0)), 1.0);
}

// The PBR stage; `flatGround` for a surface whose normals all point straight up (the terrain), known
// when the stage is compiled.
void shadeVistrelPBR(bool flatGround) {
  vec3 geometricN = normalize(vWorldNormal);
  float layer = clamp(round(vMaterial.x), 0.0, 3.0);
  vec3 detailAlbedo;
  vec3 detailORM;
  vec3 N;
  sampleTriplanarPBR(vWorldPos, geometricN, layer, vMaterial.y, vMaterial.z, flatGround, detailAlbedo, detailORM,
                     N);

  vec3 albedo = clamp(vBaseColor * mix(vec3(1.0), 1.20 * detailAlbedo, 0.54), 0.0, 1.0);
  float roughness = clamp(mix(vSurface.x, detailORM.g, 0.40), 0.05, 0.96);
  float metallic = clamp(max(vSurface.y, 0.25 * detailORM.b), 0.0, 1.0);
  float ao = mix(1.0, detailORM.r, 0.60);

  if (vTileNumber >= 0.5 && geometricN.y > 0.82 && abs(vLocalXZ.x) < 0.72 && abs(vLocalXZ.y) < 0.72) {
    int index = int(clamp(round(vTileNumber) - 1.0, 0.0, 99.0));
    vec2 origin = vec2(float(index % 10), float(index / 10)) * 0.1;
    vec4 stamp = textureLod(numberAtlas, origin + clamp(vLocalXZ / 1.44 + 0.5, 0.02, 0.98) * 0.1, 0.0);
    albedo = mix(albedo, stamp.rgb, 0.90 * stamp.a);
    roughness = mix(roughness, 0.22, 0.5 * stamp.a);
  }

  vec3 camPos = U.cameraPosAndTime.xyz;
  vec3 V = normalize(camPos - vWorldPos);
  float NdotV = max(0.02, dot(N, V));
  vec3 F0 = mix(vec3(0.04), albedo, metallic);
  vec3 diffuse = albedo * (1.0 - 0.85 * metallic);

  // Sun.
  vec3 L = normalize(U.sunDirAndMist.xyz);
  vec3 H = normalize(L + V);
  float NdotL = max(0.0, dot(N, L));
  float wrap = vMaterial.w;
  float wrapped = clamp((NdotL + wrap) / (1.0 + wrap), 0.0, 1.0);
  float shadow = sampleSoftSunShadow(vShadowCoord, gl_FragCoord.xy);
  float D = distributionGGX(max(0.0, dot(N, H)), roughness);
  float G = geometrySmith(NdotV, max(0.01, NdotL), roughness);
  vec3 F = F0 + (1.0 - F0) * schlickPow(max(0.0, dot(H, V)), 5.0);
  vec3 specular = D * G * F / max(0.05, 4.0 * NdotV * max(0.02, NdotL));
  vec3 lit = (diffuse * wrapped / 3.14159 + specular * NdotL) * U.sunColorAndStarlight.rgb * shadow * 2.25;

  // Point lights.
  int count = clamp(drawLightCount.x, 0, kMaxPointLights);
  float glintPower = exp2((1.0 - roughness) * 8.0 + 1.0);
  float glintScale = 1.0 - 0.65 * roughness;
  // The test at the end: a loop that tests first runs its body, with every pixel masked off, once
  // more on the software rasteriser to find that it is done. A draw without lights pays for one
  // masked pass.
  int i = 0;
  do {
    vec3 to = drawLights[i].posAndRadius.xyz - vWorldPos;
    float d = length(to);
    float radius = drawLights[i].posAndRadius.w;
    if (i < count && d > 0.05 && d < radius) {
      vec3 Lp = to / d;
      float falloff = clamp(1.0 - d / radius, 0.0, 1.0);
      float attenuation = falloff * falloff / (1.0 + 0.08 * d * d);
      float nl = max(0.0, dot(N, Lp));
      vec3 Hp = normalize(Lp + V);
      float glint = pow(max(0.0, dot(N, Hp)), glintPower) * glintScale;
      lit += (diffuse * nl + F0 * glint) * drawLights[i].colorAndPower.rgb * drawLights[i].colorAndPower.w *
             attenuation;
    }
    ++i;
  } while (i < count);

  // Environment.
  vec3 horizon = U.skyHorizonAndLava.rgb;
  vec3 zenith = U.skyZenithAndExposure.rgb;
  vec3 R = reflect(-V, N);
  vec3 env = textureLod(hdriEnv, dirToEquirectUV(R), 0.0).rgb;
  vec3 specularEnv = mix(env, 0.9 * horizon, 0.65 * roughness);
  vec3 Fenv = F0 + (max(vec3(1.0 - roughness), F0) - F0) * schlickPow(NdotV, 5.0);
  vec3 ambient = mix(0.34 * horizon, 0.58 * zenith + 0.20, 0.5 * N.y + 0.5);
  lit += (diffuse * ambient + specularEnv * Fenv * (1.0 - 0.55 * roughness) * 0.72) * ao;

  // Emission.
  lit += albedo * vSurface.z * 1.85;

  // Ripple ring.
  float rippleAlpha = U.worldBoundsXZ.w;
  if (rippleAlpha > 0.01) {
    float rd = abs(distance(vWorldPos.xz, U.rippleOriginAndRadius.xz) - U.rippleOriginAndRadius.w);
    lit += vec3(1.0, 0.84, 0.32) * exp(-2.8 * rd) * rippleAlpha * 0.85;
  }

  // Fog.
  float dist = length(camPos - vWorldPos);
  float heightFactor = exp(-0.18 * max(0.0, vWorldPos.y - 0.5));
  float fog = clamp((1.0 - exp(-dist * U.sunDirAndMist.w)) * (0.45 + 0.55 * heightFactor), 0.0, 1.0);
  lit = mix(lit, 0.72 * horizon, 0.44 * fog);

  fragColor = vec4(max(lit, vec3(0.0)), 1.0);
}

void fs_vistrel_pbr_hdr() { shadeVistrelPBR(false); }

void fs_vistrel_terrain_pbr_hdr() { shadeVistrelPBR(true); }

void fs_vistrel_water_hdr() {
  float t = U.cameraPosAndTime.w;
  vec3 camPos = U.cameraPosAndTime.xyz;
  float x = vWorldPos.x;
  float z = vWorldPos.z;
  float w1 = sin(0.85 * x + 1.9 * t) * cos(0.80 * z - 1.5 * t);
  float w2 = sin(1.45 * (x + z) - 2.3 * t);
  vec3 N = normalize(vec3(0.06 * w1, 1.0, 0.06 * w2));

  vec3 V = normalize(camPos - vWorldPos);
  vec3 R = reflect(-V, N);
  float fresnel = 0.16 + 0.80 * schlickPow(max(0.0, dot(N, V)), 4.0);
  vec3 reflection = 0.88 * textureLod(hdriEnv, dirToEquirectUV(R), 0.0).rgb;

  int count = pointLightCount();
  for (int i = 0; i < kMaxPointLights; ++i) {
    if (i >= count) {
      break;
    }
    vec3 L = normalize(lights[i].posAndRadius.xyz - vWorldPos);
    reflection += lights[i].colorAndPower.rgb * pow(max(0.0, dot(R, L)), 48.0) * 1.20;
  }

  float foam = smoothstep(0.75, 0.98, 0.5 * w1 + 0.5 * w2) * exp(-0.12 * max(0.0, length(vWorldPos.xz) - 14.0));
  vec3 deep = U.skyHorizonAndLava.w > 0.5 ? vec3(1.15, 0.24, 0.04) : U.waterDeepTint.rgb;
  vec3 colour = mix(deep, reflection, fresnel) + vec3(0.85, 0.92, 0.96) * foam * 0.25;
  fragColor = vec4(max(colour, vec3(0.0)), 0.90);
}

void fs_extract_bloom_and_godrays() {
  vec2 uv = vUV;
  vec2 texel = 1.5 / vec2(textureSize(hdrColor, 0));
  const vec2 offsets[5] = vec2[5](vec2(0.0, 0.0), vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0),
                                  vec2(1.0, 1.0));
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 5; ++i) {
    vec3 c = textureLod(hdrColor, uv + offsets[i] * texel, 0.0).rgb;
    float luminance = dot(c, vec3(0.2126, 0.7152, 0.0722));
    sum += c * smoothstep(0.95, 2.2, luminance);
  }
  vec3 bloom = sum / 5.0;

  vec2 origin = clamp(U.sunScreenUVAndGodRay.xy, -0.3, 1.3);
  vec2 stepUV = (origin - uv) / 14.0;
  vec2 p = uv;
  float decay = 1.0;
  float shaft = 0.0;
  for (int i = 0; i < 14; ++i) {
    p += stepUV;
    if (p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0 && textureLod(sceneDepth, p, 0.0).r > 0.9985) {
      shaft += decay * 0.075;
    }
    decay *= 0.92;
  }
  fragColor = vec4(bloom + U.sunColorAndStarlight.rgb * shaft * U.sunScreenUVAndGodRay.z, 1.0);
}

void fs_cinema_dof_bloom_composite() {
  vec2 uv = vUV;
  // Both scope bars, and only while the anamorphic scope is on.
  if (U.lensDOFParams.w > 0.5 && (uv.y < 0.075 || uv.y > 0.925)) {
    fragColor = vec4(0.02, 0.02, 0.03, 1.0);
    return;
  }

  float near = U.worldBoundsXZ.x;
  float far = U.worldBoundsXZ.y;
  float D = linearizeDepthMeters(textureLod(sceneDepth, uv, 0.0).r, near, far);
  float focus = U.lensDOFParams.x;
  float fNumber = max(1.2, U.lensDOFParams.y);
  float focal = U.lensDOFParams.z * 0.001;
  float aperture = focal / fNumber;
  float coc = clamp(abs(D - focus) / max(0.5, D) * (aperture * focal / max(0.25, focus - focal)) * 165.0, 0.0, 1.0);
  float radius = 7.2 * coc;

  vec2 pixel = 1.0 / vec2(textureSize(hdrColor, 0));
  vec3 sum = textureLod(hdrColor, uv, 0.0).rgb;
  float total = 1.0;
  if (radius > 0.45) {
    for (int k = 1; k <= 10; ++k) {
      float theta = 2.399963 * float(k);
      vec2 p = clamp(uv + vec2(cos(theta), sin(theta)) * sqrt(float(k) / 10.0) * radius * pixel, 0.001, 0.999);
      float sampleDepth = linearizeDepthMeters(textureLod(sceneDepth, p, 0.0).r, near, far);
      float weight = sampleDepth < D - 1.2 ? coc : 1.0;
      sum += textureLod(hdrColor, p, 0.0).rgb * weight;
      total += weight;
    }
  }
  vec3 colour = sum / total;

  vec3 bloom = textureLod(bloomTexture, uv, 0.0).rgb;
  vec3 mapped = acesFilmic((colour + 0.55 * bloom) * U.skyZenithAndExposure.w);
  vec2 o = uv - 0.5;
  mapped = pow(clamp(mapped * mix(0.84, 1.0, clamp(1.0 - 0.40 * dot(o, o), 0.0, 1.0)), 0.0, 1.0), vec3(0.94));
  fragColor = vec4(mapped, 1.0);
}
#endif
)GLSL";

}  // namespace

// Returns a view of a string literal with static storage, so nothing is copied, the caller frees
// nothing and the view stays valid for the whole run; that is why VistrelRendererSetup can use it
// as a default member value. The text is one source for several entry points rather than a program
// with a main: whoever compiles it must define GLOAM_VERTEX or GLOAM_FRAGMENT to select a section,
// along with the binding, varying and index macros it uses. Entry points are found by name, so
// renaming one here means changing the code that asks for it. The text begins with a newline,
// because the raw literal opens just before a line break.
std::string_view vistrelShaderSource() { return kSource; }
