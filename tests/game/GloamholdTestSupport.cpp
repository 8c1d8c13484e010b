#include "GloamholdTestSupport.h"

#include <algorithm>

#include "game/GloamholdSelfPlay.h"

// The world never looks at the vault it is handed while populating a scene; the tests hand it
// this stand-in, since the real vault lives in the full engine.
class VistrelMeshVault {};

namespace gloamtest {

GloamholdUnit& unit(GloamholdWorld& w, std::int64_t index) {
  return Access::units(w).at(static_cast<std::size_t>(index));
}

void place(GloamholdWorld& w, std::int64_t index, GridCoord tile) {
  GloamholdUnit& u = unit(w, index);
  u.coord = tile;
  u.chamber = GloamholdWorld::chamberIndex(tile);
}

void kill(GloamholdWorld& w, std::int64_t index) { unit(w, index).hp = 0; }

void keepOnly(GloamholdWorld& w, const std::vector<std::int64_t>& alive) {
  for (GloamholdUnit& u : Access::units(w)) {
    if (std::find(alive.begin(), alive.end(), u.id) == alive.end()) u.hp = 0;
  }
}

void settleDice(GloamholdWorld& w, std::int64_t d1, std::int64_t d2) {
  auto& dice = Access::dice(w);
  dice.at(0).settledValue = d1;
  dice.at(1).settledValue = d2;
  dice.at(0).isSettled = true;
  dice.at(1).isSettled = true;
}

std::string dump(const GloamholdWorld& w) { return GloamholdSelfPlay::compactStateDump(w); }

const VistrelMeshVault& vault() {
  static const VistrelMeshVault standIn;
  return standIn;
}

}  // namespace gloamtest
