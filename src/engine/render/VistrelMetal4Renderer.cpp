#include "engine/render/VistrelMetal4Renderer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/render/VistrelNumberAtlas.h"
#include "engine/render/VistrelOpaqueReadback.h"
#include "engine/render/VistrelTabletopGeometry.h"
#include "engine/vault/VistrelMeshVault.h"

namespace gpu = platform::gpu;

namespace {

constexpr std::size_t kMaxPointLights = VistrelSceneBuilder::kMaxPointLights;
// Readers on other threads see whole frame-time values without taking a lock.
static_assert(std::atomic<double>::is_always_lock_free);
constexpr gpu::ClearColor kSceneClearColor{0.05, 0.08, 0.10, 1.0};
// What a frame shows when it cannot be rendered (no targets or no texture bank).
constexpr gpu::ClearColor kUnrenderedFrameColor{0.0, 0.0, 0.0, 1.0};

// Fragment texture slots of the scene pass.
enum SceneTexture : std::uint32_t {
  // These values must match the order of the bindings table in encodeScenePass, which binds each
  // entry at its own index.
  kShadowMapSlot = 0,
  kNumberAtlasSlot = 1,
  kAlbedoSlot = 2,
  kNormalSlot = 3,
  kOrmSlot = 4,
  kEnvironmentSlot = 5,
};

constexpr std::uint32_t kVertexBufferSlot = 0;
constexpr std::uint32_t kUniformSlot = 1;
constexpr std::uint32_t kInstanceSlot = 2;
constexpr std::uint32_t kLightSlot = 2;
constexpr std::uint32_t kDrawLightsSlot = 3;

// Terrain cells a side of one scene-pass terrain draw, and the widest run of a draw item's
// instances one scene-pass draw takes: small enough that most lights miss most draws, large
// enough that the draws stay few.
constexpr std::uint32_t kTerrainBlockCells = 8;
constexpr float kInstanceRunSpan = 6.0f;

std::shared_ptr<gpu::Buffer> bufferOf(gpu::Device& device, const void* bytes, std::size_t length) {
  return device.makeBuffer(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes), length),
                           gpu::StorageMode::shared);
}

template <class T>
std::shared_ptr<gpu::Buffer> bufferOf(gpu::Device& device, const std::vector<T>& values) {
  // The length is in bytes, so the element count is multiplied by the element size.
  return bufferOf(device, values.data(), values.size() * sizeof(T));
}

std::shared_ptr<gpu::Texture> makeTarget(gpu::Device& device, gpu::PixelFormat format, std::int64_t width,
                                         std::int64_t height) {
  // The range is checked before the narrowing casts below; otherwise a side of 2^32 + 1 would wrap
  // to 1 and produce a tiny texture. Callers treat the null result like a failed allocation.
  if (width < 1 || height < 1 || width > std::numeric_limits<std::uint32_t>::max() ||
      height > std::numeric_limits<std::uint32_t>::max()) {
    return nullptr;
  }
  gpu::TextureDescriptor desc;
  desc.format = format;
  desc.width = static_cast<std::uint32_t>(width);
  desc.height = static_cast<std::uint32_t>(height);
  desc.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
  // The CPU does not read these targets; the offscreen output, which it does read, is created
  // separately with shared storage.
  desc.storageMode = gpu::StorageMode::gpuPrivate;
  return device.makeTexture(desc);
}

// A mesh the encoder can draw without reading outside its buffers.
bool isDrawable(const VistrelLoadedMesh& mesh) {
  // The counts are checked first so that the byte sizes below are computed from positive values,
  // and the upper limit lets encodeDrawItems narrow the index count to 32 bits without loss.
  if (!mesh.vertexBuffer || !mesh.indexBuffer || mesh.indexCount < 1 || mesh.vertexCount < 1 ||
      mesh.indexCount > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  // Indices are drawn as uint32, 4 bytes each: a mesh of 36 indices needs an index buffer of at
  // least 144 bytes. The 64-bit products keep large counts from wrapping.
  return static_cast<std::uint64_t>(mesh.indexCount) * 4 <= mesh.indexBuffer->length() &&
         static_cast<std::uint64_t>(mesh.vertexCount) * sizeof(VistrelGPUVertex) <=
             mesh.vertexBuffer->length();
}

}  // namespace

// llvmpipe is Mesa's software rasteriser, where anisotropic samples are paid for in CPU time; 1
// turns anisotropic filtering off there. The match is on the prefix, so any text after the name
// does not matter.
std::uint32_t vistrelDetailSamplerAnisotropy(std::string_view deviceRendererName) {
  return deviceRendererName.starts_with("llvmpipe") ? 1 : 8;
}

// ---------------------------------------------------------------------------------------------
// Set-up

VistrelMetal4Renderer::VistrelMetal4Renderer(std::shared_ptr<gpu::Device> device,
                                             std::shared_ptr<VistrelWorldProtocol> world,
                                             std::shared_ptr<const VistrelMeshVault> vault,
                                             const platform::Clock& clock)
    : device_(std::move(device)),
      vault_(std::move(vault)),
      world_(std::move(world)),
      clock_(&clock),
      lastFrameTimestamp_(clock.monotonicSeconds()) {}

