#include "engine/herokit/KezMetal4HeroShowcaseRendererV1040.h"

#include <array>
#include <cmath>
#include <system_error>

#include "engine/render/VistrelOpaqueReadback.h"
#include "platform/canvas/Png.h"

namespace gpu = platform::gpu;

namespace {

// One text serves both stages: GLOAM_VERTEX and GLOAM_FRAGMENT select the half to compile, and
// make looks the entry points up by name. HeroVert is twelve plain floats so that its std430
// stride is 48 bytes like the C++ vertex; vec3 members would bring 16-byte alignment and padding.
// packedMat keeps roughness in its low four bits and metallic in the next four, and 256 or more
// means emissive: 100 = 6 * 16 + 4 gives roughness 4/15 (0.27) and metallic 6/15 (0.4).
constexpr const char* kShaderSource = R"GLSL(
struct HeroVert {
  float px, py, pz, nx, ny, nz, u, v, r, g, b, packedMat;
};

layout(std140, binding = GLOAM_BUFFER(1)) uniform HeroUniforms {
  mat4 mvp;
  mat4 model;
  vec4 camPos;
  vec4 sunDir;
} uniforms;

layout(location = 0) GLOAM_VARYING vec3 vWorld;
layout(location = 1) GLOAM_VARYING vec3 vNormal;
layout(location = 2) GLOAM_VARYING vec3 vColour;
// roughness, metallic, emissive
layout(location = 3) GLOAM_VARYING vec3 vMaterial;

#ifdef GLOAM_VERTEX
layout(std430, binding = GLOAM_BUFFER(0)) readonly buffer HeroVerts { HeroVert verts[]; };

void hero_vs() {
  HeroVert h = verts[GLOAM_VERTEX_INDEX];
  vec4 local = vec4(h.px, h.py, h.pz, 1.0);
  vWorld = (uniforms.model * local).xyz;
  vNormal = normalize((uniforms.model * vec4(h.nx, h.ny, h.nz, 0.0)).xyz);
  // A value beyond the int range has no defined conversion; it reads as 0.
  float code = abs(h.packedMat) < 1.0e9 ? h.packedMat : 0.0;
  int pm = int(round(code));
  vMaterial = vec3(clamp(float(pm & 15) / 15.0, 0.06, 0.96), clamp(float((pm >> 4) & 15) / 15.0, 0.0, 1.0),
                   pm >= 256 ? 1.0 : 0.0);
  vColour = vec3(h.r, h.g, h.b);
  gl_Position = uniforms.mvp * local;
}

const vec2 kFloorCorners[6] = vec2[6](vec2(-18.0, -12.0), vec2(18.0, -12.0), vec2(18.0, 12.0),
                                      vec2(-18.0, -12.0), vec2(18.0, 12.0), vec2(-18.0, 12.0));

void studio_floor_vs() {
  vec2 corner = kFloorCorners[GLOAM_VERTEX_INDEX % 6];
  vWorld = vec3(corner.x, 0.0, corner.y);
  vNormal = vec3(0.0, 1.0, 0.0);
  vColour = vec3(0.0);
  vMaterial = vec3(0.0);
  gl_Position = uniforms.mvp * vec4(vWorld, 1.0);
}
#endif

#ifdef GLOAM_FRAGMENT
layout(location = 0) out vec4 outColour;

void hero_fs() {
  vec3 N = normalize(vNormal);
  vec3 V = normalize(uniforms.camPos.xyz - vWorld);
  vec3 L = normalize(uniforms.sunDir.xyz);
  vec3 L2 = normalize(vec3(-0.6, 0.5, -0.5));
  vec3 H = normalize(L + V);
  float roughness = vMaterial.x;
  float metallic = vMaterial.y;
  float NdotL = max(0.0, dot(N, L));
  float NdotL2 = max(0.0, dot(N, L2));
  float NdotH = max(0.0, dot(N, H));
  float fresnel = pow(1.0 - max(0.0, dot(N, V)), 4.0);
  float spec = pow(NdotH, mix(110.0, 8.0, roughness)) * mix(0.24, 1.25, metallic);
  vec3 sky = mix(vec3(0.07, 0.09, 0.14), vec3(0.32, 0.42, 0.58), N.y * 0.5 + 0.5);
  vec3 diffuse = vColour * (sky * 0.65 + NdotL * vec3(1.15, 1.08, 0.98) + NdotL2 * vec3(0.22, 0.42, 0.65));
  vec3 specular = mix(vec3(1.0), vColour, metallic) * (spec + fresnel * 0.30);
  vec3 result = diffuse * (1.0 - metallic * 0.55) + specular;
  if (vMaterial.z > 0.5) {
    result = vColour * 1.45 + specular * 0.3;
  }
  result = clamp(result / (result + 0.78), 0.0, 1.0);
  outColour = vec4(pow(result, vec3(1.0 / 2.2)), 1.0);
}

void studio_floor_fs() {
  vec2 xz = vWorld.xz;
  float d = length(vec2(xz.x * 0.18, xz.y * 0.35));
  vec2 grid = abs(fract(xz - 0.5) - 0.5) / 0.04;
  float line = 1.0 - min(min(grid.x, grid.y), 1.0);
  vec3 base = mix(vec3(0.10, 0.13, 0.19), vec3(0.03, 0.04, 0.07), clamp(d, 0.0, 1.0));
  base += vec3(0.08, 0.24, 0.36) * line * (1.0 - clamp(d * 0.7, 0.0, 1.0)) * 0.45;
  outColour = vec4(base, 1.0);
}
#endif
)GLSL";

