#include "assetio/profiler/KezModularTargetBuildProfilerV1055.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "assetio/profiler/ProfilerSettings.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Unicode.h"

namespace KezModularTargetBuildProfilerV1055 {
namespace {

constexpr std::string_view kSimCoreSources = "/Packages/VornhollowSimCore/Sources/VornhollowSimCore";
constexpr std::string_view kCreatorStudioSources =
    "/Packages/VornhollowCreatorStudio/Sources/VornhollowCreatorStudio";

constexpr std::array<std::string_view, 7> kPlatformImports = {
    "import Metal",        "import UIKit",  "import AppKit",    "import SwiftUI",
    "import AVFoundation", "import Vision", "import ReplayKit",
};
constexpr std::string_view kEngineKitImport = "import VornhollowEngineKit";

// Nesting beyond this is not followed; such a tree is reported as not fully read.
constexpr int kMaxFolderDepth = 64;

struct SourceListing {
  std::vector<std::string> files;
  // False when some folder of the tree could not be listed, so files may be missing.
  bool complete = true;
};

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool containsText(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

void listFolder(const std::string& folder, int depth, SourceListing& listing) {
  if (depth > kMaxFolderDepth) {
    listing.complete = false;
    return;
  }
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) {
    listing.complete = false;
    return;
  }
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    const std::string path = folder + "/" + entry.path().filename().string();
    std::error_code statusError;
    // Linked folders are not followed, so that a link cycle cannot trap the walk.
    const bool isLink = entry.is_symlink(statusError);
    const bool isFolder = !isLink && entry.is_directory(statusError);
    // An entry whose kind cannot be learnt may be a folder full of sources.
    if (statusError) listing.complete = false;
    if (isFolder) {
      listFolder(path, depth + 1, listing);
    } else if (endsWith(entry.path().filename().string(), ProfilerSettings::kSourceFileExtension)) {
      listing.files.push_back(path);
    }
  }
  if (error) listing.complete = false;
}

// Every source file under `folder` (which must itself be listable, else nothing).
std::optional<SourceListing> listSources(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  SourceListing listing;
  listFolder(folder, 0, listing);
  return listing;
}

// The file's text, when it can be read and is valid UTF-8.
std::optional<std::string> readUtf8Text(const std::string& path) {
  auto text = platform::readTextFile(path, ProfilerSettings::kMaxSourceFileBytes);
  if (!text || !platform::unicode::isValidUtf8(text.value())) return std::nullopt;
  return std::move(text.value());
}

// True when the whole tree was listed and every file was read and holds none of the needles.
template <std::size_t N>
bool allFilesClean(const SourceListing& listing, const std::array<std::string_view, N>& needles) {
  if (!listing.complete) return false;
  for (const std::string& file : listing.files) {
    const std::optional<std::string> text = readUtf8Text(file);
    // A file nobody could read cannot be vouched for.
    if (!text) return false;
    for (std::string_view needle : needles) {
      if (containsText(*text, needle)) return false;
    }
  }
  return true;
}

}  // namespace

KezModularPackageAuditV1055 auditModularPackageGraph(const std::string& kezRootPath,
                                                     const std::string& ostrinWeirProjectPath,
                                                     double measuredModularBuildSec,
                                                     double measuredMonolithicBuildSec) {
  const std::optional<SourceListing> simCore = listSources(kezRootPath + std::string(kSimCoreSources));
  const std::optional<SourceListing> creatorStudio =
      listSources(kezRootPath + std::string(kCreatorStudioSources));

  KezModularPackageAuditV1055 audit;
  audit.simCoreFileCount = simCore ? static_cast<std::int64_t>(simCore->files.size()) : 0;
  audit.creatorStudioFileCount = creatorStudio ? static_cast<std::int64_t>(creatorStudio->files.size()) : 0;
  audit.simCoreZeroAppleImports = audit.simCoreFileCount > 0 && allFilesClean(*simCore, kPlatformImports);
  audit.creatorStudioZeroMonolithImports =
      audit.creatorStudioFileCount > 3 &&
      allFilesClean(*creatorStudio, std::array<std::string_view, 1>{kEngineKitImport});

  const std::string project = readUtf8Text(ostrinWeirProjectPath).value_or(std::string());
  audit.ostrinWeirUsesModularOnly = containsText(project, "VornhollowSimCore") &&
                                    containsText(project, "VornhollowCreatorStudio") &&
                                    !containsText(project, "VornhollowEngineKit");

  const double modularSec =
      std::isnan(measuredModularBuildSec) || measuredModularBuildSec < 1 ? 1.0 : measuredModularBuildSec;
  audit.monolithicReleaseBuildSec = measuredMonolithicBuildSec;
  audit.modularReleaseBuildSec = measuredModularBuildSec;
  audit.verifiedSpeedupMultiplier = std::round(measuredMonolithicBuildSec / modularSec * 10) / 10;
  return audit;
}

}  // namespace KezModularTargetBuildProfilerV1055