// Returns a fully set-up renderer or null, never a partly built one. The result is owned by a
// shared_ptr because draw calls weak_from_this for its completion handler. The renderer keeps only
// a pointer to the clock, so the clock must outlive it.
std::shared_ptr<VistrelMetal4Renderer> VistrelMetal4Renderer::make(
    std::shared_ptr<gpu::Device> device, std::shared_ptr<VistrelWorldProtocol> world,
    std::shared_ptr<const VistrelMeshVault> vault, const VistrelRendererSetup& setup) {
  if (!device || !world || !vault || setup.clock == nullptr) {
    return nullptr;
  }
  std::shared_ptr<VistrelMetal4Renderer> renderer(
      new VistrelMetal4Renderer(std::move(device), std::move(world), std::move(vault), *setup.clock));
  // A failed set-up drops the only reference, which releases whatever had been created up to that
  // point.
  if (!renderer->setUp(setup.shaderSource)) {
    return nullptr;
  }
  return renderer;
}

// Runs once, from make, and stops at the first required object that cannot be created. The library
// must exist before makePipelines looks up its functions, and the members filled here are
// dereferenced by the encoding methods without further null checks.
bool VistrelMetal4Renderer::setUp(std::string_view shaderSource) {
  gpu::Device& device = *device_;
  commandQueue_ = device.makeCommandQueue();
  if (!commandQueue_) {
    return false;
  }
  library_ = device.makeLibrary(shaderSource);
  if (!library_) {
    return false;
  }

  // Opaque geometry tests and writes depth, water tests without writing, and the sky does neither.
  // With lessEqual, a surface at exactly the cleared depth of 1.0 still passes.
  depthReadWriteState_ = device.makeDepthStencilState({gpu::CompareFunction::lessEqual, true});
  depthReadOnlyState_ = device.makeDepthStencilState({gpu::CompareFunction::lessEqual, false});
  depthDisabledState_ = device.makeDepthStencilState({gpu::CompareFunction::always, false});

  gpu::SamplerDescriptor aniso;
  aniso.minFilter = aniso.magFilter = gpu::SamplerMinMagFilter::linear;
  aniso.mipFilter = gpu::SamplerMipFilter::linear;
  aniso.maxAnisotropy = vistrelDetailSamplerAnisotropy(device.info().renderer);
  // Repeating addresses let material textures tile across surfaces whose coordinates run past 0 to
  // 1.
  aniso.sAddressMode = aniso.tAddressMode = aniso.rAddressMode = gpu::SamplerAddressMode::repeat;
  anisoRepeatSampler_ = device.makeSamplerState(aniso);
  gpu::SamplerDescriptor clamp;
  clamp.minFilter = clamp.magFilter = gpu::SamplerMinMagFilter::linear;
  linearClampSampler_ = device.makeSamplerState(clamp);
  // Copied from the clamp sampler, so it filters the same way but returns the result of a depth
  // comparison instead of the stored depth.
  gpu::SamplerDescriptor compare = clamp;
  compare.compareFunction = gpu::CompareFunction::lessEqual;
  shadowCompareSampler_ = device.makeSamplerState(compare);
  if (!depthReadWriteState_ || !depthReadOnlyState_ || !depthDisabledState_ || !anisoRepeatSampler_ ||
      !linearClampSampler_ || !shadowCompareSampler_) {
    return false;
  }

  gpu::TextureDescriptor atlasDesc;
  atlasDesc.format = gpu::PixelFormat::bgra8Unorm;
  atlasDesc.width = atlasDesc.height = kVistrelNumberAtlasSide;
  atlasDesc.usage = gpu::TextureUsage::shaderRead;
  // Shared storage, because the CPU uploads the bitmap straight into the texture below.
  atlasDesc.storageMode = gpu::StorageMode::shared;
  numberAtlasTexture_ = device.makeTexture(atlasDesc);
  if (!numberAtlasTexture_) {
    return false;
  }
  platform::canvas::Bitmap atlas = vistrelDrawNumberAtlas();
  if (atlas.empty()) {
    // Without its bitmap the atlas stays transparent: numbered tiles then show no stamp.
    atlas = platform::canvas::Bitmap(kVistrelNumberAtlasSide, kVistrelNumberAtlasSide);
    atlas.fill(platform::canvas::Color::clear());
  }
  // Tested again because the blank replacement may be empty too; the upload is then skipped and
  // set-up carries on.
  if (!atlas.empty()) {
    numberAtlasTexture_->replaceRegion({0, 0, kVistrelNumberAtlasSide, kVistrelNumberAtlasSide}, 0, 0,
                                       atlas.bytes(), static_cast<std::uint64_t>(atlas.stride()));
  }

  // One light buffer per ring index, like the instance buffers, so that writing the next frame's
  // lights does not alter those of a frame the GPU is still reading.
  for (auto& lights : pointLightBuffers_) {
    lights = device.makeBuffer(kMaxPointLights * sizeof(VistrelPointLightGPU), gpu::StorageMode::shared);
    if (!lights) {
      return false;
    }
  }
  shadowDepthTexture_ =
      makeTarget(device, gpu::PixelFormat::depth32Float, kVistrelShadowMapSize, kVistrelShadowMapSize);
  if (!shadowDepthTexture_) {
    return false;
  }

  if (!makePipelines() || !makeGeometry()) {
    return false;
  }
  for (auto& ring : instanceRingBuffers_) {
    ring = device.makeBuffer(kVistrelInstanceCapacity * sizeof(VistrelInstanceGPU), gpu::StorageMode::shared);
    // encodeMultiPassCinemaFrame views this memory as an array of kVistrelInstanceCapacity
    // records, so both the exact size and the alignment must hold before any frame is encoded.
    if (!ring || ring->contents().size() != kVistrelInstanceCapacity * sizeof(VistrelInstanceGPU) ||
        reinterpret_cast<std::uintptr_t>(ring->contents().data()) % alignof(VistrelInstanceGPU) != 0) {
      return false;
    }
  }
  return true;
}

