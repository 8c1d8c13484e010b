#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The folders the hero-kit locator and the default archive lookup search. The standard set comes
// from the settings and the application's resources root; tests and tools may pass their own.
struct AssetSearchFolders {
  // Tried first by the hero-kit locator; the file name is appended directly. Empty: not searched.
  std::string heroKitDevelopmentFolder;
  // The bundle's resource folder; absent when the application has none.
  std::optional<std::filesystem::path> resourcesRoot;
  // Tried last by the default Murkfall archive lookup.
  std::filesystem::path absoluteAssetPackFolder;

  static AssetSearchFolders standard();
};

// The first candidate that exists on disk (a folder counts), or nothing.
std::optional<std::filesystem::path> firstExistingPath(std::vector<std::filesystem::path> candidates);