// Arguments for makeTRS: `turn` is a yaw in radians and `scale` is uniform.
struct Placement {
  float3 position;
  float turn;
  float scale;
};

// Row j places the j-th kit that loaded, not the j-th file name: if the second file fails, the
// third kit takes the second row. The first three stand at the back (negative z), the others
// nearer the eye.
constexpr std::array<Placement, 6> kPlacements = {{
    {{-3.8f, 0.0f, -1.5f}, 0.35f, 1.0f},
    {{0.0f, 0.45f, -1.6f}, 0.25f, 1.05f},
    {{3.7f, 0.0f, -1.4f}, -0.35f, 1.12f},
    {{-2.1f, 0.0f, 2.1f}, 0.2f, 0.95f},
    {{0.9f, 0.0f, 2.2f}, 0.12f, 1.02f},
    {{3.4f, 0.05f, 2.0f}, 0.45f, 1.2f},
}};

constexpr float3 kEye{0.0f, 3.85f, 9.2f};
constexpr float3 kTarget{0.0f, 0.72f, 0.0f};
// Repeats kEye for the shader's view vector; changing only one would light the meshes for a
// different viewpoint than the one drawn.
constexpr float4 kCamPos{0.0f, 3.85f, 9.2f, 1.0f};
// Points from the surface towards the light, because the shader dots it with the normal without
// negating it. Its length does not matter, as the shader normalises it.
constexpr float4 kSunDir{0.55f, 0.85f, 0.65f, 0.0f};

std::shared_ptr<gpu::RenderPipelineState> makePipeline(gpu::Device& device, const gpu::Library& library,
                                                       const char* vertex, const char* fragment) {
  gpu::RenderPipelineDescriptor desc;
  desc.vertexFunction = library.makeFunction(vertex);
  desc.fragmentFunction = library.makeFunction(fragment);
  // An entry point that is not found shows up as a null function, and no pipeline is attempted
  // with it.
  if (!desc.vertexFunction || !desc.fragmentFunction) return nullptr;
  // Both formats have to match the textures attached to the proof's render pass.
  desc.colorAttachments[0].pixelFormat = gpu::PixelFormat::bgra8Unorm;
  desc.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
  return device.makeRenderPipelineState(desc);
}

}  // namespace

std::shared_ptr<KezMetal4HeroShowcaseRendererV1040> KezMetal4HeroShowcaseRendererV1040::make(
    std::shared_ptr<gpu::Device> device) {
  if (!device) return nullptr;
  // The shared pointer owns the object from the start, so each early return below releases what
  // was already built.
  std::shared_ptr<KezMetal4HeroShowcaseRendererV1040> renderer(new KezMetal4HeroShowcaseRendererV1040());
  renderer->device_ = device;
  renderer->commandQueue_ = device->makeCommandQueue();
  if (!renderer->commandQueue_) return nullptr;
  const auto library = device->makeLibrary(kShaderSource);
  if (!library) return nullptr;
  renderer->pipeline_ = makePipeline(*device, *library, "hero_vs", "hero_fs");
  if (!renderer->pipeline_) return nullptr;
  renderer->floorPipeline_ = makePipeline(*device, *library, "studio_floor_vs", "studio_floor_fs");
  if (!renderer->floorPipeline_) return nullptr;
  // lessEqual lets the nearer fragment win, and one lying exactly at the cleared depth of 1.0
  // still passes.
  renderer->depthState_ = device->makeDepthStencilState({gpu::CompareFunction::lessEqual, true});
  if (!renderer->depthState_) return nullptr;
  return renderer;
}

