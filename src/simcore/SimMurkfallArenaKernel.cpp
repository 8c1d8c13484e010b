/*
 * Runs the arena simulation: step advances time, player, carried core, power, storm, alarm and
 * zombies, in that order, and later stages use what earlier ones have just computed. Between
 * steps, triggerInteract and triggerFire change the same public state at once and answer with a
 * small result code. At yaw 0 forward points along -z, and movement, core placement and aiming all
 * share that convention. The snapshot copies out a subset of the state, and the JSON codecs at the
 * end save and restore both the snapshot and the kernel.
 */
#include "simcore/SimMurkfallArenaKernel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kMinStepSec = 0.001f;
constexpr float kMaxStepSec = 0.05f;
constexpr float kCarrySpeed = 4.4f;
constexpr float kWalkSpeed = 6.1f;
constexpr float kArenaMinX = -32;
constexpr float kArenaMaxX = 28;
constexpr float kArenaMinZ = -86;
constexpr float kArenaMaxZ = 4;

constexpr float kStandingHeight = 1.7f;
constexpr float kUpperFloorHeight = 5.5f;
// Added to kStandingHeight this gives 1.7 + 3.8 = 5.5, which equals kUpperFloorHeight. Change the
// three together, or the player's height jumps at the top of the ramp.
constexpr float kRampRise = 3.8f;
constexpr float kRampLength = 4.2f;
constexpr float kRampStartDZ = -1.5f;
constexpr float kRampMinDX = 1;
constexpr float kRampUpperFloorFrom = 0.55f;
constexpr float kGroundFloorMinDZ = -4.2f;
constexpr float kLobbyHalfWidthX = 7.5f;
constexpr float kLobbyHalfDepthZ = 6.5f;

constexpr float kCoreCarryAhead = 1.15f;
constexpr float kCoreCarryBelow = 0.55f;
constexpr float kCoreMinCarriedHeight = 0.35f;
constexpr float kCorePickupRange = 5.2f;
constexpr float kDeliveryRange = 6;
constexpr float kDeliveredCoreHeight = 0.45f;
constexpr float kDeliveredCoreOffsetZ = 0.65f;
constexpr std::int64_t kDeliveryScrap = 250;
constexpr float kPowerRisePerSec = 0.58f;

constexpr float kLobbySquall = 0.12f;
constexpr float kSquallRate = 0.35f;

constexpr float kAlarmRange = 22;
constexpr float kAlarmDurationSec = 14;
constexpr float kZombieReach = 1.35f;
constexpr float kZombieChaseSpeed = 2.35f;
constexpr float kZombieAlarmSpeed = 3.2f;

constexpr float kFireRange = 45;
constexpr float kFireMinRange = 0.1f;
constexpr float kFireConeCos = 0.82f;
constexpr float kShotgunDamage = 120;
constexpr float kSidearmDamage = 55;
constexpr std::int64_t kKillScrapPowered = 45;
constexpr std::int64_t kKillScrapDark = 30;

// Maximum and minimum that keep the first argument whenever the comparison fails, so a NaN
// in the first argument propagates into the state.
float larger(float a, float b) { return b >= a ? b : a; }
float smaller(float a, float b) { return b < a ? b : a; }
// A NaN passes through both comparisons unchanged, so the bounds hold only for real numbers.
float clamp(float v, float lo, float hi) { return smaller(larger(v, lo), hi); }

// Compares against the remaining headroom before adding, because signed overflow is undefined
// behaviour. The amount must not be negative, or the subtraction itself could overflow.
void addSaturating(std::int64_t& counter, std::int64_t amount) {
  if (counter > std::numeric_limits<std::int64_t>::max() - amount) {
    counter = std::numeric_limits<std::int64_t>::max();
  } else {
    counter += amount;
  }
}

}  // namespace

