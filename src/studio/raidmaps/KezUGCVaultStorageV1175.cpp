#include "studio/raidmaps/KezUGCVaultStorageV1175.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <numeric>
#include <system_error>

#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/StandardFolders.h"
#include "platform/foundation/Unicode.h"

namespace {

// Used for the file name, the length check and the filter on loading. The browser store's
// mapFile() spells the same extension itself and has to change with it.
constexpr std::string_view kFileExtension = ".json";

[[noreturn]] void throwFilesError(int code, std::string message) {
  throw RaidMapVaultError(platform::makeError(std::string(platform::kFilesDomain), code, std::move(message)));
}

// The id becomes a file name inside the vault folder, so it must not be able to name anything else.
void checkFileNameID(std::string_view id) {
  // An empty id would give the name ".json", which std::filesystem regards as having no extension,
  // so loading would pass the file over.
  if (id.empty()) throwFilesError(EINVAL, "A raid-map id must not be empty.");
  // A slash would let an id such as "../x" leave the folder. The id ".." needs no test of its own,
  // since the extension turns it into the ordinary name "...json".
  if (id.find('/') != std::string_view::npos) {
    throwFilesError(EINVAL, "A raid-map id must not contain a path separator.");
  }
  // System calls take the path as a C string, which would end at the NUL and drop the rest of the
  // name along with the extension.
  if (id.find('\0') != std::string_view::npos)
    throwFilesError(EINVAL, "A raid-map id must not contain a NUL byte.");
  // Counts bytes, not characters. Where NAME_MAX is 255, an id of 250 bytes just fits (250 + 5)
  // and one of 251 is refused.
  if (id.size() + kFileExtension.size() > NAME_MAX) {
    throwFilesError(ENAMETOOLONG, "A raid-map id is too long for a file name.");
  }
}

// Uses the error-code overloads so that a folder that does not exist yet gives an empty list and
// not an exception. The order of the entries is unspecified.
std::vector<std::filesystem::path> listFolder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return {};
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return {};
    entries.push_back(it->path());
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if it were
  // finished. This test makes a listing that broke off empty rather than partial.
  if (error) return {};
  return entries;
}

// An unreadable file, malformed JSON and a wrong field all give nullopt. The id comes from the
// content and is not compared with the file's name.
std::optional<KezUGCRaidMapRecordV1175> readMapFile(const std::filesystem::path& file) {
  const auto text = platform::readTextFile(file, KezUGCVaultStorageV1175::maxMapFileBytes);
  if (!text) return std::nullopt;
  const auto json = platform::json::parse(text.value());
  if (!json) return std::nullopt;
  return KezUGCRaidMapRecordV1175::fromJson(json.value()).toOptional();
}

KezUGCPropPlacementV1175 prop(const char* id, const char* label, const char* meshKind, float x, float z,
                              float yawRad, float scale) {
  return KezUGCPropPlacementV1175(id, label, meshKind, x, 0.0f, z, yawRad, scale);
}

}  // namespace

std::filesystem::path KezUGCVaultStorageV1175::localVaultDirectory() {
  return localVaultDirectory(platform::currentEnvironment());
}

// Without an application data folder the vault goes under the temporary folder, so there is always
// a path to use.
std::filesystem::path KezUGCVaultStorageV1175::localVaultDirectory(const platform::Environment& environment) {
  const auto base = platform::applicationDataFolder(environment);
  return (base ? *base : platform::temporaryFolder(environment)) / vaultRelativePath;
}

std::filesystem::path KezUGCVaultStorageV1175::defaultDirectory() const {
  return root_ ? *root_ : localVaultDirectory();
}

std::filesystem::path KezUGCVaultStorageV1175::saveLocally(
    const KezUGCRaidMapRecordV1175& map, const std::optional<std::filesystem::path>& directory) const {
  const std::filesystem::path folder = directory ? *directory : defaultDirectory();
  // Checked before the folder is created, so a refused id leaves nothing on disk.
  checkFileNameID(map.id());

  if (auto created = platform::createDirectories(folder); !created) throw RaidMapVaultError(created.error());
  const std::filesystem::path file = folder / (map.id() + std::string(kFileExtension));

  // Sorted keys make the bytes depend only on the map's content. Saving an unchanged map again
  // gives the same file, which the browser store's byte comparison then takes as the same version.
  // Encoding is finished before the file is touched, so a map that cannot be encoded leaves an
  // earlier save of it intact.
  const auto text = platform::json::encodePrettySorted(nlohmann::json(map.toJson()));
  if (!text) {
    throw RaidMapVaultError(
        platform::makeError(std::string(kRaidMapEncodingDomain), 1,
                            "The raid map \"" + map.title +
                                "\" cannot be encoded: a prop holds a number that is not finite, or a "
                                "text is not valid UTF-8."));
  }
  if (auto written = platform::writeFileAtomically(file, *text); !written)
    throw RaidMapVaultError(written.error());
  return file;
}

