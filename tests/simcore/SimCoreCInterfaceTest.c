/* Drives the arena through its C interface from C: create, step, interact, fire, read back
 * and destroy, and the null handles and buffers a host may pass. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vh_murkfall_sim.h"

/* Defined in a separate C file that includes only the public header, so main can check the buffer
   size as that file sees it. */
int simcoreHeaderSnapshotFloats(void);

/* Checks add to this counter and carry on, so one run can report several failures. The exit code
   of main depends on it. */
static int failures = 0;

static void expectInt(const char* what, long actual, long expected) {
  if (actual != expected) {
    fprintf(stderr, "FAIL %s: got %ld, expected %ld\n", what, actual, expected);
    ++failures;
  }
}

static void expectNear(const char* what, float actual, float expected, float tolerance) {
  /* Written as a negated comparison so that a NaN fails the check: with NaN, the inner test is
     false. */
  if (!(fabsf(actual - expected) <= tolerance)) {
    fprintf(stderr, "FAIL %s: got %.7g, expected %.7g\n", what, (double)actual, (double)expected);
    ++failures;
  }
}

static void testNewHandleSnapshot(void) {
  static const float expected[VH_MURKFALL_SIM_SNAPSHOT_FLOATS] = {
      0, 0, 1.7f, -14, 0, 0, 0, -24, 8.5f, -48, -18, -68, 0, 0.35f, 50, 0, 0, 0, 0, 5};
  float buffer[VH_MURKFALL_SIM_SNAPSHOT_FLOATS];
  int i;
  VHMurkfallSimBox* sim = vh_murkfall_sim_create();
  expectInt("create gives a handle", sim != NULL, 1);
  expectInt("snapshot count", vh_murkfall_sim_snapshot(sim, buffer), VH_MURKFALL_SIM_SNAPSHOT_FLOATS);
  for (i = 0; i < VH_MURKFALL_SIM_SNAPSHOT_FLOATS; ++i) {
    char what[64];
    sprintf(what, "new handle slot %d", i);
    /* Compares the bits of the floats, so the start state must match exactly and -0 would not pass
       for 0. */
    expectInt(what, memcmp(&buffer[i], &expected[i], sizeof(float)) == 0, 1);
  }
  vh_murkfall_sim_destroy(sim);
}

/* The calls build on one another: the core can be picked up only after the walk, and the shotgun
   finishes the zombie the sidearm has already hit. A snapshot fills the caller's buffer, so it is
   taken again after a change before the slots are read. */
static void testPlaySequence(void) {
  float buffer[VH_MURKFALL_SIM_SNAPSHOT_FLOATS];
  int i;
  VHMurkfallSimBox* sim = vh_murkfall_sim_create();

  vh_murkfall_sim_step(sim, 0.016f, 1, 0, 0);
  vh_murkfall_sim_snapshot(sim, buffer);
  expectNear("tick after one step", buffer[0], 1, 0);
  expectNear("player z after one step", buffer[3], -14.0976f, 1e-5f);
  expectNear("storm after one step", buffer[13], 0.64146f, 1e-5f);

  /* Walk to the core and pick it up, then carry it one step. */
  for (i = 0; i < 16; ++i) vh_murkfall_sim_step(sim, 0.05f, 1, 0, 0);
  expectInt("interact picks up the core", vh_murkfall_sim_interact(sim), 1);
  vh_murkfall_sim_step(sim, 0.05f, 0, 0, 0);
  vh_murkfall_sim_snapshot(sim, buffer);
  expectNear("carrying flag", buffer[15], 1, 0);
  expectNear("carried core height", buffer[6], 1.15f, 1e-5f);

  /* The sidearm does not sound the alarm; the shotgun does (any non-zero value). */
  expectInt("sidearm hits zombie 1", vh_murkfall_sim_fire(sim, 0), 1);
  vh_murkfall_sim_snapshot(sim, buffer);
  expectNear("alarm after sidearm", buffer[18], 0, 0);
  /* The result tells a hit, 1, from a kill, 2. */
  expectInt("shotgun kills zombie 1", vh_murkfall_sim_fire(sim, 2), 2);
  vh_murkfall_sim_snapshot(sim, buffer);
  expectNear("alarm after shotgun", buffer[18], 1, 0);
  expectNear("living zombies", buffer[19], 4, 0);
  /* A new handle starts with 50 scrap, so the kill brought 30. */
  expectNear("scrap after a kill", buffer[14], 80, 0);

  vh_murkfall_sim_destroy(sim);
}

static void testNullHandlesAndBuffers(void) {
  float buffer[VH_MURKFALL_SIM_SNAPSHOT_FLOATS];
  float untouched[VH_MURKFALL_SIM_SNAPSHOT_FLOATS];
  VHMurkfallSimBox* sim = vh_murkfall_sim_create();
  int i;
  /* Fills both arrays with the same marker value, so that a write by the refused snapshot call
     shows up in the comparison. */
  for (i = 0; i < VH_MURKFALL_SIM_SNAPSHOT_FLOATS; ++i) buffer[i] = untouched[i] = -123.0f;

  /* These two calls return nothing to check; getting past them is the test. */
  vh_murkfall_sim_destroy(NULL);
  vh_murkfall_sim_step(NULL, 0.016f, 1, 0, 0);
  expectInt("interact on null", vh_murkfall_sim_interact(NULL), 0);
  expectInt("fire on null", vh_murkfall_sim_fire(NULL, 1), 0);
  expectInt("snapshot of null handle", vh_murkfall_sim_snapshot(NULL, buffer), 0);
  expectInt("buffer untouched", memcmp(buffer, untouched, sizeof buffer) == 0, 1);
  expectInt("snapshot into null buffer", vh_murkfall_sim_snapshot(sim, NULL), 0);

  vh_murkfall_sim_destroy(sim);
}

/* Returns a non-zero exit code when a check failed, which is how the test runner learns of it. */
int main(void) {
  expectInt("header buffer size", simcoreHeaderSnapshotFloats(), 20);
  testNewHandleSnapshot();
  testPlaySequence();
  testNullHandlesAndBuffers();
  if (failures == 0) printf("C interface: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
