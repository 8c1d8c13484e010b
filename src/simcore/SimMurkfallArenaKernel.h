#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simcore/SimJson.h"

// Single-precision vector of the arena, y up.
struct SimMurkfallVec3 {
  float x = 0;
  float y = 0;
  float z = 0;

  // Distance in the ground plane, ignoring height.
  float distanceXZ(const SimMurkfallVec3& other) const;

  friend bool operator==(const SimMurkfallVec3&, const SimMurkfallVec3&) = default;
};

struct SimMurkfallZombie {
  std::int64_t id;
  SimMurkfallVec3 pos;
  float hp;
  bool alive = true;
  bool distractedByAlarm = false;

  SimMurkfallZombie(std::int64_t id, SimMurkfallVec3 pos, float hp) : id(id), pos(pos), hp(hp) {}
};

// A read-only view of the arena for hosts.
struct SimMurkfallSnapshot {
  std::int64_t tick = 0;
  SimMurkfallVec3 playerPos;
  float playerYaw = 0;
  float playerHP = 0;
  std::int64_t scrap = 0;
  bool carryingConEdCore = false;
  float powerRestored01 = 0;
  bool insideMercyLobby = false;
  std::int64_t mercyFloorIndex = 0;
  float squallIntensity01 = 0;
  bool carAlarmActive = false;
  std::int64_t aliveZombies = 0;
  SimMurkfallVec3 corePos;
  SimMurkfallVec3 substationPos;
  SimMurkfallVec3 mercyLobbyPos;
};

// The deterministic rules of the storm-swept street arena: carry the power core to the
// substation, enter the two-storey Mercy lobby with its ramp, and shoot zombies that chase the
// player or, while the parked cab's alarm sounds, the cab. Metres, y up; the arena runs from
// z = 4 toward negative z and a yaw of 0 faces -z. All arithmetic is single precision.
struct SimMurkfallArenaKernel {
  std::int64_t tick = 0;
  float simTimeSec = 0;
  SimMurkfallVec3 playerPos{0, 1.7f, -14};  // height is 1.7 above the floor stood on
  float playerYaw = 0;                      // radians; forward is (-sin yaw, -cos yaw) in x, z
  float playerHP = 100;
  std::int64_t scrap = 50;
  SimMurkfallVec3 corePos{0, 0, -24};
  SimMurkfallVec3 substationPos{8.5f, 0, -48};
  SimMurkfallVec3 mercyLobbyPos{-18, 0, -68};
  SimMurkfallVec3 parkedCabPos{-6.2f, 0, -34};
  bool carryingConEdCore = false;
  bool powerGridIgnited = false;
  float powerRestored01 = 0;
  bool insideMercyLobby = false;
  std::int64_t mercyFloorIndex = 0;  // 0 outside, 1 ground floor, 2 upper floor
  float squallIntensity01 = 0.35f;
  bool carAlarmActive = false;
  float carAlarmTimerSec = 0;
  std::vector<SimMurkfallZombie> zombies = {
      SimMurkfallZombie(1, {-4, 0, -38}, 100),    SimMurkfallZombie(2, {5, 0, -42}, 100),
      SimMurkfallZombie(3, {-2.5f, 0, -52}, 140), SimMurkfallZombie(4, {9.2f, 0, -55}, 100),
      SimMurkfallZombie(5, {-11, 0, -60}, 120),
  };

  // One frame: dt in seconds (0.001..0.05, NaN as 0.05), movement inputs (1 = full speed
  // forward or right, not clamped) and a heading change in radians.
  void step(float dt, float moveForward, float moveStrafe, float yawDelta);

  // 0 nothing happened, 1 core picked up, 2 core delivered.
  std::int64_t triggerInteract();

  // 0 no target, 1 hit, 2 kill. The shotgun also sets off the cab's alarm when near it.
  std::int64_t triggerFire(bool isShotgun);

  SimMurkfallSnapshot snapshot() const;
};

template <>
struct SimJsonCoding<SimMurkfallVec3> {
  static SimJsonValue encode(const SimMurkfallVec3& v);
  static SimMurkfallVec3 decode(const SimJsonValue& value, const std::string& path);
};

template <>
struct SimJsonCoding<SimMurkfallZombie> {
  static SimJsonValue encode(const SimMurkfallZombie& zombie);
  static SimMurkfallZombie decode(const SimJsonValue& value, const std::string& path);
};

template <>
struct SimJsonCoding<SimMurkfallSnapshot> {
  static SimJsonValue encode(const SimMurkfallSnapshot& snapshot);
  static SimMurkfallSnapshot decode(const SimJsonValue& value, const std::string& path);
};

template <>
struct SimJsonCoding<SimMurkfallArenaKernel> {
  static SimJsonValue encode(const SimMurkfallArenaKernel& kernel);
  static SimMurkfallArenaKernel decode(const SimJsonValue& value, const std::string& path);
};
