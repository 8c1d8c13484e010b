#pragma once

// Store-submission media from the game itself: the listing texts, eight staged screenshots with
// the HUD composited and audited, the trailer, the icon set, and a receipt with the verdict.
//
// The forge stages promo scenes on the world it is given and leaves it staged, so callers hand it
// a world (and a renderer of that world) of its own, never the one a player is in.
//
// Threads: everything runs synchronously on the calling thread, the thread of the renderer's GPU
// device (the HUD compositor paints view trees there too).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "engine/core/VistrelWorldProtocol.h"
#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/ship/VistrelSubmissionPackReceipt.h"

namespace VistrelSubmissionMediaForge {

// One offscreen frame of the staged world at a pixel size: the renderer's
// renderOffscreenRetinaFrame, or a stand-in in tests.
using OffscreenRenderer = std::function<VistrelOffscreenFrame(std::int64_t width, std::int64_t height)>;
// Told what the forge is doing, one short line at a time ("screenshot 3 of 8: ...").
using Progress = std::function<void(std::string_view)>;

OffscreenRenderer offscreenRendererOf(VistrelMetal4Renderer& renderer);

struct ScreenshotTally {
  std::int64_t written = 0;
  // Every written file reads back without an alpha channel (a file that cannot be read back
  // counts against it).
  bool allOpaque = true;
  bool allPhotoreal = true;
};

// The eight screenshots of the plan into `folder`, which must exist. A row whose frame, composite
// or file fails is skipped and not counted.
ScreenshotTally stageStoreScreenshots(VistrelPlayableGameWorld& world, const OffscreenRenderer& renderer,
                                      const std::filesystem::path& folder, const Progress& progress = {});

// The whole pack under `outputDir`. Throws std::filesystem::filesystem_error for folders and the
// listing file, and the trailer's platform::ThrownError; what was written before a failure stays.
VistrelSubmissionPackReceipt generateCompleteASCSubmissionPack(VistrelPlayableGameWorld& world,
                                                               const OffscreenRenderer& renderer,
                                                               const std::filesystem::path& outputDir,
                                                               const Progress& progress = {});

// The 1024 x 1024 icon and the two marker files under `assetsDir`. Throws
// std::filesystem::filesystem_error, also when the icon could not be rendered or written, before
// any marker file names it. The world's orbit distance ends where it started.
void generateAppIconSet(VistrelPlayableGameWorld& world, const OffscreenRenderer& renderer,
                        const std::filesystem::path& assetsDir);

}  // namespace VistrelSubmissionMediaForge
