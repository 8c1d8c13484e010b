/*
 * Turns staged promo scenes into files: a scene is configured on the world, drawn through the
 * caller's render callback, and the pixels are composited or saved. The full pack runs in a fixed
 * order, folders and listing first, then screenshots, then the trailer, and condenses the results
 * into a receipt judged by meetsStoreBar. Folder and listing failures throw, while a failed
 * screenshot only lowers the tally and so surfaces in the verdict. The steps change the same
 * world, so they must run one after another.
 */
#include "engine/ship/VistrelSubmissionMediaForge.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "assetio/realism/KezVisualPhotorealismAuditorV1310.h"
#include "engine/hud/VistrelHUDViewState.h"
#include "engine/ship/VistrelHUDCompositor.h"
#include "engine/ship/VistrelSubmissionPlan.h"
#include "engine/ship/VistrelTrailerRenderer.h"
#include "platform/canvas/Png.h"
#include "platform/foundation/Files.h"

namespace VistrelSubmissionMediaForge {
namespace {

namespace fs = std::filesystem;

// Only a nonzero code from the "files" domain is carried over as an errno value, because the
// generic category would misread a number from another domain; anything else is reported as
// io_error. The original message survives in the exception text either way.
[[noreturn]] void throwFileError(const std::string& what, const fs::path& path,
                                 const platform::Error& error) {
  const int code =
      error.domain == "files" && error.code != 0 ? error.code : static_cast<int>(std::errc::io_error);
  throw fs::filesystem_error(what + ": " + error.message, path,
                             std::error_code(code, std::generic_category()));
}

void makeFolder(const fs::path& path) {
  auto made = platform::createDirectories(path);
  if (!made) throwFileError("cannot create the folder", path, made.error());
}

void writeText(const fs::path& path, std::string_view text) {
  auto written = platform::writeFileAtomically(path, text);
  if (!written) throwFileError("cannot write", path, written.error());
}

// The camera is converged after the scene is configured, so the next rendered frame uses the new
// scene's view instead of one still on its way from the previous scene.
void stage(VistrelPlayableGameWorld& world, int slot) {
  world.configureForPromoScenario(slot);
  world.convergeCameraImmediately();
}

void tell(const Progress& progress, const std::string& line) {
  if (progress) progress(line);
}

}  // namespace

// The callable captures the renderer by reference, so the renderer must outlive every copy of it.
OffscreenRenderer offscreenRendererOf(VistrelMetal4Renderer& renderer) {
  return [&renderer](std::int64_t width, std::int64_t height) {
    return renderer.renderOffscreenRetinaFrame(width, height);
  };
}

ScreenshotTally stageStoreScreenshots(VistrelPlayableGameWorld& world, const OffscreenRenderer& renderer,
                                      const fs::path& folder, const Progress& progress) {
  ScreenshotTally tally;
  std::size_t index = 0;
  for (const ScreenshotPlanRow& row : kScreenshotPlan) {
    ++index;
    tell(progress, "screenshot " + std::to_string(index) + " of " + std::to_string(kScreenshotPlan.size()) +
                       ": " + std::string(row.fileName));
    stage(world, row.slot);
    const VistrelOffscreenFrame frame = renderer(row.width, row.height);
    const VistrelHUDViewState hud(world, row.language, row.sharePlayActive, false, false, false);
    // A skipped row leaves both flags as they were, so the count is what exposes it: with two rows
    // skipped, written ends at 6 and meetsStoreBar, which wants 8, refuses the pack.
    if (!frame.image || frame.image->empty()) continue;
    const auto composite =
        compositeLiveSwiftUIHUD(vistrelRasterImageOfFrame(*frame.image), hud, row.scale, true);
    if (!composite) continue;
    const fs::path file = folder / std::string(row.fileName);
    if (!saveOpaquePNG(*composite, file)) continue;
    ++tally.written;
    // The file on disk is what the store gets; one that cannot be read back is not proven opaque.
    const auto header = platform::canvas::readPngHeader(file);
    tally.allOpaque = tally.allOpaque && header.ok() && !header->hasAlpha;
    // The audit looks at the composite in memory, not at the saved file, and && stops calling it
    // once one row has failed.
    tally.allPhotoreal =
        tally.allPhotoreal && KezVisualPhotorealismAuditorV1310::auditFrame(*composite, row.fileName).passed;
  }
  return tally;
}

VistrelSubmissionPackReceipt generateCompleteASCSubmissionPack(VistrelPlayableGameWorld& world,
                                                               const OffscreenRenderer& renderer,
                                                               const fs::path& outputDir,
                                                               const Progress& progress) {
  const fs::path screenshots = outputDir / std::string(kScreenshotsFolder);
  const fs::path trailerFolder = outputDir / std::string(kTrailerFolder);
  makeFolder(screenshots);
  makeFolder(trailerFolder);

  // Encoding comes before the rendering, so a catalog that cannot be encoded ends the run before a
  // frame is drawn.
  const auto metadata = VistrelLocalizedASCMetadata::encodeCatalog(world.ascMetadataCatalog());
  const fs::path metadataFile = outputDir / std::string(kMetadataFileName);
  if (!metadata) {
    throw fs::filesystem_error("the listing catalog cannot be encoded as JSON", metadataFile,
                               std::make_error_code(std::errc::illegal_byte_sequence));
  }
  writeText(metadataFile, *metadata);

  const ScreenshotTally tally = stageStoreScreenshots(world, renderer, screenshots, progress);
  const VistrelTrailerResult trailer =
      render1080p60StereoTrailer(world, renderer, trailerFolder / std::string(kTrailerFileName), progress);

  VistrelSubmissionPackReceipt receipt;
  receipt.screenshotsCount = tally.written;
  receipt.allOpaqueZeroAlpha = tally.allOpaque;
  receipt.allPhotorealPassed = tally.allPhotoreal;
  receipt.trailerWidth = trailer.w;
  receipt.trailerHeight = trailer.h;
  receipt.trailerDurationSec = trailer.dur;
  receipt.trailerFPS = trailer.fps;
  receipt.trailerHasAudio = trailer.audio;
  receipt.trailerSizeBytes = trailer.bytes;
  // Must come last: the verdict is computed from the fields filled above.
  receipt.passed = meetsStoreBar(receipt);
  return receipt;
}

void generateAppIconSet(VistrelPlayableGameWorld& world, const OffscreenRenderer& renderer,
                        const fs::path& assetsDir) {
  const fs::path iconSet = assetsDir / std::string(kIconSetFolder);
  makeFolder(iconSet);

  world.configureForPromoScenario(0);
  // The distance is read after slot 0 is configured, so the closer view is relative to that scene:
  // 20 becomes 14.4, while 15 would give 10.8 and is held at 12. The camera is converged after the
  // change, or the frame could still show the old distance, and the distance is put back before
  // the checks below can throw.
  const float distance = world.orbitDistance();
  world.setOrbitDistance(std::max(0.72f * distance, 12.0f));
  world.convergeCameraImmediately();
  const VistrelOffscreenFrame frame = renderer(1024, 1024);
  world.setOrbitDistance(distance);

  const fs::path icon = iconSet / std::string(kIconFileName);
  // Marker files that name an icon that is not there would make a broken asset catalog.
  if (!frame.image || frame.image->empty()) {
    throw fs::filesystem_error("the icon frame could not be rendered", icon,
                               std::make_error_code(std::errc::io_error));
  }
  if (!saveOpaquePNG(vistrelRasterImageOfFrame(*frame.image), icon)) {
    throw fs::filesystem_error("the icon could not be written", icon,
                               std::make_error_code(std::errc::io_error));
  }
  writeText(iconSet / std::string(kContentsFileName), kIconSetContentsJSON);
  writeText(assetsDir / std::string(kContentsFileName), kAssetsContentsJSON);
}

}  // namespace VistrelSubmissionMediaForge
