#pragma once

// The engine's renderer: draws the world's scene in four passes (sun shadow, HDR scene, bloom and
// god rays, cinematic composite) through the GPU seam, once per frame of the interactive view and
// on request into offscreen frames for tools.
//
// Threading contract: a renderer belongs to the thread that owns its GPU device (the main thread).
// It is built there, draw() and renderOffscreenRetinaFrame() are called there, and GPU completion
// is noticed there (fences checked at the start of the next frame). lastRenderFrameMs() and
// smoothedFPS() may be read from any thread and always return whole values. The world is read only
// inside draw() and renderOffscreenRetinaFrame(); draw() asks for the world step through
// onFrameStep before it reads the world, and the host runs that step after the frame (from its main
// queue), so a frame never reads the world while it is stepped.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/VistrelGlobalUniforms.h"
#include "engine/core/VistrelWorldProtocol.h"
#include "engine/render/VistrelFrameMath.h"
#include "engine/render/VistrelShaderSource.h"
#include "engine/render/VistrelTabletopGeometry.h"
#include "platform/canvas/Bitmap.h"
#include "platform/foundation/Clock.h"
#include "platform/gpu/Gpu.h"

class VistrelMeshVault;

// The anisotropy of the detail-texture sampler: 8, except on Mesa's software rasteriser, whose
// anisotropic filtering of texture arrays turns a frame of well under a second into minutes.
std::uint32_t vistrelDetailSamplerAnisotropy(std::string_view deviceRendererName);

// One frame's drawable: the bgra8Unorm render target the frame is composited into and, for a
// window, what the command buffer presents once committed (none offscreen).
struct VistrelViewDrawable {
  std::shared_ptr<platform::gpu::Texture> texture;
  std::shared_ptr<platform::gpu::Drawable> presentable;
};

// The drawing side of the interactive view, as the renderer's frame callback sees it.
class VistrelRenderView {
 public:
  virtual ~VistrelRenderView() = default;
  // Size of the drawable in pixels.
  virtual double drawableWidth() const = 0;
  virtual double drawableHeight() const = 0;
  // The drawable for this frame; none while the view has nothing to draw into.
  virtual std::optional<VistrelViewDrawable> currentDrawable() = 0;
};

// The result of an offscreen frame. `image` holds width x height pixels, rows top first, bytes B, G,
// R and X (the fourth byte carries no meaning and is set to 255, so the bitmap is a valid opaque
// one for drawing over); none when no frame could be made. `gpuMs` runs from just before encoding
// to the GPU's completion (the read-back is not included); 0 when nothing was rendered.
struct VistrelOffscreenFrame {
  std::optional<platform::canvas::Bitmap> image;
  double gpuMs = 0.0;
};

// The HDR colour, scene depth and half-size bloom targets of one frame size.
struct VistrelFrameTargets {
  std::shared_ptr<platform::gpu::Texture> hdrColorTex;
  std::shared_ptr<platform::gpu::Texture> sceneDepthTex;
  std::shared_ptr<platform::gpu::Texture> bloomGodRayTex;
  std::int64_t cachedTargetWidth = 0;
  std::int64_t cachedTargetHeight = 0;

  bool complete() const { return hdrColorTex && sceneDepthTex && bloomGodRayTex; }
};

// The GPU time of each pass of one frame, in milliseconds, as the device's timer queries measure it.
struct VistrelPassTimes {
  double shadow = 0.0;
  // The HDR scene's depth, laid down first so that each pixel is lit once.
  double sceneDepth = 0.0;
  double scene = 0.0;
  double bloomGodRays = 0.0;
  double composite = 0.0;
};

// What set-up may be given besides the device, world and vault. Tests hand in other shader texts and
// a manual clock; the application keeps the defaults.
struct VistrelRendererSetup {
  std::string_view shaderSource = vistrelShaderSource();
  // The monotonic clock frame intervals and frame times are measured on; must outlive the renderer.
  const platform::Clock* clock = &platform::systemClock();
};

