/*
 * Builds the renderer's material arrays and environment texture in one blocking call. `make`
 * allocates three texture arrays, compiles the embedded kernel, dispatches it once over all
 * slices, generates the mips and waits for the GPU. Only then does it fetch the environment on the
 * CPU: a panorama from the first folder that yields a usable one, otherwise a computed gradient,
 * both uploaded as half floats through the same helper. The kernel derives a height per texel from
 * seeded noise, and colour, normal, occlusion and roughness all follow from that height, so the
 * three arrays agree with one another.
 */
#include "engine/vault/VistrelPBRAndIBLBank.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/vault/VistrelVaultSettings.h"
#include "platform/canvas/Canvas.h"
#include "platform/canvas/Png.h"
#include "platform/gpu/Half.h"

namespace gpu = platform::gpu;

namespace {

// The material kernel. Hashes feed fract() of large products, where one rounding step changes the
// result completely, so they are `precise`: no fused or reordered arithmetic, the same values on
// every driver.
constexpr std::string_view kKernel = R"GLSL(
#ifdef GLOAM_COMPUTE
layout(binding = GLOAM_IMAGE(0), rgba8) uniform writeonly image2DArray albOut;
layout(binding = GLOAM_IMAGE(1), rgba8) uniform writeonly image2DArray nrmOut;
layout(binding = GLOAM_IMAGE(2), rgba8) uniform writeonly image2DArray ormOut;

float mixf(float a, float b, float t) { return a + (b - a) * t; }
vec3 mix3(vec3 a, vec3 b, float t) { return a + (b - a) * t; }
float smoothOf(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

float h21(vec2 q, float seed) {
  precise float kx = 127.1 + 13.7 * seed;
  precise float ky = 311.7 + 7.3 * seed;
  precise float px = fract(q.x * kx);
  precise float py = fract(q.y * ky);
  precise float d = px * (px + 34.23) + py * (py + 34.23);
  px = px + d;
  py = py + d;
  precise float product = px * py;
  return fract(product);
}

float noiseTile(vec2 uv, float per, float seed) {
  vec2 P = uv * per;
  vec2 I = floor(P);
  vec2 F = fract(P);
  F = F * F * (3.0 - 2.0 * F);
  vec2 I0 = mod(I + 100.0 * per, per);
  vec2 I1 = mod(I + 1.0 + 100.0 * per, per);
  float a = h21(I0, seed);
  float b = h21(vec2(I1.x, I0.y), seed);
  float c = h21(vec2(I0.x, I1.y), seed);
  float d = h21(I1, seed);
  return mixf(mixf(a, b, F.x), mixf(c, d, F.x), F.y);
}

float fbmTile(vec2 uv, float per, float seed) {
  float sum = 0.0;
  float amplitude = 0.5;
  float scale = 1.0;
  for (int k = 0; k < 4; ++k) {
    sum += amplitude * noiseTile(uv, per * scale, seed + 1.7 * float(k));
    amplitude *= 0.5;
    scale *= 2.0;
  }
  return sum;
}

float voronoiCell(vec2 uv, float per, float seed) {
  vec2 P = uv * per;
  vec2 N = floor(P);
  vec2 F = fract(P);
  float best = 8.0;
  for (int gy = -1; gy <= 1; ++gy) {
    for (int gx = -1; gx <= 1; ++gx) {
      vec2 g = vec2(float(gx), float(gy));
      vec2 cell = mod(N + g + 100.0 * per, per);
      vec2 o = vec2(h21(cell, seed), h21(cell + 17.1, seed + 3.1)) * 0.55 + 0.22;
      vec2 r = g + o - F;
      best = min(best, r.x * r.x + r.y * r.y);
    }
  }
  return sqrt(best);
}

float heightAt(vec2 uv, int slice) {
  if (slice == 0) {
    float rock = 0.65 * fbmTile(uv, 12.0, 1.0) + 0.35 * noiseTile(uv, 48.0, 2.0);
    float crack = smoothOf(0.05, 0.0, abs(fbmTile(uv, 6.0, 7.0) - 0.5));
    return clamp(rock - 0.42 * crack, 0.0, 1.0);
  }
  if (slice == 1) {
    vec2 w = vec2(uv.x + 0.5 * uv.y, 1.35 * uv.y);
    float d = voronoiCell(fract(w), 20.0, 4.0);
    float dome = clamp(1.0 - 1.45 * d, 0.0, 1.0);
    return 0.85 * pow(dome, 0.65) + 0.12 * noiseTile(uv, 64.0, 5.0);
  }
  if (slice == 2) {
    float grain = 0.5 * sin(3.14159 * (42.0 * uv.y + 3.2 * fbmTile(uv, 8.0, 9.0))) + 0.5;
    float pores = noiseTile(vec2(16.0 * uv.x, 96.0 * uv.y), 32.0, 3.0);
    return clamp(0.55 * grain + 0.45 * pores, 0.0, 1.0);
  }
  float hammer = 1.0 - 0.45 * voronoiCell(uv, 18.0, 11.0);
  float brush = 0.25 * noiseTile(vec2(64.0 * uv.x, 8.0 * uv.y), 32.0, 13.0);
  return clamp(0.75 * hammer + brush, 0.0, 1.0);
}

void cs_forge_vistrel_pbr_slices() {
  ivec3 id = ivec3(gl_GlobalInvocationID);
  ivec2 size = imageSize(albOut).xy;
  if (id.x >= size.x || id.y >= size.y || id.z >= 4) {
    return;
  }
  int slice = id.z;
  vec2 dims = vec2(size);
  vec2 uv = (vec2(id.xy) + 0.5) / dims;
  float hc = heightAt(uv, slice);
  float hx = heightAt(fract(uv + vec2(1.0 / dims.x, 0.0)), slice);
  float hy = heightAt(fract(uv + vec2(0.0, 1.0 / dims.y)), slice);
  float s = slice == 1 ? 4.0 : 2.8;
  vec3 n = normalize(vec3((hc - hx) * s, (hc - hy) * s, 1.0));
  float ao = clamp(0.58 + 0.42 * hc, 0.0, 1.0);
  vec3 colour;
  float roughness;
  float metallic;
  if (slice == 0) {
    colour = mix3(vec3(0.72, 0.69, 0.63), vec3(0.98, 0.95, 0.90), hc);
    roughness = mixf(0.72, 0.46, hc);
    metallic = 0.03;
  } else if (slice == 1) {
    colour = mix3(vec3(0.52, 0.54, 0.50), vec3(1.05, 1.04, 1.00), smoothOf(0.15, 0.85, hc));
    roughness = mixf(0.48, 0.16, hc);
    metallic = 0.14;
  } else if (slice == 2) {
    colour = mix3(vec3(0.64, 0.45, 0.30), vec3(1.02, 0.88, 0.72), hc);
    roughness = mixf(0.36, 0.18, hc);
    metallic = 0.04;
  } else {
    colour = mix3(vec3(0.84, 0.78, 0.68), vec3(1.04, 1.00, 0.94), hc);
    roughness = mixf(0.32, 0.14, hc);
    metallic = 0.48;
  }
  imageStore(albOut, id, vec4(clamp(colour, 0.0, 1.0), 1.0));
  imageStore(nrmOut, id, vec4(0.5 * n + 0.5, 1.0));
  imageStore(ormOut, id, vec4(ao, roughness, metallic, 1.0));
}
#endif
)GLSL";

double nowMs() {
  // A steady clock is unaffected by changes to the system time. Its epoch is arbitrary, so only
  // the difference of two readings means anything.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Four halves per texel, rows top first.
std::shared_ptr<gpu::Texture> makeHalfTexture(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                              const std::vector<std::uint16_t>& texels) {
  gpu::TextureDescriptor desc;
  desc.format = gpu::PixelFormat::rgba16Float;
  desc.width = width;
  desc.height = height;
  desc.usage = gpu::TextureUsage::shaderRead;
  // The texels are written from the CPU just below, and this helper is given no command queue for
  // a staged copy.
  desc.storageMode = gpu::StorageMode::shared;
  auto texture = device.makeTexture(desc);
  if (!texture) {
    return nullptr;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(texels.data());
  // Sizes are in bytes: a half is 2 bytes and a texel 8, so a 1024-wide row is 8192 bytes.
  // `texels` must hold exactly width * height * 4 halves; nothing here checks that.
  if (!texture->replaceRegion({0, 0, width, height}, 0, 0, std::span(bytes, texels.size() * 2),
                              std::uint64_t{width} * 8)) {
    return nullptr;
  }
  return texture;
}

// The panorama drawn over 1024 x 512, each channel linearised with gamma 2.2 and brightened: by 3.2
// where the brightest channel exceeds 0.84 (the sun and its glare), else by 1.15.
std::shared_ptr<gpu::Texture> loadPanorama(gpu::Device& device, const std::filesystem::path& path) {
  constexpr int kWidth = 1024;
  constexpr int kHeight = 512;
  auto image = platform::canvas::readPng(path);
  // A picture that decodes to nothing counts as a failed read, so the caller moves on to the next
  // folder.
  if (!image || image.value().empty()) {
    return nullptr;
  }
  platform::canvas::Bitmap scaled(kWidth, kHeight);
  if (scaled.empty()) {
    return nullptr;
  }
  {
    // The inner block ends the canvas's life before the bitmap's bytes are read.
    platform::canvas::Canvas canvas(scaled, 1.0);
    canvas.drawBitmap(image.value(), {0, 0, kWidth, kHeight});
  }
  std::vector<std::uint16_t> texels(static_cast<std::size_t>(kWidth) * kHeight * 4);
  const auto bytes = scaled.bytes();
  // Every texel gets the same opaque alpha, so it is converted once; the alpha of the picture is
  // not carried over.
  const std::uint16_t one = gpu::halfFromFloat(1.0f);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight; ++i) {
    // Bitmap bytes are B, G, R, A.
    const float r = std::pow(static_cast<float>(bytes[i * 4 + 2]) / 255.0f, 2.2f);
    const float g = std::pow(static_cast<float>(bytes[i * 4 + 1]) / 255.0f, 2.2f);
    const float b = std::pow(static_cast<float>(bytes[i * 4 + 0]) / 255.0f, 2.2f);
    // The threshold applies to linearised values, so it falls between bytes 235 and 236: 235 gives
    // about 0.836 and is scaled to 0.96, while 236 gives about 0.843 and jumps to 2.70. One gain
    // serves all three channels, which keeps their ratios and therefore the hue. Results reach
    // 3.2, beyond what an 8-bit normalised format could hold.
    const float gain = std::max(r, std::max(g, b)) > 0.84f ? 3.2f : 1.15f;
    texels[i * 4 + 0] = gpu::halfFromFloat(r * gain);
    texels[i * 4 + 1] = gpu::halfFromFloat(g * gain);
    texels[i * 4 + 2] = gpu::halfFromFloat(b * gain);
    texels[i * 4 + 3] = one;
  }
  return makeHalfTexture(device, kWidth, kHeight, texels);
}

// A soft blue-grey gradient with a warm glow around (0.32, 0.28).
std::shared_ptr<gpu::Texture> proceduralSky(gpu::Device& device) {
  constexpr std::uint32_t kWidth = 256;
  constexpr std::uint32_t kHeight = 128;
  std::vector<std::uint16_t> texels(std::size_t{kWidth} * kHeight * 4);
  for (std::uint32_t j = 0; j < kHeight; ++j) {
    for (std::uint32_t c = 0; c < kWidth; ++c) {
      // Dividing by size minus one makes the first and last rows land exactly on 0 and 1, and
      // likewise the columns. The divisors 127 and 255 must change together with kHeight and
      // kWidth.
      const float v = static_cast<float>(j) / 127.0f;
      const float u = static_cast<float>(c) / 255.0f;
      const float du = u - 0.32f;
      const float dv = v - 0.28f;
      const float d = std::sqrt(du * du + dv * dv);
      // A Gaussian falloff: 4.2 at the centre, about 1.55 at d = 1/6 and under 0.001 at d = 0.5.
      // Since u and v count equally but the texture is twice as wide as tall, the glow covers
      // about twice as many texels across as down.
      const float glow = 4.2f * std::exp(-(6.0f * d) * (6.0f * d));
      const std::size_t at = (std::size_t{j} * kWidth + c) * 4;
      // Red and green fade down the image while blue rises: without glow, the top row is (0.67,
      // 0.78, 0.32) and the bottom row (0.22, 0.30, 0.74). The glow is weighted towards red, which
      // makes it warm; at its centre the sum is about (5.16, 4.64, 3.17).
      texels[at + 0] = gpu::halfFromFloat(0.45f * (1.0f - v) + 0.22f + 1.1f * glow);
      texels[at + 1] = gpu::halfFromFloat(0.48f * (1.0f - v) + 0.30f + 0.95f * glow);
      texels[at + 2] = gpu::halfFromFloat(0.42f * v + 0.32f + 0.65f * glow);
      texels[at + 3] = gpu::halfFromFloat(1.0f);
    }
  }
  return makeHalfTexture(device, kWidth, kHeight, texels);
}

}  // namespace

// The view refers to a constant with static storage, so it stays valid for the whole run. It is
// the same text that `make` compiles.
std::string_view VistrelPBRAndIBLBank::kernelSource() { return kKernel; }

std::shared_ptr<gpu::Texture> VistrelPBRAndIBLBank::loadOrBuildHDRI(
    gpu::Device& device, const std::filesystem::path& vaultDir,
    const std::filesystem::path& assetPackFolder) {
  // Order is priority: a panorama in the vault folder wins over the one in the shared pack.
  for (const auto& folder : {vaultDir, assetPackFolder}) {
    // Joining an empty folder would leave the bare file name, which would then be looked up in the
    // working folder.
    if (folder.empty()) {
      continue;
    }
    const auto candidate = folder / VistrelVaultSettings::kSkyPanoramaFilename;
    std::error_code error;
    // The overload taking an error code does not throw for a folder that cannot be queried; it
    // returns false, and the search goes on.
    if (!std::filesystem::exists(candidate, error)) {
      continue;
    }
    // A file that exists but cannot be turned into a texture does not end the search; the next
    // folder, and finally the computed sky, still get their turn.
    if (auto texture = loadPanorama(device, candidate)) {
      return texture;
    }
  }
  return proceduralSky(device);
}

std::shared_ptr<VistrelPBRAndIBLBank> VistrelPBRAndIBLBank::make(const std::shared_ptr<gpu::Device>& device,
                                                                 gpu::CommandQueue& commandQueue,
                                                                 const std::filesystem::path& vaultDir) {
  return make(device, commandQueue, vaultDir,
              std::filesystem::path(VistrelVaultSettings::kAbsoluteAssetPackFolder));
}

std::shared_ptr<VistrelPBRAndIBLBank> VistrelPBRAndIBLBank::make(
    const std::shared_ptr<gpu::Device>& device, gpu::CommandQueue& commandQueue,
    const std::filesystem::path& vaultDir, const std::filesystem::path& assetPackFolder) {
  if (!device) {
    return nullptr;
  }
  // One descriptor serves all three arrays, so a texel and slice address the same material point
  // in each.
  gpu::TextureDescriptor desc;
  desc.type = gpu::TextureType::texture2DArray;
  desc.format = gpu::PixelFormat::rgba8Unorm;
  desc.width = kMaterialSize;
  desc.height = kMaterialSize;
  desc.arrayLength = kMaterialSlices;
  // For 512 x 512 this is 10 levels, from 512 down to 1.
  desc.mipLevelCount = gpu::fullMipChainLength(kMaterialSize, kMaterialSize);
  // The kernel writes these textures as storage images, hence the write usage beside the read
  // usage. Both the base level and the mips are produced on the GPU, so private memory suffices.
  desc.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
  desc.storageMode = gpu::StorageMode::gpuPrivate;

  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<VistrelPBRAndIBLBank> bank(new VistrelPBRAndIBLBank());
  bank->albedoArray_ = device->makeTexture(desc);
  bank->normalArray_ = device->makeTexture(desc);
  bank->ormArray_ = device->makeTexture(desc);
  if (!bank->albedoArray_ || !bank->normalArray_ || !bank->ormArray_) {
    return nullptr;
  }

  // The measured span covers compilation, pipeline creation and GPU work, but neither the
  // allocation above nor the environment loading below.
  const double t0 = nowMs();
  // In the kernel, each texel's height drives every output. For slice 0 at height 0.5, occlusion
  // is 0.58 + 0.42 * 0.5 = 0.79 and roughness is halfway between 0.72 and 0.46, at 0.59. The
  // normal comes from the height differences to the next texel in x and in y.
  auto library = device->makeLibrary(kKernel);
  if (!library) {
    return nullptr;
  }
  // The name must match the entry point inside kKernel; rename both together.
  auto function = library->makeFunction("cs_forge_vistrel_pbr_slices");
  if (!function) {
    return nullptr;
  }
  // The threadgroup size is set here and not in the kernel text; the dispatch below divides by the
  // same 16.
  auto pipeline = device->makeComputePipelineState(*function, {16, 16, 1});
  if (!pipeline) {
    return nullptr;
  }
  auto commands = commandQueue.makeCommandBuffer();
  if (!commands) {
    return nullptr;
  }
  if (auto encoder = commands->makeComputeCommandEncoder()) {
    encoder->setComputePipelineState(*pipeline);
    // Indices 0, 1 and 2 match the kernel's image bindings for albedo, normal and ORM. All three
    // share one format, so a swapped pair would go unnoticed until rendering.
    encoder->setTexture(bank->albedoArray_.get(), 0);
    encoder->setTexture(bank->normalArray_.get(), 1);
    encoder->setTexture(bank->ormArray_.get(), 2);
    // 512 / 16 gives 32 x 32 groups per slice, and with a group depth of 1 the z index is the
    // slice itself. kMaterialSize must stay a multiple of 16, or the integer division leaves edge
    // texels unwritten. The kernel returns early for slices from 4 upwards, so raising
    // kMaterialSlices also needs a kernel change.
    encoder->dispatchThreadgroups(kMaterialSize / 16, kMaterialSize / 16, kMaterialSlices);
    encoder->endEncoding();
  }
  // Encoded after the dispatch because the smaller levels are derived from the full-size one the
  // kernel has just filled.
  if (auto blit = commands->makeBlitCommandEncoder()) {
    blit->generateMipmaps(*bank->albedoArray_);
    blit->generateMipmaps(*bank->normalArray_);
    blit->generateMipmaps(*bank->ormArray_);
    blit->endEncoding();
  }
  commands->commit();
  // Blocking here makes the latency include the GPU's work, and the bank is not handed out while
  // its arrays are still being written.
  commands->waitUntilCompleted();
  bank->synthesisLatencyMs_ = nowMs() - t0;

  // Without even the procedural sky's texture there is no environment to light with; the bank then
  // fails like any other missing texture, and the renderer draws no scene.
  bank->hdriEnvTexture_ = loadOrBuildHDRI(*device, vaultDir, assetPackFolder);
  if (!bank->hdriEnvTexture_) {
    return nullptr;
  }
  return bank;
}
