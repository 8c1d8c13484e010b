#pragma once

// The fixed plans of the store-submission pack: which promo scene each screenshot stages and at
// what size, the trailer's acts, the icon set's marker texts, and the store's technical bar.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/VistrelLanguage.h"
#include "engine/ship/VistrelSubmissionPackReceipt.h"

namespace VistrelSubmissionMediaForge {

struct ScreenshotPlanRow {
  int slot;
  std::string_view fileName;
  std::int64_t width;
  std::int64_t height;
  // HUD pixels per point.
  double scale;
  VistrelLanguage language;
  bool sharePlayActive;
};

inline constexpr std::array<ScreenshotPlanRow, 8> kScreenshotPlan{{
    {0, "iPad_13in_01_Showcase_2752x2064.png", 2752, 2064, 2, VistrelLanguage::english, true},
    {1, "iPad_13in_02_MacroDice_2752x2064.png", 2752, 2064, 2, VistrelLanguage::english, false},
    {2, "iPad_13in_03_Espanol_2752x2064.png", 2752, 2064, 2, VistrelLanguage::spanish, false},
    {3, "iPhone_6_7in_01_TurnByTurn_2796x1290.png", 2796, 1290, 3, VistrelLanguage::english, true},
    {4, "iPhone_6_7in_02_ActionShot_2796x1290.png", 2796, 1290, 3, VistrelLanguage::english, false},
    {5, "iPhone_6_7in_03_Climax_2796x1290.png", 2796, 1290, 3, VistrelLanguage::english, false},
    {6, "Mac_Retina_01_Vistrel_2880x1800.png", 2880, 1800, 2, VistrelLanguage::english, false},
    {7, "Mac_Retina_02_NightRealm_2880x1800.png", 2880, 1800, 2, VistrelLanguage::english, false},
}};

inline constexpr std::string_view kMetadataFileName = "ASC_Metadata_4Lang.json";
inline constexpr std::string_view kScreenshotsFolder = "Screenshots";
inline constexpr std::string_view kTrailerFolder = "Trailer";
inline constexpr std::string_view kTrailerFileName = "AppPreview_1080p60.mp4";
inline constexpr std::string_view kIconSetFolder = "AppIcon.appiconset";
inline constexpr std::string_view kIconFileName = "AppIcon.png";
inline constexpr std::string_view kContentsFileName = "Contents.json";

inline constexpr std::string_view kIconSetContentsJSON =
    "{\n"
    "  \"images\" : [\n"
    "    { \"filename\" : \"AppIcon.png\", \"idiom\" : \"universal\", \"platform\" : \"ios\", \"size\" : "
    "\"1024x1024\" },\n"
    "    { \"filename\" : \"AppIcon.png\", \"idiom\" : \"mac\", \"scale\" : \"2x\", \"size\" : \"512x512\" "
    "}\n"
    "  ],\n"
    "  \"info\" : { \"author\" : \"xcode\", \"version\" : 1 }\n"
    "}";
inline constexpr std::string_view kAssetsContentsJSON =
    R"({ "info" : { "author" : "xcode", "version" : 1 } })";

// The trailer: 900 frames at 60 fps in four acts, each staging one promo slot at its first frame.
inline constexpr int kTrailerFrameCount = 900;
inline constexpr int kTrailerFPS = 60;
inline constexpr std::int64_t kTrailerWidth = 1920;
inline constexpr std::int64_t kTrailerHeight = 1080;
inline constexpr double kTrailerDurationSec = 15.0;

struct TrailerAct {
  int firstFrame;
  int slot;
};
inline constexpr std::array<TrailerAct, 4> kTrailerActs{{{0, 0}, {225, 1}, {450, 4}, {690, 7}}};

// The act (0-3) frame `frame` belongs to.
std::size_t trailerActForFrame(int frame);
// The promo slot to stage before drawing `frame`, when it opens an act.
std::optional<int> trailerSlotStagedAt(int frame);

// The store's technical bar: eight opaque screenshots that pass the photorealism audit, and a
// trailer of 1920 x 1080, at least 14.5 s and 58 fps, over 1,200,000 bytes, with sound.
bool meetsStoreBar(const VistrelSubmissionPackReceipt& receipt);

}  // namespace VistrelSubmissionMediaForge
