#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/gpu/Gpu.h"

// The renderer's material and environment textures, made without texture files: three 512 x 512
// RGBA8 2-D arrays of four procedural materials (albedo; tangent-space normal as 0.5 n + 0.5;
// occlusion, roughness and metallic), synthesised on the GPU with a full mip chain, and an
// equirectangular RGBA16F environment from the sky panorama or, failing that, a procedural sky.
//
// Slices: 0 chiselled stone, 1 carved relief, 2 polished wood grain, 3 hammered gold and brass.
class VistrelPBRAndIBLBank {
 public:
  // Nothing when a texture cannot be made, the kernel does not compile or has no pipeline, or no
  // command buffer can be had. Blocks until the GPU synthesis has finished. The panorama is looked
  // for in `vaultDir`, then in `assetPackFolder`.
  static std::shared_ptr<VistrelPBRAndIBLBank> make(const std::shared_ptr<platform::gpu::Device>& device,
                                                    platform::gpu::CommandQueue& commandQueue,
                                                    const std::filesystem::path& vaultDir,
                                                    const std::filesystem::path& assetPackFolder);
  static std::shared_ptr<VistrelPBRAndIBLBank> make(const std::shared_ptr<platform::gpu::Device>& device,
                                                    platform::gpu::CommandQueue& commandQueue,
                                                    const std::filesystem::path& vaultDir);

  const std::shared_ptr<platform::gpu::Texture>& albedoArray() const { return albedoArray_; }
  const std::shared_ptr<platform::gpu::Texture>& normalArray() const { return normalArray_; }
  const std::shared_ptr<platform::gpu::Texture>& ormArray() const { return ormArray_; }
  const std::shared_ptr<platform::gpu::Texture>& hdriEnvTexture() const { return hdriEnvTexture_; }
  // From just before the kernel was compiled until the GPU work finished.
  double synthesisLatencyMs() const { return synthesisLatencyMs_; }

  static constexpr std::uint32_t kMaterialSize = 512;
  static constexpr std::uint32_t kMaterialSlices = 4;

  // The embedded compute kernel, entry point "cs_forge_vistrel_pbr_slices".
  static std::string_view kernelSource();

 private:
  VistrelPBRAndIBLBank() = default;
  static std::shared_ptr<platform::gpu::Texture> loadOrBuildHDRI(
      platform::gpu::Device& device, const std::filesystem::path& vaultDir,
      const std::filesystem::path& assetPackFolder);

  std::shared_ptr<platform::gpu::Texture> albedoArray_;
  std::shared_ptr<platform::gpu::Texture> normalArray_;
  std::shared_ptr<platform::gpu::Texture> ormArray_;
  std::shared_ptr<platform::gpu::Texture> hdriEnvTexture_;
  double synthesisLatencyMs_ = 0;
};
