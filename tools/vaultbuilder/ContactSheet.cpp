#include "ContactSheet.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "engine/vault/VistrelMeshVault.h"
#include "platform/canvas/Png.h"
#include "platform/foundation/SimdMath.h"
#include "platform/gpu/Gpu.h"

namespace vaultbuilder {

namespace gpu = platform::gpu;

namespace {

constexpr float kPi = 3.14159265f;

// Lit like a torch-lit table: a warm key light, a cool fill from the other side, a sky-and-floor
// ambient and a little specular; emissive parts glow.
constexpr const char* kShader = R"GLSL(
struct VistrelVertex {
  vec4 posAndPad;
  vec4 normAndPad;
  vec4 uvRoughMetal;
  vec4 colorAndEm;
};

layout(std140, binding = GLOAM_BUFFER(1)) uniform Draw {
  mat4 mvp;
  mat4 model;
  vec4 camPos;
  vec4 sunDir;
  vec4 tintAndMix;
} draw;

layout(location = 0) GLOAM_VARYING vec3 vWorld;
layout(location = 1) GLOAM_VARYING vec3 vNormal;
layout(location = 2) GLOAM_VARYING vec3 vColour;
layout(location = 3) GLOAM_VARYING vec3 vMaterial;

#ifdef GLOAM_VERTEX
layout(std430, binding = GLOAM_BUFFER(0)) readonly buffer Vertices { VistrelVertex vertices[]; };
void vs_sheet() {
  VistrelVertex v = vertices[GLOAM_VERTEX_INDEX];
  gl_Position = draw.mvp * vec4(v.posAndPad.xyz, 1.0);
  vWorld = (draw.model * vec4(v.posAndPad.xyz, 1.0)).xyz;
  vNormal = normalize((draw.model * vec4(v.normAndPad.xyz, 0.0)).xyz);
  vColour = mix(v.colorAndEm.rgb, v.colorAndEm.rgb * draw.tintAndMix.rgb, draw.tintAndMix.w);
  vMaterial = vec3(v.uvRoughMetal.z, v.uvRoughMetal.w, v.colorAndEm.w);
}
#endif

#ifdef GLOAM_FRAGMENT
layout(location = 0) out vec4 outColour;
void fs_sheet() {
  vec3 n = normalize(vNormal);
  vec3 v = normalize(draw.camPos.xyz - vWorld);
  vec3 l = normalize(draw.sunDir.xyz);
  vec3 fill = normalize(vec3(-0.6, 0.4, -0.5));
  float roughness = vMaterial.x;
  float metallic = vMaterial.y;
  vec3 sky = mix(vec3(0.10, 0.09, 0.10), vec3(0.30, 0.34, 0.42), 0.5 * n.y + 0.5);
  vec3 diffuse = vColour * (sky + max(dot(n, l), 0.0) * vec3(1.25, 1.0, 0.78) +
                            max(dot(n, fill), 0.0) * vec3(0.18, 0.26, 0.42));
  vec3 h = normalize(l + v);
  float spec = pow(max(dot(n, h), 0.0), mix(90.0, 6.0, roughness)) * mix(0.15, 1.2, metallic);
  vec3 colour = diffuse * (1.0 - 0.6 * metallic) + mix(vec3(1.0), vColour, metallic) * spec;
  if (vMaterial.z > 0.5) {
    colour = vColour * 1.6 + vec3(0.1);
  }
  colour = colour / (colour + 0.8);
  outColour = vec4(pow(clamp(colour * 1.6, 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
}
#endif
)GLSL";

struct DrawUniforms {
  float4x4 mvp;
  float4x4 model;
  float4 camPos;
  float4 sunDir;
  float4 tintAndMix;
};
static_assert(sizeof(DrawUniforms) == 176);

float4x4 lookAt(float3 eye, float3 target, float3 up) {
  const float3 z = normalize(eye - target);
  const float3 x = normalize(cross(up, z));
  const float3 y = cross(z, x);
  return {{x.x, y.x, z.x, 0},
          {x.y, y.y, z.y, 0},
          {x.z, y.z, z.z, 0},
          {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1}};
}

float4x4 perspective(float fovYRad, float aspect, float nearZ, float farZ) {
  const float ys = 1.0f / std::tan(fovYRad / 2);
  const float xs = ys / aspect;
  return {{xs, 0, 0, 0},
          {0, ys, 0, 0},
          {0, 0, farZ / (nearZ - farZ), -1},
          {0, 0, nearZ * farZ / (nearZ - farZ), 0}};
}

float4x4 trs(float3 position, float yaw, float3 scale) {
  const float c = std::cos(yaw), s = std::sin(yaw);
  return {{c * scale.x, 0, -s * scale.x, 0},
          {0, scale.y, 0, 0},
          {s * scale.z, 0, c * scale.z, 0},
          {position.x, position.y, position.z, 1}};
}

struct Placement {
  const char* stem;
  float4x4 model;
  float3 tint{1, 1, 1};
  float tintMix = 0.0f;
};

// The whole board as the game lays it out at the start of a match with every chamber revealed: the
// 10 x 10 tiles (centres 1.95 apart), the twelve pillars and their sconces, the four closed doors,
// the three chests, the shrine, the eight units and the two dice in their tray, with the game's
// positions, turns, scales and tints.
std::vector<Placement> boardScene() {
  std::vector<Placement> scene;
  auto tile = [](int x, int z) {
    return float3{(static_cast<float>(x) - 4.5f) * 1.95f, 0, (static_cast<float>(z) - 4.5f) * 1.95f};
  };
  for (int z = 0; z < 10; ++z) {
    for (int x = 0; x < 10; ++x) {
      const bool chamber3 = x >= 5 && z < 5;
      const float3 tint = chamber3           ? float3{0.76f, 0.62f, 0.58f}
                          : (x + z) % 2 == 0 ? float3{0.84f, 0.8f, 0.74f}
                                             : float3{0.74f, 0.72f, 0.68f};
      scene.push_back({"Dungeon_FlagstoneTile_V1", trs(tile(x, z), 0, {1.04f, 1, 1.04f}), tint, 0.68f});
    }
  }
  struct Pillar {
    float u, v;
    bool sconce;
  };
  const Pillar pillars[] = {{-0.5f, -3.5f, true}, {-0.5f, -1.5f, false}, {-0.5f, 1.5f, true},
                            {-0.5f, 4.5f, false}, {-3.5f, 0.5f, true},   {-0.5f, 0.5f, false},
                            {1.5f, 0.5f, false},  {3.5f, 0.5f, true},    {-4.8f, -4.8f, true},
                            {4.8f, -4.8f, true},  {-4.8f, 4.8f, true},   {4.8f, 4.8f, true}};
  for (const Pillar& p : pillars) {
    const float x = 1.95f * p.u, z = 1.95f * p.v;
    scene.push_back(
        {"Dungeon_StonePillar_V1", trs({x, 0.24f, z}, 0, {0.95f, 1.05f, 0.95f}), {1, 1, 1}, 0.22f});
    if (p.sconce) {
      scene.push_back(
          {"Prop_TorchSconce_V1", trs({x, 1.79f, z + 0.35f}, 0, {0.95f, 0.95f, 0.95f}), {1, 1, 1}, 0.15f});
    }
  }
  const int doors[4][4] = {{4, 7, 5, 7}, {2, 5, 2, 4}, {7, 5, 7, 4}, {4, 2, 5, 2}};
  for (const auto& d : doors) {
    const float3 at = (tile(d[0], d[1]) + tile(d[2], d[3])) * 0.5f + float3{0, 0.24f, 0};
    scene.push_back({"Dungeon_BrassArchDoor_V1",
                     trs(at, d[0] == d[2] ? 0.0f : kPi / 2, {0.95f, 0.95f, 0.95f}),
                     {1.0f, 0.84f, 0.42f},
                     0.28f});
  }
  for (auto [x, z] : {std::pair{3, 8}, std::pair{8, 8}, std::pair{6, 1}}) {
    scene.push_back({"Prop_GildedChest_V1",
                     trs(tile(x, z) + float3{0, 0.26f, 0}, 0.4f, {0.88f, 0.88f, 0.88f}),
                     {1.0f, 0.86f, 0.3f},
                     0.35f});
  }
  scene.push_back({"Prop_ArcaneRuneShrine_V1",
                   trs(tile(1, 2) + float3{0, 0.26f, 0}, 0, {0.95f, 0.95f, 0.95f}),
                   {0.38f, 0.84f, 1.0f},
                   0.35f});
  struct Unit {
    const char* stem;
    int x, z;
    float yaw;
    float3 tint;
    float scale;
  };
  const Unit units[] = {
      {"Hero_SunbladePaladin_V1", 2, 7, kPi / 2, {1.0f, 0.84f, 0.32f}, 0.92f},
      {"Hero_StarfireMage_V1", 1, 7, kPi / 2, {0.38f, 0.78f, 1.0f}, 0.92f},
      {"Hero_EmeraldRanger_V1", 2, 6, 0, {0.3f, 0.92f, 0.54f}, 0.92f},
      {"Foe_BoneSentinel_V1", 6, 7, -kPi / 2, {0.88f, 0.84f, 0.76f}, 0.92f},
      {"Foe_BoneSentinel_V1", 8, 6, -kPi / 2, {0.84f, 0.78f, 0.72f}, 0.92f},
      {"Foe_ObsidianGargoyle_V1", 2, 2, 0, {0.68f, 0.52f, 0.94f}, 0.92f},
      {"Foe_BoneSentinel_V1", 6, 3, -kPi / 2, {0.95f, 0.55f, 0.36f}, 0.92f},
      {"Boss_CinderWyrm_V1", 8, 1, -kPi / 4, {1.0f, 0.38f, 0.2f}, 1.15f},
  };
  for (const Unit& u : units) {
    scene.push_back({u.stem, trs(tile(u.x, u.z) + float3{0, 0.25f, 0}, u.yaw, {u.scale, u.scale, u.scale}),
                     u.tint, 0.28f});
  }
  scene.push_back({"Die_CarvedCombat_V1",
                   trs({-11.0f, 0.52f, 8.2f}, 0.3f, {0.95f, 0.95f, 0.95f}),
                   {0.95f, 0.88f, 0.74f},
                   0.18f});
  scene.push_back({"Die_CarvedCombat_V1",
                   trs({-9.6f, 0.52f, 8.6f}, 1.1f, {0.95f, 0.95f, 0.95f}) *
                       float4x4{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}},
                   {0.95f, 0.34f, 0.24f},
                   0.18f});
  return scene;
}

}  // namespace

bool renderContactSheet(const std::vector<EncodedMesh>& meshes, const std::filesystem::path& png) {
  auto device = gpu::createHeadlessDevice();
  if (!device) {
    std::fprintf(stderr, "contact sheet: no headless GPU device\n");
    return false;
  }
  auto queue = device->makeCommandQueue();
  std::string log;
  auto library = device->makeLibrary(kShader, &log);
  if (!library) {
    std::fprintf(stderr, "contact sheet: shader: %s\n", log.c_str());
    return false;
  }
  gpu::RenderPipelineDescriptor desc;
  desc.vertexFunction = library->makeFunction("vs_sheet");
  desc.fragmentFunction = library->makeFunction("fs_sheet");
  desc.colorAttachments[0].pixelFormat = gpu::PixelFormat::bgra8Unorm;
  desc.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
  auto pipeline = device->makeRenderPipelineState(desc, &log);
  auto depthState = device->makeDepthStencilState({gpu::CompareFunction::lessEqual, true});
  if (!pipeline || !depthState) {
    std::fprintf(stderr, "contact sheet: pipeline: %s\n", log.c_str());
    return false;
  }

  std::map<std::string, std::shared_ptr<VistrelLoadedMesh>> loaded;
  std::vector<std::shared_ptr<VistrelLoadedMesh>> order;
  for (const auto& mesh : meshes) {
    auto decoded = VistrelMeshVault::decodeVHMS(mesh.bytes, mesh.stem, *device, queue.get(), false,
                                                !mesh.centeredOrigin);
    if (!decoded) {
      std::fprintf(stderr, "contact sheet: %s does not decode\n", mesh.stem.c_str());
      return false;
    }
    loaded[mesh.stem] = decoded;
    order.push_back(decoded);
  }

  constexpr std::uint32_t kColumns = 5, kCellWidth = 320, kCellHeight = 260;
  const std::uint32_t rows = static_cast<std::uint32_t>((order.size() + kColumns - 1) / kColumns);
  const std::uint32_t width = kColumns * kCellWidth;
  const std::uint32_t boardHeight = width * 9 / 16;
  const std::uint32_t height = rows * kCellHeight + boardHeight;
  gpu::TextureDescriptor colourDesc;
  colourDesc.format = gpu::PixelFormat::bgra8Unorm;
  colourDesc.width = width;
  colourDesc.height = height;
  colourDesc.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
  auto colour = device->makeTexture(colourDesc);
  auto depthDesc = colourDesc;
  depthDesc.format = gpu::PixelFormat::depth32Float;
  auto depth = device->makeTexture(depthDesc);
  if (!colour || !depth) {
    std::fprintf(stderr, "contact sheet: no %ux%u target\n", width, height);
    return false;
  }

  gpu::RenderPassDescriptor pass;
  pass.colorAttachments[0].texture = colour.get();
  pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
  pass.colorAttachments[0].clearColor = {0.07, 0.075, 0.09, 1};
  pass.depthAttachment.texture = depth.get();
  pass.depthAttachment.loadAction = gpu::LoadAction::clear;
  auto commands = queue->makeCommandBuffer();
  auto encoder = commands->makeRenderCommandEncoder(pass);
  if (!encoder) {
    std::fprintf(stderr, "contact sheet: no render encoder\n");
    return false;
  }
  encoder->setRenderPipelineState(*pipeline);
  encoder->setDepthStencilState(*depthState);
  const float3 sunDir = normalize(float3{0.5f, 0.9f, 0.65f});
  auto drawMesh = [&](const VistrelLoadedMesh& mesh, const float4x4& viewProj, const float4x4& model,
                      float3 eye, float3 tint, float tintMix) {
    DrawUniforms uniforms{viewProj * model, model, {eye, 1}, {sunDir, 0}, {tint, tintMix}};
    encoder->setVertexBytes(&uniforms, sizeof uniforms, 1);
    encoder->setFragmentBytes(&uniforms, sizeof uniforms, 1);
    encoder->setVertexBuffer(mesh.vertexBuffer.get(), 0, 0);
    encoder->drawIndexedPrimitives(gpu::PrimitiveType::triangle, static_cast<std::uint32_t>(mesh.indexCount),
                                   gpu::IndexType::uint32, *mesh.indexBuffer, 0);
  };

  // One cell per mesh, seen from the front-right and above, framed by its bounds.
  const float fov = 40.0f * kPi / 180.0f;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& mesh = *order[i];
    const float3 centre = (mesh.minBounds + mesh.maxBounds) * 0.5f;
    const float radius = std::max(length(mesh.extent()) * 0.5f, 0.2f);
    const float distance = radius / std::sin(fov / 2) * 1.02f;
    const float azimuth = 0.6f, elevation = 0.45f;
    const float3 eye = centre + float3{std::sin(azimuth) * std::cos(elevation), std::sin(elevation),
                                       std::cos(azimuth) * std::cos(elevation)} *
                                    distance;
    const float aspect = static_cast<float>(kCellWidth) / static_cast<float>(kCellHeight);
    const float4x4 viewProj =
        perspective(fov, aspect, distance * 0.05f, distance * 4.0f) * lookAt(eye, centre, {0, 1, 0});
    encoder->setViewport({static_cast<double>((i % kColumns) * kCellWidth),
                          static_cast<double>((i / kColumns) * kCellHeight), kCellWidth, kCellHeight, 0, 1});
    drawMesh(mesh, viewProj, float4x4::identity(), eye, {1, 1, 1}, 0.0f);
  }

