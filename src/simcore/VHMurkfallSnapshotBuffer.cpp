/*
 * Flattens an arena snapshot into a plain float array whose slot order is the contract with its
 * readers. Player health and the heights of the substation and lobby are left out.
 */
#include "simcore/VHMurkfallSnapshotBuffer.h"

namespace {

float flag(bool value) { return value ? 1.0f : 0.0f; }

}  // namespace

void writeVHMurkfallSnapshotBuffer(const SimMurkfallSnapshot& snapshot, float* out) {
  // Surplus initialisers fail to compile, but missing ones would silently leave zeros at the end.
  const float values[kVHMurkfallSnapshotFloatCount] = {
      static_cast<float>(snapshot.tick),
      snapshot.playerPos.x,
      snapshot.playerPos.y,
      snapshot.playerPos.z,
      snapshot.playerYaw,
      snapshot.corePos.x,
      snapshot.corePos.y,
      snapshot.corePos.z,
      snapshot.substationPos.x,
      snapshot.substationPos.z,
      snapshot.mercyLobbyPos.x,
      snapshot.mercyLobbyPos.z,
      snapshot.powerRestored01,
      snapshot.squallIntensity01,
      static_cast<float>(snapshot.scrap),
      flag(snapshot.carryingConEdCore),
      flag(snapshot.insideMercyLobby),
      static_cast<float>(snapshot.mercyFloorIndex),
      flag(snapshot.carAlarmActive),
      static_cast<float>(snapshot.aliveZombies),
  };
  // The caller must provide room for all the floats.
  for (std::size_t i = 0; i < kVHMurkfallSnapshotFloatCount; ++i) out[i] = values[i];
}
