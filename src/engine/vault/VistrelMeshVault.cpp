#include "engine/vault/VistrelMeshVault.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include "assetio/archive/KezVHPakBinaryArchiveStreamerV1085.h"
#include "engine/vault/VHMSFormat.h"
#include "engine/vault/VistrelVaultSettings.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/StandardFolders.h"

namespace gpu = platform::gpu;

namespace {

// Through the error_code overload a path that cannot be examined counts as absent instead of
// throwing.
bool pathExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

std::string meshFilename(const std::string& stem) { return stem + ".vhmesh"; }

std::optional<std::vector<std::uint8_t>> readLooseMesh(const std::filesystem::path& path) {
  auto bytes = platform::readFile(path, VistrelVaultSettings::kMaxLooseMeshBytes);
  if (!bytes) {
    return std::nullopt;
  }
  return std::move(bytes).value();
}

// Moves both buffers to GPU-private memory with one blit, waiting for it; nothing when any step
// cannot be made.
std::optional<std::pair<std::shared_ptr<gpu::Buffer>, std::shared_ptr<gpu::Buffer>>> moveToPrivate(
    gpu::Device& device, gpu::CommandQueue& queue, const gpu::Buffer& vertices, const gpu::Buffer& indices) {
  auto privateVertices = device.makeBuffer(vertices.length(), gpu::StorageMode::gpuPrivate);
  auto privateIndices = device.makeBuffer(indices.length(), gpu::StorageMode::gpuPrivate);
  if (!privateVertices || !privateIndices) {
    return std::nullopt;
  }
  auto commands = queue.makeCommandBuffer();
  if (!commands) {
    return std::nullopt;
  }
  auto blit = commands->makeBlitCommandEncoder();
  if (!blit) {
    return std::nullopt;
  }
  // If the first copy fails the second is skipped, yet the encoder is still ended and the commands
  // committed before the failure is returned.
  const bool copied = blit->copyBuffer(vertices, 0, *privateVertices, 0, vertices.length()) &&
                      blit->copyBuffer(indices, 0, *privateIndices, 0, indices.length());
  blit->endEncoding();
  commands->commit();
  // The caller replaces its shared buffers as soon as this returns, so the copy out of them has to
  // be finished by then.
  commands->waitUntilCompleted();
  if (!copied) {
    return std::nullopt;
  }
  return std::pair{std::move(privateVertices), std::move(privateIndices)};
}

}  // namespace

VistrelVaultFolders VistrelVaultFolders::standard() {
  VistrelVaultFolders folders;
  folders.resourcesRoot = platform::resourcesRoot();
  std::error_code error;
  // On failure this yields an empty path, which resolveVaultDirectory leaves out of its
  // candidates.
  folders.workingFolder = std::filesystem::current_path(error);
  folders.absoluteAssetPackFolder = std::filesystem::path(VistrelVaultSettings::kAbsoluteAssetPackFolder);
  return folders;
}

VistrelMeshVault::VistrelMeshVault(std::shared_ptr<gpu::Device> device, VistrelVaultSpec spec)
    : VistrelMeshVault(std::move(device), std::move(spec), VistrelVaultFolders::standard()) {}

VistrelMeshVault::VistrelMeshVault(std::shared_ptr<gpu::Device> device, VistrelVaultSpec spec,
                                   const VistrelVaultFolders& folders)
    : device_(std::move(device)), spec_(std::move(spec)) {
  // Must come first: loading reads and writes under vaultDirectory_.
  vaultDirectory_ = resolveVaultDirectory(spec_, folders);
  loadMeshesAndPBR(folders);
}

std::shared_ptr<const VistrelLoadedMesh> VistrelMeshVault::mesh(const std::string& named) const {
  // Null covers both a name that was never requested and one whose loading failed.
  const auto found = meshes_.find(named);
  return found == meshes_.end() ? nullptr : found->second;
}

std::filesystem::path VistrelMeshVault::resolveVaultDirectory(const VistrelVaultSpec& spec) {
  return resolveVaultDirectory(spec, VistrelVaultFolders::standard());
}

std::filesystem::path VistrelMeshVault::resolveVaultDirectory(const VistrelVaultSpec& spec,
                                                              const VistrelVaultFolders& folders) {
  std::vector<std::filesystem::path> candidates;
  if (folders.resourcesRoot) {
    candidates.push_back(*folders.resourcesRoot / spec.vaultSubfolderName);
  }
  if (!folders.workingFolder.empty()) {
    candidates.push_back(folders.workingFolder / "Resources" / spec.vaultSubfolderName);
  }
  const std::filesystem::path fallback(spec.fallbackAbsoluteVaultPath);
  candidates.push_back(fallback);
  // The first existing candidate wins, so resources come before the working folder and that before
  // the fallback. The fallback is returned even if it does not exist; loadMeshesAndPBR then tries
  // to create it.
  for (const auto& candidate : candidates) {
    if (!candidate.empty() && pathExists(candidate)) {
      return candidate;
    }
  }
  return fallback;
}

