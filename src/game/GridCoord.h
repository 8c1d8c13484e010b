#pragma once

// One tile of the dungeon board: column x and row z, each 0-9 on the board.

#include <cstdint>
#include <cstdlib>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

struct GridCoord {
  std::int64_t x = 0;
  std::int64_t z = 0;

  constexpr GridCoord() = default;
  constexpr GridCoord(std::int64_t x_, std::int64_t z_) : x(x_), z(z_) {}

  friend constexpr bool operator==(const GridCoord&, const GridCoord&) = default;

  // |dx| + |dz|. Board coordinates are small, so the sum cannot overflow.
  constexpr std::int64_t manhattan(const GridCoord& other) const {
    const std::int64_t dx = x - other.x;
    const std::int64_t dz = z - other.z;
    return (dx < 0 ? -dx : dx) + (dz < 0 ? -dz : dz);
  }

  // True for tiles of the 10 x 10 board.
  constexpr bool isOnBoard() const { return x >= 0 && x <= 9 && z >= 0 && z <= 9; }

  // An object with the integer keys "x" and "z".
  nlohmann::ordered_json toJSON() const;
  // Both keys are required and must be integers in the signed 64-bit range.
  static platform::Result<GridCoord> fromJSON(const nlohmann::json& object);
};

template <>
struct std::hash<GridCoord> {
  std::size_t operator()(const GridCoord& c) const noexcept {
    const std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(
        h ^ (static_cast<std::uint64_t>(c.z) + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2)));
  }
};