// Ignores height, so a player on the upper floor is as near to something below as one standing
// next to it.
float SimMurkfallVec3::distanceXZ(const SimMurkfallVec3& other) const {
  const float dx = other.x - x;
  const float dz = other.z - z;
  return std::sqrt(dx * dx + dz * dz);
}

void SimMurkfallArenaKernel::step(float dt, float moveForward, float moveStrafe, float yawDelta) {
  // Keeps the step between 0.001 and 0.05 s: a dt of 0.2 counts as 0.05, and zero or a negative dt
  // as 0.001. A NaN fails the comparison and also gives 0.05.
  const float h = dt < kMaxStepSec ? larger(dt, kMinStepSec) : kMaxStepSec;
  addSaturating(tick, 1);
  simTimeSec += h;

  // The yaw change is a whole angle in radians, not a rate, so it is not scaled by h. It is
  // applied before moving, so the new heading counts in this very step.
  playerYaw += yawDelta;
  const float s = std::sin(playerYaw);
  const float c = std::cos(playerYaw);
  const float speed = carryingConEdCore ? kCarrySpeed : kWalkSpeed;
  // At yaw 0, s is 0 and c is 1, so strafing by 1 moves along +x and forward by 1 along -z.
  // Walking forward for a full 0.05 s step covers 0.05 * 6.1 = 0.305.
  playerPos.x = clamp(playerPos.x + h * (speed * (moveStrafe * c - moveForward * s)), kArenaMinX, kArenaMaxX);
  playerPos.z =
      clamp(playerPos.z + h * (speed * (-moveStrafe * s - moveForward * c)), kArenaMinZ, kArenaMaxZ);

  // Measured after the move, so height and floor match the new position.
  const float dx = playerPos.x - mercyLobbyPos.x;
  const float dz = playerPos.z - mercyLobbyPos.z;
  float height = kStandingHeight;
  // Floor 0 stands for anywhere outside the lobby.
  std::int64_t floor = 0;
  insideMercyLobby = std::fabs(dx) <= kLobbyHalfWidthX && std::fabs(dz) <= kLobbyHalfDepthZ;
  if (insideMercyLobby) {
    // The ramp is tested first because its area overlaps the ground and upper floor bands tested
    // below.
    if (dz < kRampStartDZ && dx > kRampMinDX) {
      // At dz = -3.6, t is 2.1 / 4.2 = 0.5, which gives height 1.7 + 1.9 = 3.6 on floor 1. The
      // floor index changes to 2 once t passes 0.55, well before the top at dz = -5.7.
      const float t = clamp((kRampStartDZ - dz) / kRampLength, 0, 1);
      height = kStandingHeight + kRampRise * t;
      floor = t > kRampUpperFloorFrom ? 2 : 1;
    } else if (dz >= kGroundFloorMinDZ) {
      floor = 1;
    } else {
      height = kUpperFloorHeight;
      floor = 2;
    }
  }
  playerPos.y = height;
  mercyFloorIndex = floor;

  // Needs the height set just above. The core is held 1.15 ahead along the heading and 0.55 below
  // the player's y, so at standing height it hangs at 1.15.
  if (carryingConEdCore) {
    corePos = {playerPos.x - kCoreCarryAhead * s,
               larger(playerPos.y - kCoreCarryBelow, kCoreMinCarriedHeight),
               playerPos.z - kCoreCarryAhead * c};
  }

  // Filling from 0 to 1 takes about 1 / 0.58 = 1.7 s after delivery, and the value then stays at
  // 1.
  if (powerGridIgnited) powerRestored01 = smaller(powerRestored01 + kPowerRisePerSec * h, 1);

  // Outside, the storm swells slowly between 0.38 and 0.90.
  squallIntensity01 =
      insideMercyLobby ? kLobbySquall : (std::sin(kSquallRate * simTimeSec) * 0.5f + 0.5f) * 0.52f + 0.38f;

  if (carAlarmActive) {
    // The lower bound makes the timer land on exactly 0, which is what the equality test below
    // relies on.
    carAlarmTimerSec = larger(carAlarmTimerSec - h, 0);
    if (carAlarmTimerSec == 0) carAlarmActive = false;
  }
  // Read after the countdown, so in the step where the alarm runs out the zombies already turn
  // back to the player.
  const bool alarm = carAlarmActive;

  const SimMurkfallVec3 target = alarm ? parkedCabPos : playerPos;
  const float zombieSpeed = alarm ? kZombieAlarmSpeed : kZombieChaseSpeed;
  for (SimMurkfallZombie& zombie : zombies) {
    if (!zombie.alive) continue;
    const float d = zombie.pos.distanceXZ(target);
    // A zombie within reach of its target stands still and keeps its previous distractedByAlarm
    // value. The test also keeps d well above zero for the divisions, and the longest stride, 0.05
    // * 3.2 = 0.16, cannot carry a zombie past its target.
    if (d > kZombieReach) {
      const float stride = h * zombieSpeed;
      zombie.pos.x += ((target.x - zombie.pos.x) / d) * stride;
      zombie.pos.z += ((target.z - zombie.pos.z) / d) * stride;
      zombie.distractedByAlarm = alarm;
    }
  }
}