bool VistrelMetal4Renderer::makePipelines() {
  struct Recipe {
    std::shared_ptr<gpu::RenderPipelineState>* pipeline;
    const char* vertex;
    const char* fragment;  // null: depth only
    std::optional<gpu::PixelFormat> colour;
    bool depth;
    bool blended;
  };
  constexpr auto hdr = gpu::PixelFormat::rgba16Float;
  const Recipe recipes[] = {
      {&shadowPSO_, "vs_vistrel_shadow", nullptr, std::nullopt, true, false},
      {&skyHDRPSO_, "vs_fullscreen_post", "fs_vistrel_sky_hdr", hdr, true, false},
      // The terrain's normals all point up: its PBR stage leaves out the detail planes that weigh 0.
      {&terrainHDRPSO_, "vs_vistrel_terrain", "fs_vistrel_terrain_pbr_hdr", hdr, true, false},
      {&meshInstancedHDRPSO_, "vs_vistrel_instanced", "fs_vistrel_pbr_hdr", hdr, true, false},
      {&waterHDRPSO_, "vs_vistrel_water", "fs_vistrel_water_hdr", hdr, true, true},
      {&bloomAndGodRayPSO_, "vs_fullscreen_post", "fs_extract_bloom_and_godrays", hdr, false, false},
      {&cinemaCompositePSO_, "vs_fullscreen_post", "fs_cinema_dof_bloom_composite",
       gpu::PixelFormat::bgra8Unorm, false, false},
      {&terrainDepthPSO_, "vs_vistrel_terrain", nullptr, std::nullopt, true, false},
      {&meshInstancedDepthPSO_, "vs_vistrel_instanced", nullptr, std::nullopt, true, false},
  };

  // All descriptors first, then the pipelines in order; the first that cannot be made ends set-up.
  std::vector<gpu::RenderPipelineDescriptor> descriptors;
  for (const Recipe& recipe : recipes) {
    gpu::RenderPipelineDescriptor desc;
    desc.vertexFunction = library_->makeFunction(recipe.vertex);
    if (!desc.vertexFunction) {
      return false;
    }
    if (recipe.fragment != nullptr) {
      desc.fragmentFunction = library_->makeFunction(recipe.fragment);
      if (!desc.fragmentFunction) {
        return false;
      }
    }
    auto& colour = desc.colorAttachments[0];
    colour.pixelFormat = recipe.colour;
    if (recipe.blended) {
      colour.blendingEnabled = true;
      colour.sourceRGBBlendFactor = gpu::BlendFactor::sourceAlpha;
      colour.destinationRGBBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
      colour.sourceAlphaBlendFactor = gpu::BlendFactor::one;
      colour.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
    }
    if (recipe.depth) {
      desc.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
    }
    descriptors.push_back(std::move(desc));
  }
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    *recipes[i].pipeline = device_->makeRenderPipelineState(descriptors[i]);
    if (!*recipes[i].pipeline) {
      return false;
    }
  }
  return true;
}

bool VistrelMetal4Renderer::makeGeometry() {
  VistrelIndexedGeometry terrain = vistrelBuildTerrain(world_->activeEnvironment());
  terrainBlocks_ = vistrelGroupTerrainIntoBlocks(terrain, kTerrainBlockCells);
  terrainVB_ = bufferOf(*device_, terrain.vertices);
  terrainIB_ = bufferOf(*device_, terrain.indices);
  terrainIndexCount_ = static_cast<std::uint32_t>(terrain.indices.size());
  const VistrelIndexedGeometry water = vistrelBuildWaterPlane();
  waterVB_ = bufferOf(*device_, water.vertices);
  waterIB_ = bufferOf(*device_, water.indices);
  return terrainVB_ && terrainIB_ && waterVB_ && waterIB_;
}

// ---------------------------------------------------------------------------------------------
// Frame loop

