// Feeds arbitrary bytes to the VHPak reader as if they were an archive file: the header and
// manifest checks, the name lookup, and the range check, inflation and digest check of every
// entry the manifest lists.

#include <cstddef>
#include <cstdint>
#include <span>

#include "assetio/archive/VHPakArchiveLayout.h"

namespace {

// Far above any stream a fuzz input can hold, yet small enough that every run stays quick.
constexpr std::uint64_t kFuzzMaxEntryBytes = std::uint64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> archive(data, size);
  const auto view = readVHPakArchive(archive);
  if (!view) return 0;
  const auto& manifest = view.value().manifest;
  if (!manifest.entries.empty()) {
    // The lookup must find the first entry under its own name.
    const KezVHPakEntryV1085* found = findVHPakEntry(manifest, manifest.entries.front().name);
    if (found == nullptr) __builtin_trap();
  }
  for (const auto& entry : manifest.entries) {
    const auto bytes =
        extractVerifiedVHPakEntry(archive, view.value().payloadStart, entry, kFuzzMaxEntryBytes);
    if (bytes && static_cast<std::int64_t>(bytes->size()) != entry.uncompressedBytes) __builtin_trap();
  }
  return 0;
}