// Picks up or delivers the core, whichever the carrying state allows. Returns 0 when nothing
// happened, 1 for a pickup and 2 for a delivery.
std::int64_t SimMurkfallArenaKernel::triggerInteract() {
  if (carryingConEdCore) {
    // The core cannot be dropped away from the substation.
    if (playerPos.distanceXZ(substationPos) > kDeliveryRange) return 0;
    carryingConEdCore = false;
    // Besides starting the power rise in step, this flag blocks any later pickup, so the reward of
    // 250 is not paid again while it stays set.
    powerGridIgnited = true;
    corePos = {substationPos.x, kDeliveredCoreHeight, substationPos.z + kDeliveredCoreOffsetZ};
    addSaturating(scrap, kDeliveryScrap);
    return 2;
  }
  if (powerGridIgnited) return 0;
  if (playerPos.distanceXZ(corePos) > kCorePickupRange) return 0;
  carryingConEdCore = true;
  return 1;
}

// Fires one shot at the nearest living zombie in front of the player. Returns 0 when nobody is
// hit, 1 for a wound and 2 for a kill.
std::int64_t SimMurkfallArenaKernel::triggerFire(bool isShotgun) {
  // Comes before the target search, so a shotgun blast that hits nothing still sets off the alarm.
  // Firing again near the cab restarts the full 14 s.
  if (isShotgun && playerPos.distanceXZ(parkedCabPos) <= kAlarmRange) {
    carAlarmActive = true;
    carAlarmTimerSec = kAlarmDurationSec;
  }

  const float forwardX = -std::sin(playerYaw);
  const float forwardZ = -std::cos(playerYaw);
  float best = kFireRange;
  SimMurkfallZombie* target = nullptr;
  for (SimMurkfallZombie& zombie : zombies) {
    if (!zombie.alive) continue;
    const float d = playerPos.distanceXZ(zombie.pos);
    // best shrinks with each accepted target, so the nearest zombie in the cone wins, and at equal
    // distance the earlier one. The lower limit avoids dividing by a distance near zero, and the
    // negated form also skips a NaN distance.
    if (!(kFireMinRange < d && d < best)) continue;
    const float cosine =
        (forwardX * (zombie.pos.x - playerPos.x) + forwardZ * (zombie.pos.z - playerPos.z)) / d;
    // The heading has length 1 and the dot product was divided by d, so this is the cosine of the
    // angle off the aim. 0.82 allows about 35 degrees to either side.
    if (cosine > kFireConeCos) {
      target = &zombie;
      best = d;
    }
  }
  if (target == nullptr) return 0;

  // A zombie with 100 hp would survive one sidearm hit at 45 and fall to a second at -10, while a
  // single shotgun hit would kill it. Health is not clamped at zero.
  target->hp -= isShotgun ? kShotgunDamage : kSidearmDamage;
  if (target->hp > 0) return 1;
  // The dead zombie stays in the vector; step, later shots and the snapshot count all go by this
  // flag.
  target->alive = false;
  addSaturating(scrap, powerGridIgnited ? kKillScrapPowered : kKillScrapDark);
  return 2;
}

