/*
 * Packs files into a compressed archive, reads entries back by name and finds the default Murkfall
 * archive. Both packing routes go through writeArchive, then check what was written, time a load
 * if there is a device, and return a receipt. The check must follow the write because it reads the
 * file from disk. An entry that fails its check makes the receipt unverified; it does not turn the
 * call into an error or remove the archive.
 */
#include "assetio/archive/KezVHPakBinaryArchiveStreamerV1085.h"

#include <string>
#include <utility>

#include "assetio/archive/ArchiveSettings.h"
#include "assetio/archive/KezBlenderHeroKitCatalogV1040.h"
#include "assetio/archive/VHPakArchiveLayout.h"
#include "platform/compression/Lzfse.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Sha256.h"

namespace KezVHPakBinaryArchiveStreamerV1085 {
namespace {

// The version follows the packing route: packFilesToVHPak writes this one, also for the Murkfall
// archive, and packVerifyAndStreamHeroKits writes the next.
constexpr std::int64_t kVaultManifestVersion = 1165;
constexpr std::int64_t kHeroKitManifestVersion = 1085;
constexpr std::string_view kMurkfallArchiveFilename = "MurkfallV90_Heroes.vhpak";

// A file to pack and the name its entry gets.
struct PackSource {
  // The name extraction looks for: the path's last component in packFilesToVHPak, the catalog name
  // for hero kits.
  std::string name;
  std::filesystem::path path;
};

// The raw total counts only the files that were packed, before compression; archiveBytes is the
// size of the whole assembled file, manifest included.
struct WrittenArchive {
  KezVHPakManifestV1085 manifest;
  std::int64_t totalRawBytes = 0;
  std::int64_t archiveBytes = 0;
};

// Creates the archive's folder, compresses every readable non-empty source into one payload and
// writes magic, length, manifest and payload atomically to archiveURL.
platform::Result<WrittenArchive> writeArchive(const std::vector<PackSource>& sources,
                                              const std::filesystem::path& archiveURL, std::int64_t version) {
  using R = platform::Result<WrittenArchive>;
  // A bare file name has an empty parent path, so there is no folder to create.
  if (const auto folder = archiveURL.parent_path(); !folder.empty()) {
    GLOAM_TRY(platform::createDirectories(folder));
  }

  WrittenArchive written;
  written.manifest = KezVHPakManifestV1085{"VHAK", version, "LZFSE", {}};
  std::vector<std::uint8_t> payload;
  for (const auto& source : sources) {
    // Files over the size a reader accepts are left out like unreadable ones: they could never
    // be extracted.
    auto bytes = platform::readFile(source.path, ArchiveSettings::kMaxEntryBytes);
    // A skipped source leaves no trace in the manifest, so the entry count can be lower than the
    // number of sources.
    if (!bytes || bytes.value().empty()) continue;
    const std::vector<std::uint8_t> compressed = platform::lzfse::encode(bytes.value());
    // The offset is the payload size before this entry's bytes are added, so the entry must be
    // recorded before the insert. Compressed sizes of 120 and 80 give offsets 0 and 120 and a
    // payload of 200 bytes. The hash covers the uncompressed bytes.
    written.manifest.entries.push_back(
        KezVHPakEntryV1085{source.name, static_cast<std::int64_t>(bytes.value().size()),
                           static_cast<std::int64_t>(compressed.size()),
                           static_cast<std::int64_t>(payload.size()), platform::sha256Hex(bytes.value())});
    payload.insert(payload.end(), compressed.begin(), compressed.end());
    written.totalRawBytes += static_cast<std::int64_t>(bytes.value().size());
  }

  auto archive = GLOAM_TRY(assembleVHPakArchive(written.manifest, payload));
  GLOAM_TRY(platform::writeFileAtomically(archiveURL, archive));
  written.archiveBytes = static_cast<std::int64_t>(archive.size());
  return R::success(std::move(written));
}

std::optional<VHPakLoadMeasurement> timedLoad(const VHPakLoadDevice* device,
                                              const std::filesystem::path& archiveURL,
                                              std::int64_t archiveBytes) {
  if (device == nullptr) return std::nullopt;
  return timeVHPakLoad(*device, archiveURL, static_cast<std::uint64_t>(archiveBytes));
}

}  // namespace

platform::Result<KezVHPakStreamReceiptV1085> packFilesToVHPak(
    const std::vector<std::filesystem::path>& fileURLs, const std::filesystem::path& archiveURL,
    const VHPakLoadDevice* device) {
  using R = platform::Result<KezVHPakStreamReceiptV1085>;
  std::vector<PackSource> sources;
  sources.reserve(fileURLs.size());
  for (const auto& url : fileURLs) sources.push_back(PackSource{url.filename().string(), url});
  auto written = GLOAM_TRY(writeArchive(sources, archiveURL, kVaultManifestVersion));
  const auto& entries = written.manifest.entries;

  // Each entry is read back through the public extraction, by name, exactly as a reader would
  // find it; an entry shadowed by an earlier one of the same name therefore fails.
  bool verified = !entries.empty();
  for (const auto& entry : entries) {
    const auto bytes = extractEntryData(entry.name, archiveURL);
    // For a/x.vhmesh and b/x.vhmesh with different contents, the second lookup returns the first
    // file's bytes, and the size or hash differs.
    if (!bytes || static_cast<std::int64_t>(bytes->size()) != entry.uncompressedBytes ||
        platform::sha256Hex(*bytes) != entry.sha256Hex) {
      verified = false;
      break;
    }
  }

  const auto load = timedLoad(device, archiveURL, written.archiveBytes);
  return R::success(makeVHPakStreamReceipt(archiveURL.string(), static_cast<std::int64_t>(entries.size()),
                                           written.totalRawBytes, written.archiveBytes, verified, load));
}

// Gives nothing when the archive cannot be read or parsed, the name is not in it, or the entry
// fails extraction. Each call loads the whole archive, so reading many entries this way repeats
// that work.
std::optional<std::vector<std::uint8_t>> extractEntryData(std::string_view name,
                                                          const std::filesystem::path& archiveURL) {
  const auto archive = platform::readFile(archiveURL, ArchiveSettings::kMaxArchiveBytes);
  if (!archive) return std::nullopt;
  const auto view = readVHPakArchive(archive.value());
  if (!view) return std::nullopt;
  const KezVHPakEntryV1085* entry = findVHPakEntry(view.value().manifest, name);
  if (entry == nullptr) return std::nullopt;
  // The entry was looked up in the view's manifest, so the view has to outlive this call.
  return extractVerifiedVHPakEntry(archive.value(), view.value().payloadStart, *entry);
}

platform::Result<KezVHPakStreamReceiptV1085> packVerifyAndStreamHeroKits(
    const VHPakLoadDevice& device, const std::filesystem::path& archiveURL) {
  return packVerifyAndStreamHeroKits(device, archiveURL, AssetSearchFolders::standard());
}

platform::Result<KezVHPakStreamReceiptV1085> packVerifyAndStreamHeroKits(
    const VHPakLoadDevice& device, const std::filesystem::path& archiveURL,
    const AssetSearchFolders& folders) {
  using R = platform::Result<KezVHPakStreamReceiptV1085>;
  std::vector<PackSource> sources;
  for (const auto filename : KezBlenderHeroKitCatalogV1040::canonicalFilenames) {
    // A kit that is not found is passed over, and the others keep their catalog order. Four kits
    // found and written can still give a verified receipt with a count of four.
    if (auto path = KezBlenderHeroKitCatalogV1040::locateHeroAsset(filename, folders)) {
      sources.push_back(PackSource{std::string(filename), std::move(*path)});
    }
  }
  auto written = GLOAM_TRY(writeArchive(sources, archiveURL, kHeroKitManifestVersion));
  const std::size_t writtenCount = written.manifest.entries.size();

  // One read of the whole written file, then every decoded entry from memory.
  const auto archive = GLOAM_TRY(platform::readFile(archiveURL, ArchiveSettings::kMaxArchiveBytes));
  const auto view = GLOAM_TRY(readVHPakArchive(archive));
  const auto& decoded = view.manifest.entries;
  // An archive without entries never counts as verified, and the manifest read back must list as
  // many entries as were written.
  bool verified = decoded.size() == writtenCount && writtenCount != 0;
  for (std::size_t i = 0; verified && i < decoded.size(); ++i) {
    verified = extractVerifiedVHPakEntry(archive, view.payloadStart, decoded[i]).has_value();
  }

  const auto load = timedLoad(&device, archiveURL, written.archiveBytes);
  return R::success(makeVHPakStreamReceipt(archiveURL.string(), static_cast<std::int64_t>(writtenCount),
                                           written.totalRawBytes, written.archiveBytes, verified, load));
}

platform::Result<KezVHPakStreamReceiptV1085> packMurkfallV90HeroesArchive(
    const VHPakLoadDevice* device, const std::filesystem::path& archiveURL) {
  return packMurkfallV90HeroesArchive(device, archiveURL, AssetSearchFolders::standard());
}

platform::Result<KezVHPakStreamReceiptV1085> packMurkfallV90HeroesArchive(
    const VHPakLoadDevice* device, const std::filesystem::path& archiveURL,
    const AssetSearchFolders& folders) {
  std::vector<std::filesystem::path> found;
  for (const auto filename : murkfallV90HeroFilenames) {
    if (auto path = KezBlenderHeroKitCatalogV1040::locateHeroAsset(filename, folders)) {
      // Only the path is passed on; its last component is the hero's file name, so the entry gets
      // that same name.
      found.push_back(std::move(*path));
    }
  }
  return packFilesToVHPak(found, archiveURL, device);
}

std::optional<std::filesystem::path> resolveDefaultMurkfallVHPakURL(
    const std::optional<std::filesystem::path>& directoryOverride) {
  return resolveDefaultMurkfallVHPakURL(directoryOverride, AssetSearchFolders::standard());
}

std::optional<std::filesystem::path> resolveDefaultMurkfallVHPakURL(
    const std::optional<std::filesystem::path>& directoryOverride, const AssetSearchFolders& folders) {
  std::vector<std::filesystem::path> candidates;
  // The override is tried first but does not end the search: if the archive is not there, the
  // other folders are still tried.
  if (directoryOverride) candidates.push_back(*directoryOverride / kMurkfallArchiveFilename);
  if (folders.resourcesRoot) {
    candidates.push_back(*folders.resourcesRoot / "HearthstockPack" / kMurkfallArchiveFilename);
    candidates.push_back(*folders.resourcesRoot / "Assets3D" / kMurkfallArchiveFilename);
    candidates.push_back(*folders.resourcesRoot / kMurkfallArchiveFilename);
  }
  // Joining an empty folder would leave just the file name, which would be looked up in the
  // working directory.
  if (!folders.absoluteAssetPackFolder.empty()) {
    candidates.push_back(folders.absoluteAssetPackFolder / kMurkfallArchiveFilename);
  }
  // Only existence is tested here; whether the archive can be read shows when it is opened.
  return firstExistingPath(std::move(candidates));
}

}  // namespace KezVHPakBinaryArchiveStreamerV1085