HeroShowcaseProof KezMetal4HeroShowcaseRendererV1040::auditAndRenderShowcaseProof(
    const std::filesystem::path& to) const {
  return auditAndRenderShowcaseProof(to, AssetSearchFolders::standard());
}

HeroShowcaseProof KezMetal4HeroShowcaseRendererV1040::auditAndRenderShowcaseProof(
    const std::filesystem::path& to, const AssetSearchFolders& folders) const {
  HeroShowcaseProof proof;
  std::vector<KezLoadedVHMSv2HeroV1040> kits;
  for (const auto filename : KezBlenderHeroKitCatalogV1040::canonicalFilenames) {
    // A kit that does not load is skipped and the proof goes on. The audit is copied before the
    // kit is moved away.
    if (auto kit = KezBlenderHeroKitCatalogV1040::loadVHMSv2(filename, *device_, folders)) {
      proof.audits.push_back(kit->audit);
      kits.push_back(std::move(*kit));
    }
  }

  gpu::TextureDescriptor colourDesc;
  colourDesc.format = gpu::PixelFormat::bgra8Unorm;
  colourDesc.width = kProofWidth;
  colourDesc.height = kProofHeight;
  colourDesc.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
  // The CPU reads this texture after the pass, hence shared storage; depth is used only by the GPU
  // and can stay private.
  colourDesc.storageMode = gpu::StorageMode::shared;
  const auto colour = device_->makeTexture(colourDesc);
  gpu::TextureDescriptor depthDesc = colourDesc;
  depthDesc.format = gpu::PixelFormat::depth32Float;
  depthDesc.usage = gpu::TextureUsage::renderTarget;
  depthDesc.storageMode = gpu::StorageMode::gpuPrivate;
  const auto depth = device_->makeTexture(depthDesc);
  // A missing texture also leaves `commands` null, so the one test below covers all three
  // failures. The returned proof still carries the audits gathered so far.
  auto commands = colour && depth ? commandQueue_->makeCommandBuffer() : nullptr;
  if (!commands) {
    proof.failure = "no render target or command buffer for the 1600x900 proof";
    return proof;
  }

  gpu::RenderPassDescriptor pass;
  pass.colorAttachments[0].texture = colour.get();
  pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
  pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
  pass.colorAttachments[0].clearColor = {0.04, 0.06, 0.11, 1.0};
  pass.depthAttachment.texture = depth.get();
  pass.depthAttachment.loadAction = gpu::LoadAction::clear;
  // Depth matters only while this pass runs, so it is not kept; clearing to 1.0, the far plane,
  // lets the first surface at a pixel through.
  pass.depthAttachment.storeAction = gpu::StoreAction::dontCare;
  pass.depthAttachment.clearDepth = 1.0;

  const float4x4 view = makeLookAt(kEye, kTarget, {0.0f, 1.0f, 0.0f});
  // The aspect has to follow the size of the render target; otherwise the picture comes out
  // stretched.
  const float4x4 projection = makePerspective(44.0f, 1600.0f / 900.0f, 0.1f, 80.0f);
  const float4x4 viewProjection = projection * view;

  // Without an encoder nothing would be drawn: an untouched texture is no proof, so none is written.
  auto encoder = commands->makeRenderCommandEncoder(pass);
  if (!encoder) {
    proof.failure = "no render encoder for the proof";
    return proof;
  }
  encoder->setDepthStencilState(*depthState_);
  encoder->setRenderPipelineState(*floorPipeline_);
  // The floor shader makes its corners directly in world space, so the model matrix is the
  // identity and mvp is the view-projection alone. No vertex buffer is needed: six vertex numbers
  // pick two triangles from kFloorCorners.
  const HeroUniforms floorUniforms{viewProjection, float4x4::identity(), kCamPos, kSunDir};
  encoder->setVertexBytes(&floorUniforms, sizeof floorUniforms, 1);
  encoder->setFragmentBytes(&floorUniforms, sizeof floorUniforms, 1);
  encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 6);

  encoder->setRenderPipelineState(*pipeline_);
  // Ends at the shorter of the two lists: a kit beyond the last placement is audited but not
  // drawn.
  for (std::size_t j = 0; j < kits.size() && j < kPlacements.size(); ++j) {
    const Placement& row = kPlacements[j];
    const float4x4 model = makeTRS(row.position, row.turn, row.scale);
    // Reads right to left: model, then view, then projection. The model matrix also goes in by
    // itself, because lighting is computed in world space.
    const HeroUniforms uniforms{viewProjection * model, model, kCamPos, kSunDir};
    encoder->setVertexBuffer(kits[j].vertexBuffer.get(), 0, 0);
    encoder->setVertexBytes(&uniforms, sizeof uniforms, 1);
    encoder->setFragmentBytes(&uniforms, sizeof uniforms, 1);
    encoder->drawIndexedPrimitives(gpu::PrimitiveType::triangle,
                                   static_cast<std::uint32_t>(kits[j].indexCount), gpu::IndexType::uint32,
                                   *kits[j].indexBuffer, 0);
  }
  // This order is needed: encoding must end before the commit, and the GPU must finish before the
  // texture is read back, or the PNG could hold an incomplete picture.
  encoder->endEncoding();
  commands->commit();
  commands->waitUntilCompleted();

  proof.proofWritten = writeBGRA8TextureToPNG(*colour, to);
  if (!proof.proofWritten) proof.failure = "the proof PNG could not be written to " + to.string();
  return proof;
}