// Copies the state, so later steps do not affect a snapshot already taken. The living zombies are
// counted afresh on each call.
SimMurkfallSnapshot SimMurkfallArenaKernel::snapshot() const {
  SimMurkfallSnapshot s;
  s.tick = tick;
  s.playerPos = playerPos;
  s.playerYaw = playerYaw;
  s.playerHP = playerHP;
  s.scrap = scrap;
  s.carryingConEdCore = carryingConEdCore;
  s.powerRestored01 = powerRestored01;
  s.insideMercyLobby = insideMercyLobby;
  s.mercyFloorIndex = mercyFloorIndex;
  s.squallIntensity01 = squallIntensity01;
  s.carAlarmActive = carAlarmActive;
  s.aliveZombies =
      std::count_if(zombies.begin(), zombies.end(), [](const SimMurkfallZombie& z) { return z.alive; });
  s.corePos = corePos;
  s.substationPos = substationPos;
  s.mercyLobbyPos = mercyLobbyPos;
  return s;
}

SimJsonValue SimJsonCoding<SimMurkfallVec3>::encode(const SimMurkfallVec3& v) {
  return SimJsonObjectBuilder().add("x", v.x).add("y", v.y).add("z", v.z).build();
}

SimMurkfallVec3 SimJsonCoding<SimMurkfallVec3>::decode(const SimJsonValue& value, const std::string& path) {
  const SimJsonObjectReader reader(value, path);
  // Braced initialization evaluates left to right, so if several coordinates are missing, x is the
  // one reported.
  return {reader.read<float>("x"), reader.read<float>("y"), reader.read<float>("z")};
}

SimJsonValue SimJsonCoding<SimMurkfallZombie>::encode(const SimMurkfallZombie& zombie) {
  return SimJsonObjectBuilder()
      .add("id", zombie.id)
      .add("pos", zombie.pos)
      .add("hp", zombie.hp)
      .add("alive", zombie.alive)
      .add("distractedByAlarm", zombie.distractedByAlarm)
      .build();
}

SimMurkfallZombie SimJsonCoding<SimMurkfallZombie>::decode(const SimJsonValue& value,
                                                           const std::string& path) {
  const SimJsonObjectReader reader(value, path);
  SimMurkfallZombie zombie(reader.read<std::int64_t>("id"), reader.read<SimMurkfallVec3>("pos"),
                           reader.read<float>("hp"));
  // The constructor takes only id, position and health, so both flags are restored afterwards.
  // Without this a zombie saved as dead would not be sure to come back dead.
  zombie.alive = reader.read<bool>("alive");
  zombie.distractedByAlarm = reader.read<bool>("distractedByAlarm");
  return zombie;
}