std::shared_ptr<VistrelLoadedMesh> VistrelMeshVault::decodeVHMS(std::span<const std::uint8_t> data,
                                                                const std::string& stem, gpu::Device& device,
                                                                gpu::CommandQueue* commandQueue,
                                                                bool fromVHPak, bool groundNormalize) {
  auto geometry = decodeVHMSGeometry(data, groundNormalize);
  if (!geometry) {
    return nullptr;
  }
  const auto* vertexBytes = reinterpret_cast<const std::uint8_t*>(geometry->vertices.data());
  const auto* indexBytes = reinterpret_cast<const std::uint8_t*>(geometry->indices.data());
  auto vertices = device.makeBuffer(
      std::span(vertexBytes, geometry->vertices.size() * sizeof(VistrelGPUVertex)), gpu::StorageMode::shared);
  auto indices = device.makeBuffer(std::span(indexBytes, geometry->indices.size() * sizeof(std::uint32_t)),
                                   gpu::StorageMode::shared);
  if (!vertices || !indices) {
    return nullptr;
  }
  // Moving to private memory is optional: without a queue, or when the move fails, the mesh keeps
  // its shared buffers and is still returned.
  if (commandQueue != nullptr) {
    if (auto moved = moveToPrivate(device, *commandQueue, *vertices, *indices)) {
      vertices = std::move(moved->first);
      indices = std::move(moved->second);
    }
  }
  return std::make_shared<VistrelLoadedMesh>(
      stem, geometry->version, geometry->meshletCount, geometry->vertexCount,
      static_cast<std::int64_t>(geometry->indices.size()), std::move(vertices), std::move(indices),
      geometry->minBounds, geometry->maxBounds, fromVHPak, !groundNormalize);
}

void VistrelMeshVault::loadMeshesAndPBR(const VistrelVaultFolders& folders) {
  if (!device_) {
    return;
  }
  auto queue = device_->makeCommandQueue();
  if (queue) {
    pbrBank_ = VistrelPBRAndIBLBank::make(device_, *queue, vaultDirectory_, folders.absoluteAssetPackFolder);
  }
  // An existing folder, or one that cannot be made, is not an error here: loading then finds what
  // it finds. Why the folder could not be made is kept in case nothing loads.
  std::optional<platform::Error> createError;
  if (auto created = platform::createDirectories(vaultDirectory_); !created) createError = created.error();
  const auto archive = vaultDirectory_ / spec_.pakFilename;

  std::vector<std::filesystem::path> looseFiles;
  for (const auto& stem : spec_.bespokeStems) {
    const auto path = vaultDirectory_ / meshFilename(stem);
    if (pathExists(path)) {
      looseFiles.push_back(path);
    }
  }
  // The archive is rewritten only from a complete set of loose files that are all whole: a file
  // cut short, unreadable or damaged in a way the decoder copes with would otherwise replace the
  // good entry the old archive held. Whole means the same as for a mesh the archive gives out: it
  // decodes with nothing dropped.
  std::vector<std::pair<std::string, std::string>> damagedLoose;  // stem, what is wrong
  if (looseFiles.size() == spec_.bespokeStems.size()) {
    for (std::size_t k = 0; k < looseFiles.size(); ++k) {
      const auto bytes = readLooseMesh(looseFiles[k]);
      auto damage = bytes ? findVHMSDamage(*bytes) : std::optional<std::string>("it cannot be read");
      if (damage) damagedLoose.emplace_back(spec_.bespokeStems[k], std::move(*damage));
    }
    if (damagedLoose.empty()) {
      const VHPakLoadDevice loadDevice;
      auto receipt = KezVHPakBinaryArchiveStreamerV1085::packFilesToVHPak(looseFiles, archive, &loadDevice);
      if (receipt) {
        vhpakStreamReceipt_ = std::move(receipt).value();
      }
    }
  }

  for (const auto& stem : spec_.bespokeStems) {
    const bool groundNormalize = spec_.centeredOriginStems.count(stem) == 0;
    if (auto bytes = KezVHPakBinaryArchiveStreamerV1085::extractEntryData(meshFilename(stem), archive)) {
      if (auto mesh = decodeVHMS(*bytes, stem, *device_, queue.get(), true, groundNormalize)) {
        meshes_[stem] = std::move(mesh);
        ++vhpakExtractedCount_;
        continue;
      }
    }
    if (auto bytes = readLooseMesh(vaultDirectory_ / meshFilename(stem))) {
      if (auto mesh = decodeVHMS(*bytes, stem, *device_, queue.get(), false, groundNormalize)) {
        meshes_[stem] = std::move(mesh);
      }
    }
  }

  std::vector<std::string> missing;
  for (const auto& stem : spec_.bespokeStems) {
    if (meshes_.count(stem) == 0) missing.push_back(stem);
  }
  if (!spec_.bespokeStems.empty() && missing.size() == spec_.bespokeStems.size()) {
    noMeshesReason_ = explainNoMeshes(createError, looseFiles.size());
  } else {
    loadNotice_ = explainPartialLoad(damagedLoose, missing);
  }

  if (spec_.includeHearthstockPerimeterTrees) {
    std::vector<std::filesystem::path> packFolders;
    if (folders.resourcesRoot) {
      packFolders.push_back(*folders.resourcesRoot / VistrelVaultSettings::kAssetPackSubfolder);
    }
    packFolders.push_back(folders.absoluteAssetPackFolder);
    for (const auto& folder : packFolders) {
      if (folder.empty() || !pathExists(folder)) {
        continue;
      }
      constexpr std::array<const char*, 3> kPerimeterStems = {
          "Landmark_RealAlphaOakTree_V2", "Landmark_RealAlphaPalmTree_V2", "Hero_BeachRock_V2"};
      for (const char* stem : kPerimeterStems) {
        if (auto bytes = readLooseMesh(folder / meshFilename(stem))) {
          if (auto mesh = decodeVHMS(*bytes, stem, *device_, queue.get(), false, true)) {
            meshes_[stem] = std::move(mesh);
          }
        }
      }
      break;  // only the first existing folder is used
    }
  }
}