void VistrelMetal4Renderer::draw(VistrelRenderView& view) {
  // The interval runs from the previous draw call, or from construction for the first one. A first
  // draw 2 s after construction therefore steps the world by only 0.05 s.
  const double now = clock_->monotonicSeconds();
  const double interval = now - lastFrameTimestamp_;
  lastFrameTimestamp_ = now;
  // The step comes before the wait and before any early return, so the world keeps advancing even
  // when the view has no drawable to offer.
  if (onFrameStep) {
    onFrameStep(vistrelFrameStepDt(interval));
  }

  // Waiting before asking for the drawable avoids holding one while the GPU works through older
  // frames.
  waitForFrameSlot();
  const VistrelTargetSize size = vistrelFrameTargetSize(view.drawableWidth(), view.drawableHeight());
  ensureHDRTargets(liveTargets_, size.width, size.height);

  // No ring index has been taken yet, so skipping the frame here leaves the ring order untouched.
  const std::optional<VistrelViewDrawable> drawable = view.currentDrawable();
  if (!drawable || !drawable->texture) {
    return;
  }
  auto commandBuffer = commandQueue_->makeCommandBuffer();
  if (!commandBuffer) {
    return;
  }

  // Taken before takeRing, so the reported frame time covers any ring wait, the encoding and the
  // time until completion is noticed.
  const double encodeStart = clock_->monotonicSeconds();
  const std::size_t ring = takeRing();
  encodeMultiPassCinemaFrame(*commandBuffer, *drawable->texture, size.width, size.height, ring, liveTargets_);
  // The handler runs on this thread when the frame's fence is found signalled; it holds the
  // renderer weakly because frames may finish after the renderer is gone.
  commandBuffer->addCompletedHandler([weak = weak_from_this(), encodeStart] {
    if (auto self = weak.lock()) {
      self->frameCompleted(encodeStart);
    }
  });
  if (drawable->presentable) {
    commandBuffer->present(drawable->presentable);
  }
  commandBuffer->commit();
  // Recording the ring with its command buffer is what lets takeRing find the frame that last used
  // it. Appending keeps the oldest frame at the front, where waitForFrameSlot looks.
  inFlight_.push_back({ring, std::move(commandBuffer)});
}

// Only live frames register this handler, so offscreen renders do not disturb the statistics. The
// separate load and store of the smoothed rate rely on handlers running one after another on the
// drawing thread; other threads may only read.
void VistrelMetal4Renderer::frameCompleted(double encodeStartSec) {
  const double ms = (clock_->monotonicSeconds() - encodeStartSec) * 1000.0;
  lastRenderFrameMs_.store(ms, std::memory_order_relaxed);
  smoothedFPS_.store(vistrelSmoothedFPS(smoothedFPS_.load(std::memory_order_relaxed), ms),
                     std::memory_order_relaxed);
}

// The device processes finished work first, so the statuses read afterwards are current. Erasing a
// frame from the list drops its command buffer and frees its slot.
void VistrelMetal4Renderer::retireCompletedFrames() {
  device_->processCompletedWork();
  std::erase_if(inFlight_, [](const InFlightFrame& frame) {
    return frame.commandBuffer->status() == gpu::CommandBufferStatus::completed;
  });
}

// Leaves at most kVistrelFramesInFlight - 1 frames listed, so the one draw is about to add stays
// within the limit. With three unfinished frames it blocks on the oldest; with two it returns at
// once.
void VistrelMetal4Renderer::waitForFrameSlot() {
  retireCompletedFrames();
  while (inFlight_.size() >= kVistrelFramesInFlight) {
    inFlight_.front().commandBuffer->waitUntilCompleted();
    retireCompletedFrames();
  }
}

// Hands out ring indices 0, 1, 2, 0 and so on, and returns only when no listed frame still uses
// the chosen one. Say live frames hold rings 1 and 2 and an offscreen frame takes 0: the next live
// frame gets 1 and must wait for its earlier user, although only two slots are occupied.
std::size_t VistrelMetal4Renderer::takeRing() {
  const std::size_t ring = frameRingIndex_;
  frameRingIndex_ = (frameRingIndex_ + 1) % kVistrelFramesInFlight;
  // In the live loop the slot wait already keeps the ring free; an offscreen frame in between
  // advances the ring without taking a slot, so the ring's last user is waited for explicitly.
  retireCompletedFrames();
  for (const InFlightFrame& frame : inFlight_) {
    if (frame.ring == ring) {
      frame.commandBuffer->waitUntilCompleted();
    }
  }
  // Finished frames are removed after the loop, not inside it, because erasing would invalidate
  // the iteration.
  retireCompletedFrames();
  return ring;
}

// Counts by status rather than by list length, since a finished frame stays listed until the next
// retire.
std::size_t VistrelMetal4Renderer::framesInFlight() const {
  return static_cast<std::size_t>(
      std::count_if(inFlight_.begin(), inFlight_.end(), [](const InFlightFrame& frame) {
        return frame.commandBuffer->status() != gpu::CommandBufferStatus::completed;
      }));
}

bool VistrelMetal4Renderer::isRingInUse(std::size_t ring) const {
  return std::any_of(inFlight_.begin(), inFlight_.end(), [ring](const InFlightFrame& frame) {
    return frame.ring == ring && frame.commandBuffer->status() != gpu::CommandBufferStatus::completed;
  });
}