class VistrelMetal4Renderer final : public std::enable_shared_from_this<VistrelMetal4Renderer> {
 public:
  // A ready renderer, or none when anything of the set-up cannot be made (no device, a shader that
  // does not compile, a missing entry point, a pipeline, state, texture or buffer the device
  // refuses). Reads the world only for its palette, to colour the terrain; does not read the vault.
  // Prints nothing on failure.
  static std::shared_ptr<VistrelMetal4Renderer> make(std::shared_ptr<platform::gpu::Device> device,
                                                     std::shared_ptr<VistrelWorldProtocol> world,
                                                     std::shared_ptr<const VistrelMeshVault> vault,
                                                     const VistrelRendererSetup& setup = {});

  VistrelMetal4Renderer(const VistrelMetal4Renderer&) = delete;
  VistrelMetal4Renderer& operator=(const VistrelMetal4Renderer&) = delete;

  const std::shared_ptr<platform::gpu::Device>& device() const { return device_; }
  const std::shared_ptr<platform::gpu::CommandQueue>& commandQueue() const { return commandQueue_; }
  const std::shared_ptr<const VistrelMeshVault>& vault() const { return vault_; }
  const std::shared_ptr<VistrelWorldProtocol>& world() const { return world_; }

  // Called by every draw() before anything else with the frame interval limited to 0.001-0.05 s,
  // also for frames that are then skipped. The session host sets it to post the world step to its
  // main queue. Not called for offscreen frames.
  std::function<void(float dt)> onFrameStep;

  // Milliseconds from just before the last live frame's encoding until its completion was noticed;
  // 0 before the first.
  double lastRenderFrameMs() const { return lastRenderFrameMs_.load(std::memory_order_relaxed); }
  // Frame rate smoothed over completed live frames; starts at 120.
  double smoothedFPS() const { return smoothedFPS_.load(std::memory_order_relaxed); }

  // The view's frame callback: measures the interval, asks for the world step, waits for one of
  // three frame slots, sizes the live targets to the drawable (at least 64 x 64), encodes the frame
  // into the view's drawable, presents and commits it.
  void draw(VistrelRenderView& view);
  // The targets follow the drawable in draw(), so a size change needs nothing here.
  void drawableSizeWillChange(double /*width*/, double /*height*/) {}

  // Renders one frame of the world's current state into a width x height image and waits for it.
  // Does not step the world or touch the frame-time readings.
  VistrelOffscreenFrame renderOffscreenRetinaFrame(std::int64_t width, std::int64_t height);

  // --- diagnostics ---
  // Times the passes of the frames encoded from now on, or stops timing them; for benchmarks. False
  // when the device has no timer queries (timing then stays off).
  bool setPassTimingEnabled(bool enabled);
  // The pass times of the last encoded frame once all its passes have finished on the GPU; none
  // while timing is off, before then, or when that frame encoded no passes.
  std::optional<VistrelPassTimes> lastPassTimes() const;
  std::int64_t frameRingIndex() const { return static_cast<std::int64_t>(frameRingIndex_); }
  const VistrelFrameTargets& liveTargets() const { return liveTargets_; }
  const VistrelFrameTargets& offscreenTargets() const { return offscreenTargets_; }
  // The sun's shadow map as the last frame left it.
  const std::shared_ptr<platform::gpu::Texture>& shadowDepthTexture() const { return shadowDepthTexture_; }
  // Live frames committed whose completion has not been noticed yet.
  std::size_t framesInFlight() const;
  // Whether a committed live frame that reads this instance ring slot is not known to have
  // finished. A frame never writes a slot while this holds for it.
  bool isRingInUse(std::size_t ring) const;
  // The draws of the last encoded frame.
  const std::vector<VistrelDrawItem>& lastDrawItems() const { return drawItems_; }

