#pragma once

#include <set>
#include <string>
#include <vector>

// What a game asks of the mesh vault: where its meshes live and which to load.
struct VistrelVaultSpec {
  // Name of the vault folder, searched under the program's resources and under "Resources/" in
  // the working folder.
  std::string vaultSubfolderName;
  // File name of the archive inside the vault folder.
  std::string pakFilename;
  // Absolute folder tried after the program's own resources, and used when no candidate exists.
  std::string fallbackAbsoluteVaultPath;
  // The stems to load, in load order.
  std::vector<std::string> bespokeStems;
  // Stems whose meshes keep their authored origin (no ground normalisation).
  std::set<std::string> centeredOriginStems;
  // Also load the three perimeter-scenery meshes from the shared asset pack.
  bool includeHearthstockPerimeterTrees = false;

  friend bool operator==(const VistrelVaultSpec&, const VistrelVaultSpec&) = default;
};