// Makes the three targets match the requested size, reusing them while it is unchanged. They are
// replaced as a set: afterwards either all three exist or none does, which is what complete() is
// tested for before encoding.
void VistrelMetal4Renderer::ensureHDRTargets(VistrelFrameTargets& targets, std::int64_t width,
                                             std::int64_t height) {
  const VistrelTargetSize size = vistrelAtLeastMinTarget(width, height);
  // The comparison uses the raised size, so repeated requests for 32 x 32 keep hitting the same 64
  // x 64 targets. Testing the colour texture as well makes a failed allocation be tried again on
  // the next call, even at an unchanged size.
  if (size.width == targets.cachedTargetWidth && size.height == targets.cachedTargetHeight &&
      targets.hdrColorTex) {
    return;
  }
  targets.cachedTargetWidth = size.width;
  targets.cachedTargetHeight = size.height;
  // Both sides are at least 64 here, so the halved target is never smaller than 32 x 32.
  const VistrelTargetSize bloom = vistrelBloomTargetSize(size);
  targets.hdrColorTex = makeTarget(*device_, gpu::PixelFormat::rgba16Float, size.width, size.height);
  targets.sceneDepthTex = makeTarget(*device_, gpu::PixelFormat::depth32Float, size.width, size.height);
  targets.bloomGodRayTex = makeTarget(*device_, gpu::PixelFormat::rgba16Float, bloom.width, bloom.height);
  if (!targets.complete()) {
    targets.hdrColorTex.reset();
    targets.sceneDepthTex.reset();
    targets.bloomGodRayTex.reset();
  }
}

// ---------------------------------------------------------------------------------------------
// Encoding

void VistrelMetal4Renderer::encodeMultiPassCinemaFrame(gpu::CommandBuffer& commandBuffer,
                                                       const gpu::Texture& finalColorTexture,
                                                       std::int64_t width, std::int64_t height,
                                                       std::size_t ring, const VistrelFrameTargets& targets) {
  drawItems_.clear();
  const auto& bank = vault_->pbrBank();
  if (!targets.complete() || !bank || !bank->albedoArray() || !bank->normalArray() || !bank->ormArray() ||
      !bank->hdriEnvTexture()) {
    lastTimedRing_.reset();
    encodeClear(commandBuffer, finalColorTexture);
    return;
  }

  VistrelSceneBuilder scene;
  world_->populateScene(scene, *vault_);

  const gpu::Buffer& lights = *pointLightBuffers_[ring];
  const std::size_t lightCount = std::min(scene.pointLights.size(), kMaxPointLights);
  // A scene without lights has no data pointer to copy from.
  if (lightCount > 0) {
    std::memcpy(lights.contents().data(), scene.pointLights.data(),
                lightCount * sizeof(VistrelPointLightGPU));
    std::copy_n(scene.pointLights.begin(), lightCount, frameLights_.begin());
  }
  frameLightCount_ = lightCount;

  const gpu::Buffer& instances = *instanceRingBuffers_[ring];
  const std::span<VistrelInstanceGPU> slots(
      reinterpret_cast<VistrelInstanceGPU*>(instances.contents().data()), kVistrelInstanceCapacity);
  const auto& meshes = vault_->meshes();
  vistrelPackInstances(
      scene,
      [&meshes](const std::string& stem) -> const VistrelLoadedMesh* {
        const auto found = meshes.find(stem);
        return found != meshes.end() && found->second && isDrawable(*found->second) ? found->second.get()
                                                                                    : nullptr;
      },
      slots, drawItems_);
  planLitDraws(std::span<const VistrelPointLightGPU>(frameLights_.data(), frameLightCount_), slots);

  // The shaders are told only of the lights that were copied.
  const VistrelGlobalUniforms uniforms = uniformsBuilder_.makeGlobalUniforms(
      *world_, vistrelFrameAspectRatio(static_cast<float>(width), static_cast<float>(height)),
      static_cast<std::int64_t>(lightCount));

  PassTimers none;
  const PassTimers& timers = passTimingEnabled_ ? passTimers_[ring] : none;
  lastTimedRing_ = passTimingEnabled_ ? std::optional<std::size_t>(ring) : std::nullopt;
  encodeShadowPass(commandBuffer, uniforms, instances, timers[0].get());
  encodeSceneDepthPass(commandBuffer, uniforms, instances, targets, timers[1].get());
  encodeScenePass(commandBuffer, uniforms, instances, lights, targets, timers[2].get());
  encodePostPass(commandBuffer, *targets.bloomGodRayTex, *bloomAndGodRayPSO_, uniforms,
                 {targets.hdrColorTex.get(), targets.sceneDepthTex.get()}, timers[3].get());
  encodePostPass(commandBuffer, finalColorTexture, *cinemaCompositePSO_, uniforms,
                 {targets.hdrColorTex.get(), targets.sceneDepthTex.get(), targets.bloomGodRayTex.get()},
                 timers[4].get());
}

bool VistrelMetal4Renderer::setPassTimingEnabled(bool enabled) {
  lastTimedRing_.reset();
  passTimingEnabled_ = false;
  if (!enabled) {
    return true;
  }
  for (PassTimers& slot : passTimers_) {
    for (auto& timer : slot) {
      if (!timer) {
        timer = device_->makePassTimer();
      }
      if (!timer) {
        return false;
      }
    }
  }
  passTimingEnabled_ = true;
  return true;
}