 private:
  // A scene-pass draw: a run of the terrain's indices, or a run of one draw item's instances.
  struct LitDraw {
    const VistrelLoadedMesh* mesh = nullptr;  // null for the terrain
    std::uint32_t first = 0;                  // first index, or first instance
    std::uint32_t count = 0;                  // index count, or instance count
    std::uint32_t lights = 0;                 // bit i: point light i can reach it
  };

  struct InFlightFrame {
    std::size_t ring = 0;
    std::unique_ptr<platform::gpu::CommandBuffer> commandBuffer;
  };

  VistrelMetal4Renderer(std::shared_ptr<platform::gpu::Device> device,
                        std::shared_ptr<VistrelWorldProtocol> world,
                        std::shared_ptr<const VistrelMeshVault> vault, const platform::Clock& clock);

  bool setUp(std::string_view shaderSource);
  bool makePipelines();
  bool makeGeometry();

  void ensureHDRTargets(VistrelFrameTargets& targets, std::int64_t width, std::int64_t height);
  void encodeMultiPassCinemaFrame(platform::gpu::CommandBuffer& commandBuffer,
                                  const platform::gpu::Texture& finalColorTexture, std::int64_t width,
                                  std::int64_t height, std::size_t ring, const VistrelFrameTargets& targets);
  void encodeShadowPass(platform::gpu::CommandBuffer& commandBuffer, const VistrelGlobalUniforms& uniforms,
                        const platform::gpu::Buffer& instances, platform::gpu::PassTimer* timer);
  void encodeSceneDepthPass(platform::gpu::CommandBuffer& commandBuffer,
                            const VistrelGlobalUniforms& uniforms, const platform::gpu::Buffer& instances,
                            const VistrelFrameTargets& targets, platform::gpu::PassTimer* timer);
  void encodeScenePass(platform::gpu::CommandBuffer& commandBuffer, const VistrelGlobalUniforms& uniforms,
                       const platform::gpu::Buffer& instances, const platform::gpu::Buffer& lights,
                       const VistrelFrameTargets& targets, platform::gpu::PassTimer* timer);
  void encodePostPass(platform::gpu::CommandBuffer& commandBuffer, const platform::gpu::Texture& target,
                      const platform::gpu::RenderPipelineState& pipeline,
                      const VistrelGlobalUniforms& uniforms,
                      std::initializer_list<const platform::gpu::Texture*> textures,
                      platform::gpu::PassTimer* timer);
  // Splits the frame's terrain and draw items into the scene pass's draws, each with the lights
  // that can reach it.
  void planLitDraws(std::span<const VistrelPointLightGPU> lights,
                    std::span<const VistrelInstanceGPU> instances);
  void encodeLitDraws(platform::gpu::RenderCommandEncoder& encoder,
                      const platform::gpu::Buffer& instances) const;
  void encodeDrawItems(platform::gpu::RenderCommandEncoder& encoder) const;
  // The terrain, then every draw item, with the given pipelines and no culling.
  void encodeTerrainAndMeshes(platform::gpu::RenderCommandEncoder& encoder,
                              const platform::gpu::RenderPipelineState& terrain,
                              const platform::gpu::RenderPipelineState& meshes,
                              const platform::gpu::Buffer& instances) const;
  // Clears a final image that no pass will render, so that a frame never shows stale memory.
  void encodeClear(platform::gpu::CommandBuffer& commandBuffer,
                   const platform::gpu::Texture& finalColorTexture);

  // The next instance ring slot, once no frame on the GPU still reads it.
  std::size_t takeRing();
  // Notices finished frames and forgets them.
  void retireCompletedFrames();
  void waitForFrameSlot();
  void frameCompleted(double encodeStartSec);