namespace {

std::string joinQuoted(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += k + 1 == names.size() ? " and " : ", ";
    out += "\"" + names[k] + "\"";
  }
  return out;
}

}  // namespace

std::optional<std::string> VistrelMeshVault::explainPartialLoad(
    const std::vector<std::pair<std::string, std::string>>& damagedLoose,
    const std::vector<std::string>& missing) const {
  std::vector<std::string> parts;
  for (const auto& [stem, damage] : damagedLoose) {
    const auto loaded = meshes_.find(stem);
    if (loaded == meshes_.end()) continue;  // named once, among the missing below
    std::string outcome;
    if (loaded->second->loadedFromVHPak) {
      outcome = "the archived mesh is kept";
    } else {
      outcome = "the archive has none, so what of it decodes is used";
    }
    parts.push_back("the loose mesh \"" + meshFilename(stem) + "\" is damaged (" + damage +
                    "), so the archive \"" + spec_.pakFilename + "\" was not rewritten and " + outcome);
  }
  if (!missing.empty()) {
    parts.push_back(std::string(missing.size() == 1 ? "the mesh " : "the meshes ") + joinQuoted(missing) +
                    " could not be loaded from the vault folder \"" + vaultDirectory_.string() +
                    "\": neither the archive nor a loose .vhmesh file holds one that decodes");
  }
  if (parts.empty()) return std::nullopt;
  std::string notice;
  for (const auto& part : parts) notice += (notice.empty() ? "" : "; ") + part;
  return notice;
}

std::string VistrelMeshVault::explainNoMeshes(const std::optional<platform::Error>& createError,
                                              std::size_t looseFileCount) const {
  const std::string prefix =
      "no mesh could be loaded from the vault folder \"" + vaultDirectory_.string() + "\": ";
  std::error_code error;
  const auto status = std::filesystem::status(vaultDirectory_, error);
  if (!std::filesystem::exists(status)) {
    return prefix + "it does not exist" +
           (createError ? " and could not be made (" + createError->message + ")" : "");
  }
  if (!std::filesystem::is_directory(status)) return prefix + "it is not a folder";
  // Made only to learn whether the folder can be opened; its entries are not used.
  std::filesystem::directory_iterator listing(vaultDirectory_, error);
  if (error) return prefix + "it cannot be read (" + error.message() + ")";

  const auto archive = vaultDirectory_ / spec_.pakFilename;
  std::string archiveState;
  const auto archiveStatus = std::filesystem::status(archive, error);
  if (!std::filesystem::exists(archiveStatus)) {
    archiveState = "the archive \"" + spec_.pakFilename + "\" is missing";
  } else if (auto read = platform::openRegularFileForReading(archive); !read) {
    archiveState = "the archive \"" + spec_.pakFilename + "\" cannot be read (" + read.error().message + ")";
  } else {
    ::close(read.value());
    // Opening was only a test, hence the close. It succeeded and still no stem was loaded, which
    // leaves the archive's contents as the cause.
    archiveState = "the archive \"" + spec_.pakFilename + "\" is damaged or holds none of the meshes";
  }
  const std::string looseState = looseFileCount == 0 ? "there are no loose .vhmesh files"
                                                     : "none of its " + std::to_string(looseFileCount) +
                                                           " loose .vhmesh files could be read and decoded";
  return prefix + archiveState + " and " + looseState;
}