std::optional<VistrelPassTimes> VistrelMetal4Renderer::lastPassTimes() const {
  if (!passTimingEnabled_ || !lastTimedRing_) {
    return std::nullopt;
  }
  std::array<double, std::tuple_size_v<PassTimers>> ms{};
  for (std::size_t pass = 0; pass < ms.size(); ++pass) {
    const auto ns = passTimers_[*lastTimedRing_][pass]->elapsedNanoseconds();
    if (!ns) {
      return std::nullopt;
    }
    ms[pass] = static_cast<double>(*ns) / 1.0e6;
  }
  return VistrelPassTimes{ms[0], ms[1], ms[2], ms[3], ms[4]};
}

void VistrelMetal4Renderer::planLitDraws(std::span<const VistrelPointLightGPU> lights,
                                         std::span<const VistrelInstanceGPU> instances) {
  // Neighbouring runs that the same lights reach become one draw.
  auto add = [](std::vector<LitDraw>& draws, const LitDraw& draw) {
    if (!draws.empty()) {
      LitDraw& last = draws.back();
      if (last.mesh == draw.mesh && last.lights == draw.lights && last.first + last.count == draw.first) {
        last.count += draw.count;
        return;
      }
    }
    draws.push_back(draw);
  };
  const std::uint32_t everyLight =
      lights.empty() ? 0u : static_cast<std::uint32_t>((std::uint64_t{1} << lights.size()) - 1);

  terrainLitDraws_.clear();
  if (terrainBlocks_.empty()) {
    terrainLitDraws_.push_back({nullptr, 0, terrainIndexCount_, everyLight});
  }
  for (const VistrelTerrainBlock& block : terrainBlocks_) {
    add(terrainLitDraws_,
        {nullptr, block.firstIndex, block.indexCount, vistrelLightsReaching(block.box, lights)});
  }

  meshLitDraws_.clear();
  for (const VistrelDrawItem& item : drawItems_) {
    const VistrelLoadedMesh& mesh = *item.mesh;
    std::uint32_t runStart = item.firstInstance;
    VistrelWorldBox run{};
    const std::uint32_t end = item.firstInstance + item.instanceCount;
    for (std::uint32_t i = item.firstInstance; i < end; ++i) {
      const VistrelWorldBox box = vistrelInstanceWorldBox(instances[i], mesh.minBounds, mesh.maxBounds);
      const VistrelWorldBox grown = i == runStart ? box : vistrelUnion(run, box);
      // A run ends before the instance that would make it too wide; a box that is not a number
      // ends its run too and forms one of its own, which keeps every light.
      if (i > runStart && !(std::max(grown.hi.x - grown.lo.x, grown.hi.z - grown.lo.z) <= kInstanceRunSpan)) {
        add(meshLitDraws_, {&mesh, runStart, i - runStart, vistrelLightsReaching(run, lights)});
        runStart = i;
        run = box;
      } else {
        run = grown;
      }
    }
    if (end > runStart) {
      add(meshLitDraws_, {&mesh, runStart, end - runStart, vistrelLightsReaching(run, lights)});
    }
  }
}

void VistrelMetal4Renderer::encodeLitDraws(gpu::RenderCommandEncoder& encoder,
                                           const gpu::Buffer& instances) const {
  const std::span<const VistrelPointLightGPU> lights(frameLights_.data(), frameLightCount_);
  VistrelDrawLightsGPU block;
  std::optional<std::uint32_t> bound;
  auto bindLights = [&](std::uint32_t mask) {
    if (bound != mask) {
      vistrelFillDrawLights(mask, lights, block);
      encoder.setFragmentBytes(&block, sizeof block, kDrawLightsSlot);
      bound = mask;
    }
  };
  encoder.setCullMode(gpu::CullMode::none);
  encoder.setRenderPipelineState(*terrainHDRPSO_);
  encoder.setVertexBuffer(terrainVB_.get(), 0, kVertexBufferSlot);
  for (const LitDraw& draw : terrainLitDraws_) {
    bindLights(draw.lights);
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, draw.count, gpu::IndexType::uint32,
                                  *terrainIB_, std::uint64_t{draw.first} * 4);
  }
  encoder.setRenderPipelineState(*meshInstancedHDRPSO_);
  encoder.setVertexBuffer(&instances, 0, kInstanceSlot);
  const VistrelLoadedMesh* mesh = nullptr;
  for (const LitDraw& draw : meshLitDraws_) {
    if (draw.mesh != mesh) {
      mesh = draw.mesh;
      encoder.setVertexBuffer(mesh->vertexBuffer.get(), 0, kVertexBufferSlot);
    }
    bindLights(draw.lights);
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, static_cast<std::uint32_t>(mesh->indexCount),
                                  gpu::IndexType::uint32, *mesh->indexBuffer, 0, draw.count, 0, draw.first);
  }
}

