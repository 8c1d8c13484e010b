#pragma once

// A vault under test works in a scratch folder of its own: its resources, working folder and
// asset-pack folder all lie inside it and its fallback folder never exists, so the archive a test
// vault writes reaches neither the build's resources nor the user's folders.

#include <filesystem>
#include <system_error>

#include "engine/vault/VistrelMeshVault.h"

namespace test_support {

struct ScratchVault {
  VistrelVaultSpec spec;
  VistrelVaultFolders folders;

  // The vault's own folder under the scratch resources, where its loose meshes and archive go.
  std::filesystem::path folder() const { return *folders.resourcesRoot / spec.vaultSubfolderName; }
};

// `spec` with every folder it reads or writes inside `root`.
inline ScratchVault scratchVault(const std::filesystem::path& root, VistrelVaultSpec spec) {
  ScratchVault vault;
  vault.folders.resourcesRoot = root / "resources";
  vault.folders.workingFolder = root / "work";
  vault.folders.absoluteAssetPackFolder = root / "pack";
  spec.fallbackAbsoluteVaultPath = (root / "fallback" / spec.vaultSubfolderName).string();
  vault.spec = std::move(spec);
  return vault;
}

// The build's resources folder beside the application, <build>/src/app/resources, where the vault
// builder writes the generated meshes; the test executable is <build>/tests/<module>/<executable>.
inline std::filesystem::path buildResourcesFolder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return self.parent_path().parent_path().parent_path() / "src" / "app" / "resources";
}

// The generated folder of `spec`'s vault in the build's resources.
inline std::filesystem::path generatedVaultFolder(const VistrelVaultSpec& spec) {
  return buildResourcesFolder() / spec.vaultSubfolderName;
}

// Copies the generated meshes of the vault into its scratch folder; false when the build has not
// generated them.
inline bool copyGeneratedVault(const ScratchVault& vault) {
  const auto generated = generatedVaultFolder(vault.spec);
  if (!std::filesystem::is_directory(generated)) return false;
  std::filesystem::create_directories(vault.folder().parent_path());
  std::filesystem::copy(generated, vault.folder(), std::filesystem::copy_options::recursive);
  return true;
}

}  // namespace test_support
