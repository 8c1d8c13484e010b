#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/canvas/Bitmap.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Result.h"
#include "studio/creator/StudioError.h"

// What a highlight-clip export wrote.
struct KezViralClipReceiptV1030 {
  std::string outputPath;
  std::int64_t width = 1080;
  std::int64_t height = 1920;
  std::int64_t frameCount = 0;
  double durationSeconds = 0;
  std::int64_t fileSizeBytes = 0;
  std::string gameTitle;
  std::string highlightHeadline;

  bool operator==(const KezViralClipReceiptV1030&) const = default;
};

nlohmann::ordered_json toJson(const KezViralClipReceiptV1030& receipt);
platform::Result<KezViralClipReceiptV1030> receiptFromJson(const nlohmann::json& json);

// Short vertical (1080 x 1920) highlight clips drawn in code and written as H.264 MPEG-4 movies,
// and the clips folder they and the screen recordings share.
namespace KezViralAutoClipper9x16V1030 {

inline constexpr std::string_view kErrorDomain = "VornhollowClipper";
inline constexpr int kClipWidth = 1080;
inline constexpr int kClipHeight = 1920;
inline constexpr std::int64_t kBitRate = 6'500'000;

// <videos folder>/VornhollowClips, the Movies folder being the XDG videos folder
// (XDG_VIDEOS_DIR, else ~/Videos). Created when missing; a failure to create it is ignored.
std::filesystem::path defaultClipsDirectory();

// "<title with spaces and slashes as underscores><infix><wholeSeconds>.mp4".
std::string clipFileName(std::string_view gameTitle, std::string_view infix, std::uint64_t wholeSeconds);

// clipFileName() in `folder`, created
// empty and exclusively so that two writers of the same second never share a file: on a clash
// the name gets "-2", "-3", ... before ".mp4". Throws the file system's error.
std::filesystem::path reserveClipFile(const std::filesystem::path& folder, std::string_view gameTitle,
                                      std::string_view infix, std::uint64_t wholeSeconds);

// Draws frame `index` of `frameCount` into a 1080 x 1920 bitmap (exposed for tests).
void drawFrame(platform::canvas::Bitmap& frame, std::string_view gameTitle,
               std::string_view highlightHeadline, std::string_view statBadge,
               const platform::canvas::Bitmap* sourceGameplayImage, std::int64_t index,
               std::int64_t frameCount);

// Writes the clip and blocks until it is finished. Without an output, the clip goes to the clips
// folder as "<title>_Highlight_<seconds>.mp4" (seconds from `clock`). Throws StudioError of
// kErrorDomain (1: the encoder refused the video settings, 2: writing did not complete), the
// movie writer's platform::MediaError, or the file system's errors.
KezViralClipReceiptV1030 exportVerticalViralClip(std::string_view gameTitle,
                                                 std::string_view highlightHeadline,
                                                 std::string_view statBadge,
                                                 const platform::canvas::Bitmap* sourceGameplayImage,
                                                 const std::optional<std::filesystem::path>& outputURL,
                                                 double durationSeconds, int fps,
                                                 const platform::Clock& clock = platform::systemClock());

}  // namespace KezViralAutoClipper9x16V1030