// The caller must already have set the pipeline and bound the uniforms and the instance buffer;
// only the mesh's vertex buffer changes from item to item. The instance buffer stays bound at
// offset 0, and firstInstance selects the item's part of it.
void VistrelMetal4Renderer::encodeDrawItems(gpu::RenderCommandEncoder& encoder) const {
  for (const VistrelDrawItem& item : drawItems_) {
    encoder.setVertexBuffer(item.mesh->vertexBuffer.get(), 0, kVertexBufferSlot);
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle,
                                  static_cast<std::uint32_t>(item.mesh->indexCount), gpu::IndexType::uint32,
                                  *item.mesh->indexBuffer, 0, item.instanceCount, 0, item.firstInstance);
  }
}

void VistrelMetal4Renderer::encodeTerrainAndMeshes(gpu::RenderCommandEncoder& encoder,
                                                   const gpu::RenderPipelineState& terrain,
                                                   const gpu::RenderPipelineState& meshes,
                                                   const gpu::Buffer& instances) const {
  encoder.setCullMode(gpu::CullMode::none);
  encoder.setRenderPipelineState(terrain);
  encoder.setVertexBuffer(terrainVB_.get(), 0, kVertexBufferSlot);
  encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, terrainIndexCount_, gpu::IndexType::uint32,
                                *terrainIB_, 0);
  encoder.setRenderPipelineState(meshes);
  encoder.setVertexBuffer(&instances, 0, kInstanceSlot);
  encodeDrawItems(encoder);
}

void VistrelMetal4Renderer::encodeShadowPass(gpu::CommandBuffer& commandBuffer,
                                             const VistrelGlobalUniforms& uniforms,
                                             const gpu::Buffer& instances, gpu::PassTimer* timer) {
  gpu::RenderPassDescriptor pass;
  pass.depthAttachment = {shadowDepthTexture_.get(), 0,  0, gpu::LoadAction::clear,
                          gpu::StoreAction::store,   1.0};
  pass.timer = timer;
  auto encoder = commandBuffer.makeRenderCommandEncoder(pass);
  if (!encoder) {
    return;
  }
  encoder->setRenderPipelineState(*shadowPSO_);
  encoder->setDepthStencilState(*depthReadWriteState_);
  encoder->setCullMode(gpu::CullMode::none);
  encoder->setDepthBias(0.0025f, 1.8f, 0.02f);
  encoder->setVertexBytes(&uniforms, sizeof uniforms, kUniformSlot);
  encoder->setVertexBuffer(&instances, 0, kInstanceSlot);
  // The terrain and the water cast no shadow.
  encodeDrawItems(*encoder);
  encoder->endEncoding();
}

// The depth of the terrain and the meshes, so that the scene pass shades only the fragment each
// pixel shows. Both passes run the same vertex stages on the same triangles (the scene pass only
// splits them into more draws), so their depths are equal and the picture is the one drawing in
// order with depth writes gives.
void VistrelMetal4Renderer::encodeSceneDepthPass(gpu::CommandBuffer& commandBuffer,
                                                 const VistrelGlobalUniforms& uniforms,
                                                 const gpu::Buffer& instances,
                                                 const VistrelFrameTargets& targets, gpu::PassTimer* timer) {
  gpu::RenderPassDescriptor pass;
  pass.depthAttachment = {targets.sceneDepthTex.get(), 0,  0, gpu::LoadAction::clear,
                          gpu::StoreAction::store,     1.0};
  pass.timer = timer;
  auto encoder = commandBuffer.makeRenderCommandEncoder(pass);
  if (!encoder) {
    return;
  }
  encoder->setVertexBytes(&uniforms, sizeof uniforms, kUniformSlot);
  encoder->setDepthStencilState(*depthReadWriteState_);
  encodeTerrainAndMeshes(*encoder, *terrainDepthPSO_, *meshInstancedDepthPSO_, instances);
  encoder->endEncoding();
}

