// Movement, doors, targeting, path search and looting.

#include <algorithm>
#include <array>
#include <cmath>

#include "game/GloamholdWorld.h"

namespace {

// One slot per tile of the ten by ten board. The path search sizes its flat arrays with this
// number, so it must change together with the factor of ten in the two slot helpers.
constexpr std::size_t kTileCount = 100;

// Numbers the tiles row by row: x 3, z 4 gives 4 * 10 + 3 = 43. Test the tile with isOnBoard()
// first, because x -1, z 1 would give 9, the slot of x 9, z 0.
constexpr std::size_t tileSlot(const GridCoord& tile) {
  return static_cast<std::size_t>(tile.z * 10 + tile.x);
}
// The inverse of tileSlot: 43 splits into remainder 3 for x and quotient 4 for z.
constexpr GridCoord slotTile(std::size_t slot) {
  return {static_cast<std::int64_t>(slot % 10), static_cast<std::int64_t>(slot / 10)};
}

}  // namespace

// Returns an index into doors_, or -1 when no door joins the tiles. The order of the two tiles
// does not matter. Test for a negative result before casting it to an unsigned index.
std::int64_t GloamholdWorld::doorBetween(const GridCoord& a, const GridCoord& b) const {
  for (std::size_t i = 0; i < doors_.size(); ++i) {
    if (doors_[i].joins(a, b)) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// Takes the chambers from the tiles on either side of the door, not from unlocksChamber. Only a
// direct link counts: open doors 0-1 and 1-2 do not join chambers 0 and 2.
bool GloamholdWorld::chambersJoinedByOpenDoor(std::int64_t chamberA, std::int64_t chamberB) const {
  for (const GloamholdDoor& door : doors_) {
    if (!door.isOpen) continue;
    const std::int64_t ca = chamberIndex(door.tileA);
    const std::int64_t cb = chamberIndex(door.tileB);
    if ((ca == chamberA && cb == chamberB) || (ca == chamberB && cb == chamberA)) return true;
  }
  return false;
}

// A moving unit passes its own id as `exceptUnit` so that it does not block itself. Units that
// isUnitActive() rejects leave their tile free.
bool GloamholdWorld::isTileOccupied(const GridCoord& tile, std::int64_t exceptUnit) const {
  for (const GloamholdUnit& unit : units_) {
    if (unit.id != exceptUnit && unit.coord == tile && isUnitActive(unit)) return true;
  }
  return false;
}

// A distance of exactly 1 rules out diagonal steps and standing still. Whether another unit holds
// `to` is not tested here; that is the job of isTileOccupied().
bool GloamholdWorld::canStepAdjacent(const GridCoord& from, const GridCoord& to,
                                     bool allowOpeningClosedDoor) const {
  if (!to.isOnBoard() || from.manhattan(to) != 1) return false;
  if (chamberIndex(from) == chamberIndex(to)) return true;
  const std::int64_t door = doorBetween(from, to);
  if (door < 0) return false;
  return allowOpeningClosedDoor || doors_[static_cast<std::size_t>(door)].isOpen;
}

// Opens at most one door per call and reveals the chambers on both sides of it. The door actually
// crossed is looked for first, so it wins over another closed door that merely touches `to`.
bool GloamholdWorld::openDoorIfCrossed(const GridCoord& from, const GridCoord& to) {
  for (GloamholdDoor& door : doors_) {
    if (!door.isOpen && door.joins(from, to)) {
      door.isOpen = true;
      revealChamber(chamberIndex(from));
      revealChamber(chamberIndex(to));
      return true;
    }
  }
  // A hero breaches a door by stepping onto either tile beside it, before crossing.
  for (GloamholdDoor& door : doors_) {
    if (!door.isOpen && (door.tileA == to || door.tileB == to)) {
      door.isOpen = true;
      revealChamber(chamberIndex(door.tileA));
      revealChamber(chamberIndex(door.tileB));
      return true;
    }
  }
  return false;
}

// Returns the ids of enemies within range, counted in Manhattan steps. `customRange` replaces the
// unit's own attack range for this query only. An invalid index gives an empty list, which callers
// can read as "no target".
std::vector<std::int64_t> GloamholdWorld::validTargets(std::int64_t unitIdx,
                                                       std::optional<std::int64_t> customRange) const {
  std::vector<std::int64_t> targets;
  if (!isValidUnitIndex(unitIdx)) return targets;
  const GloamholdUnit& attacker = units_[static_cast<std::size_t>(unitIdx)];
  const std::int64_t range = customRange.value_or(attacker.attackRange);
  const std::int64_t attackerChamber = chamberIndex(attacker.coord);
  for (const GloamholdUnit& t : units_) {
    if (t.hp <= 0) continue;
    // Monsters in an unrevealed chamber cannot be targeted, while heroes can be, wherever they
    // stand.
    if (!t.isHero && !isChamberRevealed(t.chamber)) continue;
    if (t.isHero == attacker.isHero) continue;
    if (attacker.coord.manhattan(t.coord) > range) continue;
    const std::int64_t targetChamber = chamberIndex(t.coord);
    // A wall blocks an attack even at distance 1, unless an open door links the two chambers
    // directly.
    if (targetChamber != attackerChamber && !chambersJoinedByOpenDoor(attackerChamber, targetChamber))
      continue;
    targets.push_back(t.id);
  }
  return targets;
}

// Collects goals, searches for the nearest free tile within reach of one, rebuilds the path to it
// and walks up to `maxSteps` of it. Doors and occupancy are handled again during the walk, because
// opening a door can change the board after the search. A default result means that there was
// nowhere to go.
GloamholdWorld::PathStepResult GloamholdWorld::bfsStepTowardObjective(std::int64_t unitIdx,
                                                                      std::int64_t maxSteps) {
  if (!isValidUnitIndex(unitIdx)) return {};
  const GloamholdUnit& mover = units_[static_cast<std::size_t>(unitIdx)];
  const bool isHero = mover.isHero;
  const GridCoord start = mover.coord;
  if (!start.isOnBoard()) return {};

  // A snapshot by slot, so that the search need not scan the unit list for every neighbour. The
  // walk does not rely on it and asks isTileOccupied() afresh.
  std::array<bool, kTileCount> occupied{};
  for (const GloamholdUnit& other : units_) {
    if (other.id != mover.id && isUnitActive(other) && other.coord.isOnBoard())
      occupied[tileSlot(other.coord)] = true;
  }

  std::vector<GridCoord> goals;
  // Heroes head for unopened chests and living monsters, both only in revealed chambers, and fall
  // back to a fixed tile when there are none. Monsters head for living heroes and stay put without
  // one.
  if (isHero) {
    for (const GloamholdChest& chest : chests_) {
      if (!chest.isOpened && isChamberRevealed(chest.chamber)) goals.push_back(chest.coord);
    }
    for (const GloamholdUnit& unit : units_) {
      if (!unit.isHero && unit.hp > 0 && isChamberRevealed(unit.chamber)) goals.push_back(unit.coord);
    }
    if (goals.empty()) goals.push_back({8, 1});
  } else {
    for (const GloamholdUnit& unit : units_) {
      if (unit.isHero && unit.hp > 0) goals.push_back(unit.coord);
    }
    if (goals.empty()) return {};
  }
  std::array<bool, kTileCount> isGoalTile{};
  for (const GridCoord& goal : goals) {
    if (goal.isOnBoard()) isGoalTile[tileSlot(goal)] = true;
  }

  // Heroes close in one tile further than their range requires, while monsters stop at full range:
  // with range 3, a hero looks for a tile within 2 and a monster within 3. The floor of 1 keeps a
  // hero of range 1 from needing the goal's own tile.
  const std::int64_t stopDistance = isHero ? mover.attackRange - 1 : mover.attackRange;
  const std::int64_t reach = stopDistance < 1 ? 1 : stopDistance;
  const auto reachesGoal = [&](const GridCoord& tile) {
    for (const GridCoord& goal : goals) {
      if (tile.manhattan(goal) <= reach) return true;
    }
    return false;
  };

  // Breadth-first search over the board; `cameFrom` holds the slot each tile was reached from
  // (the start points at itself), `kUnseen` marks tiles not yet reached.
  constexpr std::int16_t kUnseen = -1;
  std::array<std::int16_t, kTileCount> cameFrom;
  cameFrom.fill(kUnseen);
  // A tile is marked in `cameFrom` when it is queued, not when it is taken out, so it enters at
  // most once and the array cannot overflow.
  std::array<std::int16_t, kTileCount> queue{};
  std::size_t head = 0;
  std::size_t tail = 0;
  const std::size_t startSlot = tileSlot(start);
  cameFrom[startSlot] = static_cast<std::int16_t>(startSlot);
  queue[tail++] = static_cast<std::int16_t>(startSlot);

  std::optional<std::size_t> destination;
  while (head < tail) {
    const auto slot = static_cast<std::size_t>(queue[head++]);
    const GridCoord tile = slotTile(slot);
    // Tiles leave the queue in order of step count, so the first match is as near as any. The
    // start is excluded, so a unit already within reach still looks for another tile.
    if (slot != startSlot && !occupied[slot] && reachesGoal(tile)) {
      destination = slot;
      break;
    }
    // This order settles ties between equally short routes, so changing it changes which way units
    // walk.
    const GridCoord neighbours[4] = {
        {tile.x + 1, tile.z}, {tile.x - 1, tile.z}, {tile.x, tile.z + 1}, {tile.x, tile.z - 1}};
    for (const GridCoord& next : neighbours) {
      if (!next.isOnBoard()) continue;
      const std::size_t nextSlot = tileSlot(next);
      if (cameFrom[nextSlot] != kUnseen) continue;
      if (chamberIndex(next) != chamberIndex(tile)) {
        const std::int64_t door = doorBetween(tile, next);
        if (door < 0) continue;
        // Heroes pass closed doors (they open them on the way); monsters need them open.
        if (!isHero && !doors_[static_cast<std::size_t>(door)].isOpen) continue;
      }
      // Other units block the search, except on goal tiles, which it may enter and pass through.
      // Such a tile still cannot be the destination while occupied, and the walk halts in front of
      // it.
      if (occupied[nextSlot] && !isGoalTile[nextSlot]) continue;
      cameFrom[nextSlot] = static_cast<std::int16_t>(slot);
      queue[tail++] = static_cast<std::int16_t>(nextSlot);
    }
  }
  // With no goal in reach the unit heads for the last tile the search reached.
  const std::size_t destSlot = destination.value_or(static_cast<std::size_t>(queue[tail - 1]));
  // A unit that is walled in leaves only its own slot in the queue, so it ends here, before any
  // looting.
  if (destSlot == startSlot) return {};

  std::array<std::int16_t, kTileCount> path{};
  std::size_t pathLength = 0;
  // Follows the links back from the destination and leaves out the start, so the length equals the
  // number of steps. The result runs backwards until it is reversed below.
  for (std::size_t slot = destSlot; slot != startSlot; slot = static_cast<std::size_t>(cameFrom[slot])) {
    path[pathLength++] = static_cast<std::int16_t>(slot);
  }
  std::reverse(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(pathLength));

  PathStepResult result;
  // `maxSteps` is capped at 100 while still signed, and zero or less allows no step, so the cast
  // never sees a negative number. A path of 5 with `maxSteps` 3 gives 3.
  const std::size_t stepLimit =
      maxSteps <= 0 ? 0
                    : std::min(pathLength, static_cast<std::size_t>(std::min<std::int64_t>(maxSteps, 100)));
  for (std::size_t i = 0; i < stepLimit; ++i) {
    GloamholdUnit& walker = units_[static_cast<std::size_t>(unitIdx)];
    const GridCoord current = walker.coord;
    const GridCoord next = slotTile(static_cast<std::size_t>(path[i]));
    // Occupancy is checked as the unit arrives: a door opened on the way may have brought
    // monsters into play on the path ahead.
    if (isTileOccupied(next, walker.id)) break;
    // The door opens before the position changes, since the crossing test needs both the old and
    // the new tile.
    if (isHero && openDoorIfCrossed(current, next)) result.breached = true;
    // With x as the first argument, a step towards +x gives atan2(1, 0) = pi/2 and one towards +z
    // gives 0, as `worldYaw` expects.
    walker.worldYaw =
        std::atan2(static_cast<float>(next.x - current.x), static_cast<float>(next.z - current.z));
    walker.coord = next;
    walker.chamber = chamberIndex(next);
    result.moved = true;
  }

  // Looting happens once, from the final tile, and also when the walk was blocked at its first
  // step.
  if (isHero) result.looted = tryLootNearbyChestOrShrine(unitIdx);
  if (result.moved) restartRipple(units_[static_cast<std::size_t>(unitIdx)].coord, 0.85f);
  return result;
}

// Fallen heroes are not revived, and health stops at the maximum: 18 of 20 plus 5 gives 20.
void GloamholdWorld::healLivingHeroes(std::int64_t amount) {
  for (GloamholdUnit& unit : units_) {
    if (unit.isHero && unit.hp > 0) unit.hp = std::min(unit.maxHP, unit.hp + amount);
  }
}

// Takes at most one thing per call: the first unopened chest in list order within one step,
// otherwise the shrine. The returned name tells the caller what was taken, and nullopt means
// nothing was in reach.
std::optional<std::string> GloamholdWorld::tryLootNearbyChestOrShrine(std::int64_t unitIdx) {
  if (!isValidUnitIndex(unitIdx)) return std::nullopt;
  const GloamholdUnit& unit = units_[static_cast<std::size_t>(unitIdx)];
  const GridCoord p = unit.coord;
  for (GloamholdChest& chest : chests_) {
    if (chest.isOpened || chest.coord.manhattan(p) > 1) continue;
    chest.isOpened = true;
    // An invalid seat loses only the relic count; the chest still opens and its bonus still
    // applies.
    if (isValidSeatIndex(unit.controllerSeat))
      seats_[static_cast<std::size_t>(unit.controllerSeat)].relicsFound += 1;
    // Chest 1 heals more, while the others trade part of the healing for one point of attack. Both
    // rewards go to every living hero, not just the finder.
    if (chest.id == 1) {
      healLivingHeroes(5);
    } else {
      for (GloamholdUnit& hero : units_) {
        if (hero.isHero && hero.hp > 0) hero.baseAtk += 1;
      }
      healLivingHeroes(2);
    }
    return chest.relicName;
  }
  if (!shrineUsedThisRound_ && isChamberRevealed(2) && p.manhattan(shrineCoord) <= 1) {
    shrineUsedThisRound_ = true;
    healLivingHeroes(6);
    return std::string(kShrineUseName);
  }
  return std::nullopt;
}

// Repeats the conditions of tryLootNearbyChestOrShrine() without taking anything, and admits
// heroes only. Change the two together, or the HUD will offer loot that the action does not give.
bool GloamholdWorld::isLootAvailable(const GloamholdUnit& unit) const {
  if (!unit.isHero) return false;
  for (const GloamholdChest& chest : chests_) {
    if (!chest.isOpened && chest.coord.manhattan(unit.coord) <= 1) return true;
  }
  return !shrineUsedThisRound_ && isChamberRevealed(2) && unit.coord.manhattan(shrineCoord) <= 1;
}