float4x4 KezMetal4HeroShowcaseRendererV1040::makeLookAt(float3 eye, float3 target, float3 up) {
  // The z axis points from the target back to the eye, since the view looks along -Z. For kEye and
  // kTarget the difference is (0, 3.13, 9.2), which normalises to about (0, 0.322, 0.947). The eye
  // must differ from the target and `up` must not be parallel to the view, or a zero vector would
  // be normalised.
  const float3 z = normalize(eye - target);
  const float3 x = normalize(cross(up, z));
  const float3 y = cross(z, x);
  // The axes lie along the rows, which inverts the camera's rotation, and the last column carries
  // the eye to the origin.
  return {{x.x, y.x, z.x, 0.0f},
          {x.y, y.y, z.y, 0.0f},
          {x.z, y.z, z.z, 0.0f},
          {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1.0f}};
}

float4x4 KezMetal4HeroShowcaseRendererV1040::makePerspective(float fovDeg, float aspect, float nearZ,
                                                             float farZ) {
  // fovDeg is the full vertical angle; dividing by 360 instead of 180 halves it while converting
  // to radians. At 44 degrees the half angle is 0.384, ys about 2.475 and, at 16:9, xs about
  // 1.392.
  const float ys = 1.0f / std::tan(fovDeg * 3.1415925f / 360.0f);
  const float xs = ys / aspect;
  // Maps depth to 0..1 with w = -z: a point at z = -nearZ ends at 0, and one at z = -farZ gives
  // farZ / farZ = 1. The two distances must differ.
  return {{xs, 0.0f, 0.0f, 0.0f},
          {0.0f, ys, 0.0f, 0.0f},
          {0.0f, 0.0f, farZ / (nearZ - farZ), -1.0f},
          {0.0f, 0.0f, nearZ * farZ / (nearZ - farZ), 0.0f}};
}

// Scales, then turns about +Y, then moves. With rotY 0.35 and scale 1, local +X becomes about
// (0.939, 0, -0.343). Because the scale is uniform, the shader can turn normals with this same
// matrix and just normalise them.
float4x4 KezMetal4HeroShowcaseRendererV1040::makeTRS(float3 pos, float rotY, float scale) {
  const float c = std::cos(rotY);
  const float s = std::sin(rotY);
  return {{c * scale, 0.0f, -s * scale, 0.0f},
          {0.0f, scale, 0.0f, 0.0f},
          {s * scale, 0.0f, c * scale, 0.0f},
          {pos.x, pos.y, pos.z, 1.0f}};
}

bool KezMetal4HeroShowcaseRendererV1040::writeBGRA8TextureToPNG(const gpu::Texture& texture,
                                                                const std::filesystem::path& outputURL) {
  if (texture.pixelFormat() != gpu::PixelFormat::bgra8Unorm) return false;
  // Opaque whatever the texture held, so premultiplied and straight alpha agree; the file has no
  // alpha channel at all.
  const auto bitmap = readOpaqueBitmap(texture);
  if (!bitmap) return false;
  if (outputURL.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(outputURL.parent_path(), ignored);
  }
  return platform::canvas::writeOpaquePng(outputURL, *bitmap).ok();
}