  // The board from the game's orbit distance and lens (30 mm on a 24 mm high frame).
  encoder->setViewport(
      {0, static_cast<double>(rows * kCellHeight), static_cast<double>(width), boardHeight, 0, 1});
  const float3 eye{9.0f, 11.0f, 14.0f};
  const float boardFov = 2.0f * std::atan(12.0f / 30.0f);
  const float4x4 boardViewProj =
      perspective(boardFov, static_cast<float>(width) / static_cast<float>(boardHeight), 0.25f, 140.0f) *
      lookAt(eye, {0, 0.75f, 0}, {0, 1, 0});
  for (const auto& placement : boardScene()) {
    if (auto found = loaded.find(placement.stem); found != loaded.end()) {
      drawMesh(*found->second, boardViewProj, placement.model, eye, placement.tint, placement.tintMix);
    }
  }
  encoder->endEncoding();
  commands->waitUntilCompleted();

  // The sheet, and the board view alone beside it at full size.
  auto writeRegion = [&](const gpu::Region& region, const std::filesystem::path& path) {
    platform::canvas::Bitmap bitmap(static_cast<int>(region.width), static_cast<int>(region.height));
    if (bitmap.empty() || !colour->getBytes(bitmap.bytes(), std::uint64_t{region.width} * 4, region, 0, 0)) {
      std::fprintf(stderr, "contact sheet: read-back failed\n");
      return false;
    }
    if (auto written = platform::canvas::writePng(path, bitmap); !written) {
      std::fprintf(stderr, "contact sheet: %s\n", written.error().message.c_str());
      return false;
    }
    return true;
  };
  auto boardPath = png;
  boardPath.replace_filename(png.stem().string() + "_board" + png.extension().string());
  return writeRegion({0, 0, width, height}, png) &&
         writeRegion({0, rows * kCellHeight, width, boardHeight}, boardPath);
}

}  // namespace vaultbuilder