void VistrelMetal4Renderer::encodeScenePass(gpu::CommandBuffer& commandBuffer,
                                            const VistrelGlobalUniforms& uniforms,
                                            const gpu::Buffer& instances, const gpu::Buffer& lights,
                                            const VistrelFrameTargets& targets, gpu::PassTimer* timer) {
  // Every pixel is written, by the sky or by what the depth pass found there, so the colour target
  // needs no clear.
  gpu::RenderPassDescriptor pass;
  pass.colorAttachments[0] = {
      targets.hdrColorTex.get(), 0, 0, gpu::LoadAction::dontCare, gpu::StoreAction::store, kSceneClearColor};
  pass.depthAttachment = {targets.sceneDepthTex.get(), 0,  0, gpu::LoadAction::load,
                          gpu::StoreAction::store,     1.0};
  pass.timer = timer;
  auto encoder = commandBuffer.makeRenderCommandEncoder(pass);
  if (!encoder) {
    return;
  }
  const auto& bank = *vault_->pbrBank();
  encoder->setVertexBytes(&uniforms, sizeof uniforms, kUniformSlot);
  encoder->setFragmentBytes(&uniforms, sizeof uniforms, kUniformSlot);
  encoder->setFragmentBuffer(&lights, 0, kLightSlot);
  // Each texture slot carries the sampler the shader reads that texture with.
  const std::pair<const gpu::Texture*, const gpu::SamplerState*> bindings[] = {
      {shadowDepthTexture_.get(), shadowCompareSampler_.get()},
      {numberAtlasTexture_.get(), linearClampSampler_.get()},
      {bank.albedoArray().get(), anisoRepeatSampler_.get()},
      {bank.normalArray().get(), anisoRepeatSampler_.get()},
      {bank.ormArray().get(), anisoRepeatSampler_.get()},
      {bank.hdriEnvTexture().get(), linearClampSampler_.get()},
  };
  static_assert(std::size(bindings) == kEnvironmentSlot + 1);
  for (std::uint32_t slot = 0; slot < std::size(bindings); ++slot) {
    encoder->setFragmentTexture(bindings[slot].first, slot);
    encoder->setFragmentSamplerState(bindings[slot].second, slot);
  }

  // Only fragments at the depth the depth pass left are lit.
  encoder->setDepthStencilState(*depthReadOnlyState_);
  encodeLitDraws(*encoder, instances);

  // The sky goes behind everything: pinned to the far depth, it covers only pixels nothing was
  // drawn on, which is what painting it first and drawing the scene over it shows.
  const auto width = static_cast<double>(targets.cachedTargetWidth);
  const auto height = static_cast<double>(targets.cachedTargetHeight);
  encoder->setViewport({0.0, 0.0, width, height, 1.0, 1.0});
  encoder->setRenderPipelineState(*skyHDRPSO_);
  encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
  encoder->setViewport({0.0, 0.0, width, height, 0.0, 1.0});

  if (world_->showWaterPlane()) {
    encoder->setRenderPipelineState(*waterHDRPSO_);
    encoder->setVertexBuffer(waterVB_.get(), 0, kVertexBufferSlot);
    encoder->drawIndexedPrimitives(gpu::PrimitiveType::triangle, 6, gpu::IndexType::uint32, *waterIB_, 0);
  }
  encoder->endEncoding();
}

void VistrelMetal4Renderer::encodePostPass(gpu::CommandBuffer& commandBuffer, const gpu::Texture& target,
                                           const gpu::RenderPipelineState& pipeline,
                                           const VistrelGlobalUniforms& uniforms,
                                           std::initializer_list<const gpu::Texture*> textures,
                                           gpu::PassTimer* timer) {
  gpu::RenderPassDescriptor pass;
  pass.timer = timer;
  pass.colorAttachments[0] = {&target, 0, 0, gpu::LoadAction::dontCare, gpu::StoreAction::store, {}};
  auto encoder = commandBuffer.makeRenderCommandEncoder(pass);
  if (!encoder) {
    return;
  }
  encoder->setRenderPipelineState(pipeline);
  encoder->setFragmentBytes(&uniforms, sizeof uniforms, kUniformSlot);
  std::uint32_t slot = 0;
  for (const gpu::Texture* texture : textures) {
    encoder->setFragmentTexture(texture, slot);
    encoder->setFragmentSamplerState(linearClampSampler_.get(), slot);
    ++slot;
  }
  encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
  encoder->endEncoding();
}

// The pass has no draw calls; beginning and ending it is enough for the clear to take effect.
void VistrelMetal4Renderer::encodeClear(gpu::CommandBuffer& commandBuffer,
                                        const gpu::Texture& finalColorTexture) {
  gpu::RenderPassDescriptor pass;
  pass.colorAttachments[0] = {&finalColorTexture,   0, 0, gpu::LoadAction::clear, gpu::StoreAction::store,
                              kUnrenderedFrameColor};
  if (auto encoder = commandBuffer.makeRenderCommandEncoder(pass)) {
    encoder->endEncoding();
  }
}

// ---------------------------------------------------------------------------------------------
// Offscreen frames

VistrelOffscreenFrame VistrelMetal4Renderer::renderOffscreenRetinaFrame(std::int64_t width,
                                                                        std::int64_t height) {
  ensureHDRTargets(offscreenTargets_, width, height);
  gpu::TextureDescriptor desc;
  desc.format = gpu::PixelFormat::bgra8Unorm;
  desc.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
  desc.storageMode = gpu::StorageMode::shared;
  if (width < 1 || height < 1 || width > std::numeric_limits<std::uint32_t>::max() ||
      height > std::numeric_limits<std::uint32_t>::max()) {
    return {};
  }
  desc.width = static_cast<std::uint32_t>(width);
  desc.height = static_cast<std::uint32_t>(height);
  const auto output = device_->makeTexture(desc);
  if (!output) {
    return {};
  }
  auto commandBuffer = commandQueue_->makeCommandBuffer();
  if (!commandBuffer) {
    return {};
  }

  const std::size_t ring = takeRing();
  const double t0 = clock_->monotonicSeconds();
  encodeMultiPassCinemaFrame(*commandBuffer, *output, width, height, ring, offscreenTargets_);
  commandBuffer->commit();
  commandBuffer->waitUntilCompleted();
  const double t1 = clock_->monotonicSeconds();
  VistrelOffscreenFrame frame;
  frame.gpuMs = (t1 - t0) * 1000.0;

  // The fourth byte is not alpha: the image is opaque so that drawing over it composites cleanly.
  if (auto image = readOpaqueBitmap(*output)) frame.image = std::move(*image);
  return frame;
}
