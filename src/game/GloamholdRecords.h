#pragma once

// The value records of a dungeon match: figures, seats, brass doors and relic chests.

#include <cstdint>
#include <string>

#include "game/GridCoord.h"
#include "platform/foundation/SimdMath.h"

// One figure on the board. `id` is its index in the world's unit list and also selects its skill.
struct GloamholdUnit {
  std::int64_t id = 0;
  std::string name;
  std::string meshStem;
  bool isHero = false;
  bool isBoss = false;
  std::int64_t controllerSeat = 0;
  // Chamber 0-3 of `coord`, kept in step with it.
  std::int64_t chamber = 0;
  GridCoord coord;
  // Facing in radians about the vertical axis: 0 faces +z, pi/2 faces +x.
  float worldYaw = 0.0f;
  std::int64_t hp = 0;
  std::int64_t maxHP = 0;
  std::int64_t baseAtk = 0;
  std::int64_t attackRange = 0;
  // Subtracted from damage taken; reset at each activation.
  std::int64_t armorBonus = 0;
  std::string skillName;
  // Rounds left before the skill is ready again; 0 means ready.
  std::int64_t skillCooldown = 0;
  float3 tintRGB;

  bool isAlive() const { return hp > 0; }

  friend bool operator==(const GloamholdUnit&, const GloamholdUnit&) = default;
};

struct GloamholdSeat {
  std::int64_t id = 0;
  std::string name;
  float3 accentRGB;
  // False means the engine lets the AI act for this seat.
  bool isHuman = true;
  // The monster side.
  bool isOverlord = false;
  std::int64_t relicsFound = 0;
  std::int64_t foesSlain = 0;

  friend bool operator==(const GloamholdSeat&, const GloamholdSeat&) = default;
};

// A brass door in a chamber wall between two neighbouring tiles.
struct GloamholdDoor {
  std::int64_t id = 0;
  GridCoord tileA;
  GridCoord tileB;
  // The chamber behind the door; informational only.
  std::int64_t unlocksChamber = 0;
  bool isOpen = false;

  bool joins(const GridCoord& a, const GridCoord& b) const {
    return (tileA == a && tileB == b) || (tileA == b && tileB == a);
  }

  friend bool operator==(const GloamholdDoor&, const GloamholdDoor&) = default;
};

struct GloamholdChest {
  std::int64_t id = 0;
  GridCoord coord;
  std::int64_t chamber = 0;
  std::string relicName;
  bool isOpened = false;

  friend bool operator==(const GloamholdChest&, const GloamholdChest&) = default;
};
