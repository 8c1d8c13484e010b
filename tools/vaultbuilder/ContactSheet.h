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

// Renders every mesh in its own cell, and below them a corner of the board laid out as the game
// lays it out, seen from a distance like the game's camera, through the headless GPU device; writes
// the picture as a PNG, and the board view alone as <name>_board.png beside it. False, with a message on
// stderr, when no device or file can be had.
bool renderContactSheet(const std::vector<EncodedMesh>& meshes, const std::filesystem::path& png);

}  // namespace vaultbuilder