std::vector<KezUGCRaidMapRecordV1175> KezUGCVaultStorageV1175::loadLocalVault(
    const std::optional<std::filesystem::path>& directory) const {
  const std::filesystem::path folder = directory ? *directory : defaultDirectory();
  std::vector<KezUGCRaidMapRecordV1175> maps;
  for (const auto& entry : listFolder(folder)) {
    // The comparison is case-sensitive: "a.JSON" is not loaded.
    if (entry.extension() != kFileExtension) continue;
    if (auto map = readMapFile(entry)) maps.push_back(std::move(*map));
  }

  // Newest first, comparing the texts as Unicode (canonically equivalent texts tie); the stable
  // sort keeps the listing's order among ties.
  std::vector<std::string> keys;
  keys.reserve(maps.size());
  for (const auto& map : maps) keys.push_back(platform::unicode::toNfc(map.createdISO));
  // Sorts indices rather than maps, so that `keys` and `maps` stay aligned while sorting. Dates of
  // January, March and February give the order 1, 2, 0.
  std::vector<std::size_t> order(maps.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });

  std::vector<KezUGCRaidMapRecordV1175> sorted;
  sorted.reserve(maps.size());
  // Each index occurs once in `order`, so no map is moved from twice.
  for (const std::size_t index : order) sorted.push_back(std::move(maps[index]));
  return sorted;
}

// The packs are built anew on each call and dated with the current time, so the same pack from two
// calls is unequal once the second has changed. Their ids must stay fixed, because the browser
// store uses them to tell whether the vault already holds a pack.
std::vector<KezUGCRaidMapRecordV1175> KezUGCVaultStorageV1175::flagshipRaidPacks(
    const platform::Clock& clock) {
  const auto now = [&] { return platform::formatIso8601Utc(clock.wallSeconds()); };
  std::vector<KezUGCRaidMapRecordV1175> packs;
  packs.reserve(3);
  packs.emplace_back(
      "flagship_6th_ave_mercy_siege", "6th Ave Mercy Hospital Siege", "VORNHOLLOW-HQ", "Midtown 6th Ave",
      "Walk-in Mercy Hospital sniper defense with fortified ConEd relay barricades and explosive barrel "
      "chokepoints.",
      std::vector{prop("b1", "East Chokepoint Barrel", "barrel", -8.5f, -56.0f, 0.4f, 1.0f),
                  prop("b2", "Mercy Doorway Barrel", "barrel", -12.0f, -63.0f, 1.1f, 1.0f),
                  prop("c1", "Substation Cover Crate", "crate", 4.2f, -44.0f, 0.25f, 1.25f),
                  prop("c2", "6th Ave Ambush Crate", "crate", -5.4f, -38.5f, -0.35f, 1.25f)},
      412, true, now());
  packs.emplace_back(
      "flagship_coned_blackout_gauntlet", "ConEd Blackout Convoy Gauntlet", "ZORVA-M6",
      "6th Ave Power Corridor",
      "High-speed 4P Warthog escort corridor with dual explosive traps around the sparking ConEd Power Core.",
      std::vector{prop("g1", "Core Flanking Barrel L", "barrel", -4.2f, -26.0f, 0.0f, 1.0f),
                  prop("g2", "Core Flanking Barrel R", "barrel", 4.2f, -26.0f, 0.5f, 1.0f),
                  prop("g3", "Substation Sandbag Crate", "crate", 6.5f, -43.5f, 0.15f, 1.35f)},
      289, true, now());
  packs.emplace_back(
      "flagship_squall_killbox", "Cat-4 Murkfall Killbox", "VORNHOLLOW-KEZ", "Times Square South",
      "Built for 3x Scrap Cat-4 Squalls \u2014 chained barrel dominoes designed to bait Screamers and Acid "
      "Spitters.",
      std::vector{prop("s1", "Domino Barrel 1", "barrel", 0.0f, -33.0f, 0.2f, 1.0f),
                  prop("s2", "Domino Barrel 2", "barrel", 2.2f, -36.5f, 0.8f, 1.0f),
                  prop("s3", "Domino Barrel 3", "barrel", -2.5f, -39.5f, 1.4f, 1.0f),
                  prop("s4", "Overwatch Crate", "crate", -6.0f, -29.0f, 0.45f, 1.2f)},
      344, true, now());
  return packs;
}

KezUGCVaultStorageV1175::RoundTripCheck KezUGCVaultStorageV1175::verifyPublishAndReloadRoundTrip(
    const std::filesystem::path& tempDirectory) {
  const KezUGCVaultStorageV1175 vault(tempDirectory);
  // Taken once and kept: a second call could carry a later date and fail the comparison below.
  const KezUGCRaidMapRecordV1175 pack = flagshipRaidPacks().front();
  std::filesystem::path file;
  try {
    file = vault.saveLocally(pack);
  } catch (const RaidMapVaultError&) {
    return {};
  }
  const auto bytes = platform::readFile(file, maxMapFileBytes);
  if (!bytes) return {};

  // The folder may hold other maps as well, so the saved one is looked up by id and not taken from
  // the front.
  const auto loaded = vault.loadLocalVault();
  const auto match =
      std::find_if(loaded.begin(), loaded.end(), [&](const auto& map) { return map.id() == pack.id(); });
  if (match == loaded.end()) return {};

  const auto byteSize = static_cast<std::int64_t>(bytes.value().size());
  // Passing needs an equal map and a file of at most 4095 bytes. The size and the prop count are
  // returned even when the check fails, whereas the early exits above return a default result. The
  // written file stays in the folder.
  return {*match == pack && byteSize < 4096, byteSize, static_cast<std::int64_t>(match->placements.size())};
}
