#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/herokit/KezHeroKitLoaderV1040.h"
#include "platform/foundation/SimdMath.h"
#include "platform/gpu/Gpu.h"

// The shader's uniform record, passed by value to both stages at buffer index 1 (std140).
struct HeroUniforms {
  float4x4 mvp;
  float4x4 model;
  float4 camPos;
  float4 sunDir;
};
static_assert(sizeof(HeroUniforms) == 160);
static_assert(offsetof(HeroUniforms, model) == 64 && offsetof(HeroUniforms, camPos) == 128 &&
              offsetof(HeroUniforms, sunDir) == 144);

// What a showcase proof did: the audits of the kits that loaded, in catalog order, and whether the
// proof image was rendered and written (with the reason when it was not).
struct HeroShowcaseProof {
  std::vector<KezHeroKitAuditV1040> audits;
  bool proofWritten = false;
  std::string failure;
};

// Renders the six hero kits standing on a lit studio floor into one 1600 x 900 image and writes it
// as an opaque PNG. Its own small shader program, not the engine renderer's. Lives on the thread of
// its device, like every GPU object.
class KezMetal4HeroShowcaseRendererV1040 {
 public:
  static constexpr std::uint32_t kProofWidth = 1600;
  static constexpr std::uint32_t kProofHeight = 900;

  // Nothing when the queue, the shader program, an entry point, a pipeline or the depth state
  // cannot be made.
  static std::shared_ptr<KezMetal4HeroShowcaseRendererV1040> make(
      std::shared_ptr<platform::gpu::Device> device);

  // Loads the kits (standard search folders, or the given ones), renders them and writes the PNG to
  // `to`, creating its folder. Blocks until the GPU has finished and the file is written.
  HeroShowcaseProof auditAndRenderShowcaseProof(const std::filesystem::path& to) const;
  HeroShowcaseProof auditAndRenderShowcaseProof(const std::filesystem::path& to,
                                                const AssetSearchFolders& folders) const;

  // Right-handed, column-major, clip depth 0 ... 1.
  static float4x4 makeLookAt(float3 eye, float3 target, float3 up);
  static float4x4 makePerspective(float fovDeg, float aspect, float nearZ, float farZ);
  // Translation x turn about +y x uniform scale.
  static float4x4 makeTRS(float3 pos, float rotY, float scale);

  // Writes a BGRA8 texture as an opaque PNG, creating the file's folder first; false when the
  // texture is not BGRA8, cannot be read back, or the file cannot be written.
  static bool writeBGRA8TextureToPNG(const platform::gpu::Texture& texture,
                                     const std::filesystem::path& outputURL);

  const std::shared_ptr<platform::gpu::Device>& device() const { return device_; }

 private:
  KezMetal4HeroShowcaseRendererV1040() = default;

  std::shared_ptr<platform::gpu::Device> device_;
  std::shared_ptr<platform::gpu::CommandQueue> commandQueue_;
  std::shared_ptr<platform::gpu::RenderPipelineState> pipeline_;
  std::shared_ptr<platform::gpu::RenderPipelineState> floorPipeline_;
  std::shared_ptr<platform::gpu::DepthStencilState> depthState_;
};
