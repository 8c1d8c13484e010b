/*
 * Assembles VHPak archives in memory and takes them apart again. Reading goes in steps:
 * readVHPakArchive yields the manifest and the payload's start, findVHPakEntry picks an entry, and
 * extractVerifiedVHPakEntry locates its stream through vhpakEntryStream, inflates it and checks
 * the result. The view keeps no reference to the archive, so the caller must pass the same bytes
 * again, with the payload start from that view, to the later steps.
 */
#include "assetio/archive/VHPakArchiveLayout.h"

#include <limits>
#include <string>

#include "platform/compression/Lzfse.h"
#include "platform/foundation/ByteReader.h"
#include "platform/foundation/ByteWriter.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Sha256.h"

namespace {

// These four bytes and the 32-bit length make up the 8 of kVHPakHeaderBytes, so the two constants
// must change together.
constexpr std::string_view kMagic = "VHAK";
constexpr std::string_view kMeshExtension = ".vhmesh";

platform::Error layoutError(VHPakLayoutError code, std::string message) {
  return platform::makeError(std::string(kVHPakDomain), static_cast<int>(code), std::move(message));
}

platform::Error jsonEncodeError(platform::json::ErrorCode code, std::string message) {
  return platform::makeError(std::string(platform::json::kDomain), static_cast<int>(code),
                             std::move(message));
}

}  // namespace

platform::Result<std::vector<std::uint8_t>> assembleVHPakArchive(const KezVHPakManifestV1085& manifest,
                                                                 std::span<const std::uint8_t> payload) {
  using R = platform::Result<std::vector<std::uint8_t>>;
  // Only a name that is not valid UTF-8 can stop the encode: the manifest holds no floats.
  const std::optional<std::string> text = platform::json::encodeCompact(toJson(manifest));
  if (!text) {
    return R::failure(jsonEncodeError(platform::json::ErrorCode::wrongType,
                                      "the archive manifest cannot be encoded: an entry name is not UTF-8"));
  }
  // Has to come before the narrowing cast below: a longer text would lose its upper length bits,
  // and a reader would look for the payload inside the manifest.
  if (text->size() > std::numeric_limits<std::uint32_t>::max()) {
    return R::failure(jsonEncodeError(platform::json::ErrorCode::outOfRange,
                                      "the archive manifest is longer than its 32-bit length field holds"));
  }
  platform::ByteWriter writer;
  // The exact final size, so the buffer need not grow while it is filled: a 300-byte manifest and
  // a 1000-byte payload reserve 1308 bytes.
  writer.reserve(kVHPakHeaderBytes + text->size() + payload.size());
  writer.writeBytes(kMagic);
  writer.writeU32(static_cast<std::uint32_t>(text->size()));
  writer.writeBytes(std::string_view(*text));
  writer.writeBytes(payload);
  return R::success(writer.take());
}

platform::Result<VHPakArchiveView> readVHPakArchive(std::span<const std::uint8_t> archive) {
  using R = platform::Result<VHPakArchiveView>;
  // This check also backs the reads of the magic and the length below, which are dereferenced
  // without a test because 12 bytes always cover the 8 they need.
  if (archive.size() < kVHPakMinimumArchiveBytes) {
    return R::failure(layoutError(VHPakLayoutError::truncated, "archive is shorter than its header"));
  }
  platform::ByteReader reader(archive);
  const auto magic = reader.readBytes(kMagic.size());
  if (std::string_view(reinterpret_cast<const char*>(magic->data()), magic->size()) != kMagic) {
    return R::failure(layoutError(VHPakLayoutError::badMagic, "archive does not begin with \"VHAK\""));
  }
  const std::uint32_t manifestBytes = *reader.readU32();
  // The length comes from the file and may be any 32-bit value. In a 100-byte archive 92 bytes
  // follow the header, so a length of 92 is accepted with an empty payload and 93 is refused as
  // truncated.
  const auto manifestText = reader.readBytes(manifestBytes);
  if (!manifestText) {
    return R::failure(
        layoutError(VHPakLayoutError::truncated, "archive manifest runs past the end of the file"));
  }

  auto json = GLOAM_TRY(platform::json::parse(
      std::string_view(reinterpret_cast<const char*>(manifestText->data()), manifestText->size())));
  auto manifest = GLOAM_TRY(decodeVHPakManifest(json));
  // The reader now stands just past the manifest, so its offset is the payload's start: 308 for a
  // 300-byte manifest.
  return R::success(VHPakArchiveView{std::move(manifest), reader.offset()});
}

const KezVHPakEntryV1085* findVHPakEntry(const KezVHPakManifestV1085& manifest, std::string_view name) {
  std::string alternative(name);
  if (!alternative.ends_with(kMeshExtension)) alternative.append(kMeshExtension);
  for (const auto& entry : manifest.entries) {
    // Both spellings are tried on each entry before moving on, so order decides and not exactness:
    // a search for "a" among "a.vhmesh", "a" returns the first. The pointer refers into the
    // manifest's vector and is valid only while that vector is alive and unchanged.
    if (entry.name == name || entry.name == alternative) return &entry;
  }
  return nullptr;
}

std::optional<std::span<const std::uint8_t>> vhpakEntryStream(std::span<const std::uint8_t> archive,
                                                              std::uint64_t payloadStart,
                                                              const KezVHPakEntryV1085& entry) {
  // Must precede the casts to unsigned, which would turn -1 into 2^64 - 1.
  if (entry.payloadOffset < 0 || entry.compressedBytes < 0) return std::nullopt;
  platform::ByteReader reader(archive);
  // Each step is checked against what remains, so no sum of manifest values can wrap.
  if (!reader.seek(payloadStart) || !reader.skip(static_cast<std::uint64_t>(entry.payloadOffset))) {
    return std::nullopt;
  }
  // The span points into the archive and copies nothing, so it must not outlive those bytes. With
  // a payload start of 308, an offset of 500 and a size of 200, the stream covers bytes 808 to
  // 1007, and the archive needs at least 1008.
  return reader.readBytes(static_cast<std::uint64_t>(entry.compressedBytes));
}

std::optional<std::vector<std::uint8_t>> extractVerifiedVHPakEntry(std::span<const std::uint8_t> archive,
                                                                   std::uint64_t payloadStart,
                                                                   const KezVHPakEntryV1085& entry,
                                                                   std::uint64_t maxEntryBytes) {
  if (entry.uncompressedBytes < 0 || static_cast<std::uint64_t>(entry.uncompressedBytes) > maxEntryBytes) {
    return std::nullopt;
  }
  const auto stream = vhpakEntryStream(archive, payloadStart, entry);
  if (!stream) return std::nullopt;

  const auto expectedBytes = static_cast<std::uint64_t>(entry.uncompressedBytes);
  // The decoder stops with an error as soon as the output would pass the declared size, so a
  // stream that inflates to more bytes is refused rather than cut short.
  auto bytes = platform::lzfse::decode(*stream, expectedBytes);
  // The decoder's limit catches only output that is too long; a stream that ends early is caught
  // by this size comparison, before any hashing is done.
  if (!bytes || bytes.value().size() != expectedBytes) return std::nullopt;
  // A plain text comparison, so the manifest's digest must use the same letter case as sha256Hex
  // produces.
  if (platform::sha256Hex(bytes.value()) != entry.sha256Hex) return std::nullopt;
  // The explicit move is needed because value() names no local variable; without it the whole
  // entry would be copied.
  return std::move(bytes.value());
}