  // Fixed after set-up.
  std::shared_ptr<platform::gpu::Device> device_;
  std::shared_ptr<platform::gpu::CommandQueue> commandQueue_;
  std::shared_ptr<const VistrelMeshVault> vault_;
  std::shared_ptr<VistrelWorldProtocol> world_;
  const platform::Clock* clock_;
  std::shared_ptr<platform::gpu::Library> library_;
  std::shared_ptr<platform::gpu::RenderPipelineState> shadowPSO_;
  std::shared_ptr<platform::gpu::RenderPipelineState> skyHDRPSO_;
  std::shared_ptr<platform::gpu::RenderPipelineState> terrainHDRPSO_;
  std::shared_ptr<platform::gpu::RenderPipelineState> meshInstancedHDRPSO_;
  std::shared_ptr<platform::gpu::RenderPipelineState> waterHDRPSO_;
  std::shared_ptr<platform::gpu::RenderPipelineState> bloomAndGodRayPSO_;
  std::shared_ptr<platform::gpu::RenderPipelineState> cinemaCompositePSO_;
  // Depth only, with the terrain's and the instanced meshes' vertex stages.
  std::shared_ptr<platform::gpu::RenderPipelineState> terrainDepthPSO_;
  std::shared_ptr<platform::gpu::RenderPipelineState> meshInstancedDepthPSO_;
  std::shared_ptr<platform::gpu::DepthStencilState> depthReadWriteState_;
  std::shared_ptr<platform::gpu::DepthStencilState> depthReadOnlyState_;
  std::shared_ptr<platform::gpu::DepthStencilState> depthDisabledState_;
  std::shared_ptr<platform::gpu::SamplerState> anisoRepeatSampler_;
  std::shared_ptr<platform::gpu::SamplerState> linearClampSampler_;
  std::shared_ptr<platform::gpu::SamplerState> shadowCompareSampler_;
  std::shared_ptr<platform::gpu::Texture> shadowDepthTexture_;
  std::shared_ptr<platform::gpu::Texture> numberAtlasTexture_;
  std::shared_ptr<platform::gpu::Buffer> terrainVB_;
  std::shared_ptr<platform::gpu::Buffer> terrainIB_;
  std::uint32_t terrainIndexCount_ = 0;
  std::vector<VistrelTerrainBlock> terrainBlocks_;
  std::shared_ptr<platform::gpu::Buffer> waterVB_;
  std::shared_ptr<platform::gpu::Buffer> waterIB_;
  // One instance buffer and one light buffer per frame slot, so that a frame never rewrites what an
  // earlier frame still on the GPU reads.
  std::array<std::shared_ptr<platform::gpu::Buffer>, kVistrelFramesInFlight> instanceRingBuffers_;
  std::array<std::shared_ptr<platform::gpu::Buffer>, kVistrelFramesInFlight> pointLightBuffers_;

  // Changed per frame. Offscreen frames have targets of their own, so that alternating live and
  // offscreen sizes does not remake either set every frame.
  VistrelFrameTargets liveTargets_;
  VistrelFrameTargets offscreenTargets_;
  VistrelGlobalUniformsBuilder uniformsBuilder_;
  std::size_t frameRingIndex_ = 0;
  std::deque<InFlightFrame> inFlight_;
  std::vector<VistrelDrawItem> drawItems_;
  std::vector<LitDraw> terrainLitDraws_;
  std::vector<LitDraw> meshLitDraws_;
  std::array<VistrelPointLightGPU, VistrelSceneBuilder::kMaxPointLights> frameLights_{};
  std::size_t frameLightCount_ = 0;
  // Pass timers per ring slot (shadow, scene depth, scene, bloom and god rays, composite) while
  // timing is on, and the slot of the last frame encoded with them.
  using PassTimers = std::array<std::shared_ptr<platform::gpu::PassTimer>, 5>;
  std::array<PassTimers, kVistrelFramesInFlight> passTimers_;
  bool passTimingEnabled_ = false;
  std::optional<std::size_t> lastTimedRing_;
  double lastFrameTimestamp_ = 0.0;
  std::atomic<double> lastRenderFrameMs_{0.0};
  std::atomic<double> smoothedFPS_{kVistrelInitialSmoothedFPS};
};
