#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "assetio/archive/KezVHPakStreamReceiptV1085.h"
#include "engine/core/VistrelVaultSpec.h"
#include "engine/vault/VistrelLoadedMesh.h"
#include "engine/vault/VistrelPBRAndIBLBank.h"
#include "platform/gpu/Gpu.h"

// Where the vault looks besides the vault spec's own fallback folder.
struct VistrelVaultFolders {
  // The program's resources (the vault folder and "HearthstockPack" sit under it); absent when the
  // program has none.
  std::optional<std::filesystem::path> resourcesRoot;
  // The process's working folder, whose "Resources/<vault folder>" is searched too.
  std::filesystem::path workingFolder;
  // The shared asset pack's absolute folder (perimeter scenery, sky panorama).
  std::filesystem::path absoluteAssetPackFolder;

  // The program's resources root, the current working folder and the settings' asset-pack folder.
  static VistrelVaultFolders standard();
};

// The engine's store of GPU-resident meshes by stem, and the PBR and IBL texture bank. All work
// happens in the constructor, on the device's owning thread, which it blocks until the GPU has
// finished; afterwards nothing changes, so the renderer reads `meshes()` and `pbrBank()` without
// locks. The vault never fails: a vault without meshes or bank is a valid result.
//
// Meshes come from the vault folder's archive, or from loose "<stem>.vhmesh" files for stems the
// archive cannot supply. When every stem has a loose file and every one of them decodes, the
// archive is first rewritten from them; a loose file that cannot be read, or is not whole
// (findVHMSDamage), leaves the archive as it is, so a damaged file never replaces a good archived
// entry.
class VistrelMeshVault {
 public:
  VistrelMeshVault(std::shared_ptr<platform::gpu::Device> device, VistrelVaultSpec spec);
  VistrelMeshVault(std::shared_ptr<platform::gpu::Device> device, VistrelVaultSpec spec,
                   const VistrelVaultFolders& folders);

  const std::shared_ptr<platform::gpu::Device>& device() const { return device_; }
  const VistrelVaultSpec& spec() const { return spec_; }
  const std::filesystem::path& vaultDirectory() const { return vaultDirectory_; }
  const std::map<std::string, std::shared_ptr<const VistrelLoadedMesh>>& meshes() const { return meshes_; }
  // The receipt of the archive rewrite this construction did; absent when none happened or it failed.
  const std::optional<KezVHPakStreamReceiptV1085>& vhpakStreamReceipt() const { return vhpakStreamReceipt_; }
  // Stems decoded from the archive.
  std::int64_t vhpakExtractedCount() const { return vhpakExtractedCount_; }
  const std::shared_ptr<VistrelPBRAndIBLBank>& pbrBank() const { return pbrBank_; }

  // When VistrelVaultSpec names stems and none of them loaded: which vault folder was tried and why nothing
  // came of it (missing, not a folder, unreadable, no readable archive and no loose files), for the
  // program to tell its user. Nothing when any stem loaded or none was asked for.
  const std::optional<std::string>& noMeshesReason() const { return noMeshesReason_; }

  // When some stems loaded: which loose meshes were damaged and kept out of the archive, and which
  // stems could not be loaded at all, in one text for the program to tell its user. Nothing when
  // every stem loaded from whole files, or when noMeshesReason() speaks instead.
  const std::optional<std::string>& loadNotice() const { return loadNotice_; }

  // The mesh loaded for a stem, or nothing.
  std::shared_ptr<const VistrelLoadedMesh> mesh(const std::string& named) const;

  // The first existing of: the vault folder under the program's resources, under "Resources/" in
  // the working folder, and the vault spec's fallback folder; the fallback folder when none
  // exists. The program's own folders come first so that an absolute folder elsewhere on the
  // machine never shadows the meshes the program ships with.
  static std::filesystem::path resolveVaultDirectory(const VistrelVaultSpec& spec);
  static std::filesystem::path resolveVaultDirectory(const VistrelVaultSpec& spec,
                                                     const VistrelVaultFolders& folders);

  // Decodes a VHMS file (engine/vault/VHMSFormat.h) into GPU buffers. With a command queue the
  // buffers are moved to GPU-private memory, waiting for the copy; without one, or when the move
  // cannot be made, they stay CPU-visible. Nothing when the bytes do not decode or a buffer cannot
  // be made.
  static std::shared_ptr<VistrelLoadedMesh> decodeVHMS(std::span<const std::uint8_t> data,
                                                       const std::string& stem, platform::gpu::Device& device,
                                                       platform::gpu::CommandQueue* commandQueue,
                                                       bool fromVHPak, bool groundNormalize);

 private:
  void loadMeshesAndPBR(const VistrelVaultFolders& folders);
  std::optional<std::string> explainPartialLoad(
      const std::vector<std::pair<std::string, std::string>>& damagedLoose,
      const std::vector<std::string>& missing) const;
  std::string explainNoMeshes(const std::optional<platform::Error>& createError,
                              std::size_t looseFileCount) const;

  std::shared_ptr<platform::gpu::Device> device_;
  VistrelVaultSpec spec_;
  std::filesystem::path vaultDirectory_;
  std::map<std::string, std::shared_ptr<const VistrelLoadedMesh>> meshes_;
  std::optional<KezVHPakStreamReceiptV1085> vhpakStreamReceipt_;
  std::int64_t vhpakExtractedCount_ = 0;
  std::shared_ptr<VistrelPBRAndIBLBank> pbrBank_;
  std::optional<std::string> noMeshesReason_;
  std::optional<std::string> loadNotice_;
};
