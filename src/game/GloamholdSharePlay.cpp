// SharePlay packet application and the staged promotional scenarios.

#include <cstdint>

#include "game/GloamholdWorld.h"

namespace {

constexpr std::uint64_t kPromoSeedBase = 0xE4BE9000ULL;
// More AI actions than the seats before a peer's turn could ever take in one round.
constexpr int kMaxCatchUpActions = 64;

// The realm a peer names, reduced to the palette it selects: the stored index then stays within
// the realm list, so the host's next realm cycle (index + 1) cannot overflow.
std::int64_t realmShownBy(std::int64_t realmIndex, std::int64_t realmCount) {
  if (realmIndex < 0 || realmCount <= 0) return 0;
  return realmIndex % realmCount;
}

}  // namespace

bool GloamholdWorld::applySharePlayPacket(const VistrelSharePlayPacket& packet) {
  if (const auto* reset = packet.asMatchReset()) {
    activeRealmIndex_ = realmShownBy(reset->realmIndex, static_cast<std::int64_t>(realmNames().size()));
    configureMode(reset->modeIndex, reset->seed);
    return true;
  }
  const auto* action = packet.asGameAction();
  if (action == nullptr) return false;

  // Each machine plays the AI seats itself, so an action for a seat that is not human here would
  // run twice.
  if (!isValidSeatIndex(action->seatIndex) || !seats_[static_cast<std::size_t>(action->seatIndex)].isHuman) {
    return false;
  }
  catchUpWithPeer(action->seatIndex);
  const GloamholdUnit* unit = activeUnit();
  if (unit != nullptr ? action->seatIndex != unit->controllerSeat : action->seatIndex != 0) return false;
  // The turn number is not read: telling replays apart is the SharePlay link's business.
  rngState_ = action->rngStateBefore;
  return executeAction(action->actionID);
}

void GloamholdWorld::catchUpForPeerAction(std::int64_t seatIndex) {
  if (isValidSeatIndex(seatIndex) && seats_[static_cast<std::size_t>(seatIndex)].isHuman)
    catchUpWithPeer(seatIndex);
}

void GloamholdWorld::catchUpWithPeer(std::int64_t seatIndex) {
  // A peer acts only once its own dice have settled and its own AI has played the seats before
  // the one it acts for. This machine may trail it by a few frames (or by its AI's think time):
  // what it has still to do follows from the throw and the generator alone, so it is done now,
  // and the action then meets the state it was taken in. Only AI seats are played here; a human
  // seat's turn is never taken for it.
  for (int i = 0; i < kMaxCatchUpActions; ++i) {
    if (phase_ == CombatPhase::rollingAttackDice && !finishRollingDice()) return;
    if (phase_ != CombatPhase::tacticalReady || winnerText_.has_value()) return;
    const GloamholdUnit* unit = activeUnit();
    if (unit == nullptr || unit->controllerSeat == seatIndex || !isValidSeatIndex(unit->controllerSeat) ||
        seats_[static_cast<std::size_t>(unit->controllerSeat)].isHuman) {
      return;
    }
    // The AI's whole behaviour is the primary action, as the session host's pacing plays it.
    if (!executeAction(0)) return;
  }
}

void GloamholdWorld::configureForPromoScenario(std::int64_t slotIndex) {
  const std::int64_t s = slotIndex;
  const std::int64_t mode = (s == 3 || s == 5) ? 1 : (s <= 2 ? 0 : 3);
  configureMode(mode, static_cast<std::uint64_t>(s) * 89ULL + kPromoSeedBase);
  // The faces thrown dice settle on depend on how they lay before the throw, so the dice start
  // from rest as in a new world: a slot then stages the same scene whatever the world did before.
  restDiceAsNew();

  revealedChamberBits_ = 0x0F;
  for (std::size_t i = 0; i < doors_.size(); ++i) doors_[i].isOpen = i < 3;

  // Turns after the match is decided change nothing, so the count stops there; this also keeps a
  // huge slot from running for ever.
  const std::int64_t turns = s < 0 ? 0 : (s > (INT64_MAX - 5) / 2 ? INT64_MAX : 2 * s + 5);
  for (std::int64_t t = 0; t < turns && !winnerText_.has_value() && phase_ != CombatPhase::finished; ++t) {
    stepSimulatedPlaytestTurn();
  }

  winnerText_.reset();
  phase_ = CombatPhase::tacticalReady;

  if (s == 0 || s == 2) {
    activeRealmIndex_ = 0;
    cameraPresetIndex_ = 0;
    orbitYaw_ = -0.34f;
    orbitPitch_ = 0.7f;
    orbitDistance_ = 24.0f;
  } else if (s == 1) {
    activeRealmIndex_ = 0;
    phase_ = CombatPhase::rollingAttackDice;
    // Left mid-air: the dice must also be marked moving, or the tray would never step them and the
    // pending attack would never resolve.
    const float3 midAir[2] = {{-10.6f, 1.35f, 8.3f}, {-9.4f, 1.62f, 8.6f}};
    for (std::size_t i = 0; i < dice_.size() && i < 2; ++i) {
      dice_[i].position = midAir[i];
      dice_[i].isSettled = false;
      dice_[i].settleTimer = 0.0f;
    }
  } else if (s == 3 || s == 6 || s >= 8) {
    activeRealmIndex_ = 3;
    cameraPresetIndex_ = 0;
    orbitYaw_ = 0.38f;
    orbitPitch_ = 0.66f;
    orbitDistance_ = 23.5f;
  } else if (s == 4 || s == 5) {
    activeRealmIndex_ = 2;
    cameraPresetIndex_ = 2;
  } else if (s == 7) {
    activeRealmIndex_ = 1;
    cameraPresetIndex_ = 1;
  }
}
