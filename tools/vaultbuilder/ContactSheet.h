#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vaultbuilder {

struct EncodedMesh {
  std::string stem;
  std::vector<std::uint8_t> bytes;
  bool centeredOrigin = false;
};

// Renders every mesh in its own cell, and below them the board of a real match with every chamber
// revealed, seen through the game's own camera: all through the engine's renderer and mesh vault on
// the headless GPU device, so the sheet shows what the game shows. Writes the picture as a PNG, and
// the board view alone as <name>_board.png beside it. False, with a message on stderr, when no
// device, renderer or file can be had.
bool renderContactSheet(const std::vector<EncodedMesh>& meshes, const std::filesystem::path& png);

}  // namespace vaultbuilder
