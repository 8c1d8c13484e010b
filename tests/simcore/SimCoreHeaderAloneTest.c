/* Includes nothing but the public header: it must compile as C on its own. */
#include "vh_murkfall_sim.h"

int simcoreHeaderSnapshotFloats(void);

int simcoreHeaderSnapshotFloats(void) {
  VHMurkfallCSnapshot names;
  names.tick = 0;
  (void)names;
  return VH_MURKFALL_SIM_SNAPSHOT_FLOATS;
}
