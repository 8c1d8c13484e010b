#pragma once

#include <cstddef>

#include "simcore/SimMurkfallArenaKernel.h"

inline constexpr std::size_t kVHMurkfallSnapshotFloatCount = 20;

// Flattens a snapshot into the twenty floats hosts of the C interface receive: tick, player
// x, y, z, yaw, core x, y, z, substation x, z, lobby x, z, power, squall, scrap, carrying,
// inside lobby, floor, alarm, living zombies. Integers become the nearest float and flags
// 1 or 0.
void writeVHMurkfallSnapshotBuffer(const SimMurkfallSnapshot& snapshot, float* out);