namespace {

// The snapshot repeats fourteen of the kernel's fields under the same names; both codecs
// share them.
template <class State>
void addSharedFields(SimJsonObjectBuilder& builder, const State& s) {
  // These strings are the stored format of both the snapshot and the kernel. Renaming one needs
  // the same change in readSharedFields, and data saved earlier would then fail to load.
  builder.add("tick", s.tick)
      .add("playerPos", s.playerPos)
      .add("playerYaw", s.playerYaw)
      .add("playerHP", s.playerHP)
      .add("scrap", s.scrap)
      .add("carryingConEdCore", s.carryingConEdCore)
      .add("powerRestored01", s.powerRestored01)
      .add("insideMercyLobby", s.insideMercyLobby)
      .add("mercyFloorIndex", s.mercyFloorIndex)
      .add("squallIntensity01", s.squallIntensity01)
      .add("carAlarmActive", s.carAlarmActive)
      .add("corePos", s.corePos)
      .add("substationPos", s.substationPos)
      .add("mercyLobbyPos", s.mercyLobbyPos);
}

// Each read is strict, so one missing or null key makes the whole decode throw.
template <class State>
void readSharedFields(const SimJsonObjectReader& reader, State& s) {
  s.tick = reader.read<std::int64_t>("tick");
  s.playerPos = reader.read<SimMurkfallVec3>("playerPos");
  s.playerYaw = reader.read<float>("playerYaw");
  s.playerHP = reader.read<float>("playerHP");
  s.scrap = reader.read<std::int64_t>("scrap");
  s.carryingConEdCore = reader.read<bool>("carryingConEdCore");
  s.powerRestored01 = reader.read<float>("powerRestored01");
  s.insideMercyLobby = reader.read<bool>("insideMercyLobby");
  s.mercyFloorIndex = reader.read<std::int64_t>("mercyFloorIndex");
  s.squallIntensity01 = reader.read<float>("squallIntensity01");
  s.carAlarmActive = reader.read<bool>("carAlarmActive");
  s.corePos = reader.read<SimMurkfallVec3>("corePos");
  s.substationPos = reader.read<SimMurkfallVec3>("substationPos");
  s.mercyLobbyPos = reader.read<SimMurkfallVec3>("mercyLobbyPos");
}

}  // namespace

SimJsonValue SimJsonCoding<SimMurkfallSnapshot>::encode(const SimMurkfallSnapshot& s) {
  SimJsonObjectBuilder builder;
  addSharedFields(builder, s);
  // The snapshot stores only the number of living zombies, so a kernel cannot be rebuilt from it.
  return builder.add("aliveZombies", s.aliveZombies).build();
}

SimMurkfallSnapshot SimJsonCoding<SimMurkfallSnapshot>::decode(const SimJsonValue& value,
                                                               const std::string& path) {
  const SimJsonObjectReader reader(value, path);
  SimMurkfallSnapshot s;
  readSharedFields(reader, s);
  s.aliveZombies = reader.read<std::int64_t>("aliveZombies");
  return s;
}

SimJsonValue SimJsonCoding<SimMurkfallArenaKernel>::encode(const SimMurkfallArenaKernel& k) {
  SimJsonObjectBuilder builder;
  addSharedFields(builder, k);
  // These fields let a restored kernel carry on where it stopped: simTimeSec sets the phase of the
  // storm, carAlarmTimerSec the alarm time left, and powerGridIgnited whether power keeps rising.
  return builder.add("simTimeSec", k.simTimeSec)
      .add("parkedCabPos", k.parkedCabPos)
      .add("powerGridIgnited", k.powerGridIgnited)
      .add("carAlarmTimerSec", k.carAlarmTimerSec)
      .add("zombies", k.zombies)
      .build();
}

SimMurkfallArenaKernel SimJsonCoding<SimMurkfallArenaKernel>::decode(const SimJsonValue& value,
                                                                     const std::string& path) {
  const SimJsonObjectReader reader(value, path);
  // Fields are filled into a local kernel, so a throw part-way hands no half-loaded state to the
  // caller.
  SimMurkfallArenaKernel k;
  readSharedFields(reader, k);
  k.simTimeSec = reader.read<float>("simTimeSec");
  k.parkedCabPos = reader.read<SimMurkfallVec3>("parkedCabPos");
  k.powerGridIgnited = reader.read<bool>("powerGridIgnited");
  k.carAlarmTimerSec = reader.read<float>("carAlarmTimerSec");
  // Replaces the whole list, including any zombies the default constructor may have placed. An
  // error inside names the element, for example "zombies[2].hp" when decoding from the top level.
  k.zombies = reader.read<std::vector<SimMurkfallZombie>>("zombies");
  return k;
}
