#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assetio/archive/ArchiveSettings.h"
#include "assetio/archive/KezVHPakManifestV1085.h"
#include "platform/foundation/Result.h"

// The byte layout of a VHPak archive, shared by the packers, the extraction and the fuzz target:
//   "VHAK" | manifest length L (u32 LE) | L bytes of JSON manifest | payload of LZFSE streams.
// Every reader here works on bytes already in memory and checks each offset and size from the
// manifest in 64-bit arithmetic before touching the payload.

// Errors of the domain "vhpak": archive bytes too short for their header or manifest, or wrong magic.
inline constexpr std::string_view kVHPakDomain = "vhpak";
enum class VHPakLayoutError : int { truncated = 1, badMagic = 2 };

inline constexpr std::uint64_t kVHPakHeaderBytes = 8;
// Fewer bytes than this cannot hold a manifest, so a reader refuses them outright.
inline constexpr std::uint64_t kVHPakMinimumArchiveBytes = 12;

// The manifest of an archive and where its payload starts (8 + L).
struct VHPakArchiveView {
  KezVHPakManifestV1085 manifest;
  std::uint64_t payloadStart = 0;
};

// Magic, length, manifest and payload as one buffer. Fails in the "json" domain when the manifest
// cannot be encoded or does not fit the 32-bit length field.
platform::Result<std::vector<std::uint8_t>> assembleVHPakArchive(const KezVHPakManifestV1085& manifest,
                                                                 std::span<const std::uint8_t> payload);

// Checks the magic and the manifest's extent and decodes the manifest; the error is the layout's,
// the JSON parser's or the manifest decoder's.
platform::Result<VHPakArchiveView> readVHPakArchive(std::span<const std::uint8_t> archive);

// The first entry, in manifest order, named `name`, or `name` + ".vhmesh" when `name` does not
// already end in ".vhmesh"; nullptr when there is none.
const KezVHPakEntryV1085* findVHPakEntry(const KezVHPakManifestV1085& manifest, std::string_view name);

// The entry's compressed stream, or nothing when its offset or size is negative or its bytes do
// not lie inside the archive.
std::optional<std::span<const std::uint8_t>> vhpakEntryStream(std::span<const std::uint8_t> archive,
                                                              std::uint64_t payloadStart,
                                                              const KezVHPakEntryV1085& entry);

// The entry's bytes when its stream inflates to exactly `uncompressedBytes` bytes whose digest is
// `sha256Hex`; nothing otherwise. A declared size above maxEntryBytes is refused before anything
// is allocated.
std::optional<std::vector<std::uint8_t>> extractVerifiedVHPakEntry(
    std::span<const std::uint8_t> archive, std::uint64_t payloadStart, const KezVHPakEntryV1085& entry,
    std::uint64_t maxEntryBytes = ArchiveSettings::kMaxEntryBytes);
