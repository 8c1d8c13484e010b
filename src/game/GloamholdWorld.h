#pragma once

// The dungeon world: the whole state of one match and the rules that change it. It is the game's
// implementation of the engine's world contract.
//
// Threads: created, stepped and read on the main thread only; the renderer's reads are kept apart
// from the world's steps by the engine (the world has no lock of its own).
//
// Determinism: everything follows from the mode, the seed and the actions taken. The dice tray
// steps in fixed sub-steps of its own, so the faces thrown dice settle on follow from the throw
// alone, whatever frame times the world is given.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/VistrelCamera.h"
#include "engine/core/VistrelDice.h"
#include "engine/core/VistrelWorldProtocol.h"
#include "platform/foundation/SimdMath.h"
// A plain record without sources of its own, so the rules still link only the engine core.
#include "engine/core/VistrelVaultSpec.h"
#include "game/GloamholdRecords.h"
#include "game/GridCoord.h"

class GloamholdWorld final : public VistrelPlayableGameWorld {
 public:
  // Gates the world: actions only while tacticalReady, the dice tray steps only while
  // rollingAttackDice, and finished holds from victory or defeat until the next mode set-up.
  enum class CombatPhase { tacticalReady, rollingAttackDice, finished };

  // Outcome of one path-search walk.
  struct PathStepResult {
    bool moved = false;
    bool breached = false;
    // The chest relic or shrine a hero used on its final tile.
    std::optional<std::string> looted;

    friend bool operator==(const PathStepResult&, const PathStepResult&) = default;
  };

  // World units between neighbouring tile centres.
  static constexpr float tileSpacing = 1.95f;
  // The tile of the rune shrine.
  static constexpr GridCoord shrineCoord{1, 2};
  // The seed of the opening match, which is also the generator's initial state: the game and
  // every tool that stages the opening board show the same first board.
  static constexpr std::uint64_t kOpeningSeed = 0xE4BE20267711ULL;
  // The text of a shrine use, which is also what looting reports for it.
  static constexpr const char* kShrineUseName = "Starfire Rune Shrine (+6 Party HP)";

  // The meshes the world names, for the engine's mesh vault. Built once on first use.
  static const VistrelVaultSpec& vaultSpec();

  // A new world with every stored value at its initial value, then `modeIndex` set up with
  // `seed` (0 keeps the initial generator state) and the camera settled.
  GloamholdWorld(std::int64_t modeIndex, std::uint64_t seed);

  // --- board geometry and generator ---------------------------------------------------------

  // Chamber 0-3 of a tile: 0 top left, 1 top right, 2 bottom left, 3 bottom right (z 5-9 is
  // the top half).
  static std::int64_t chamberIndex(const GridCoord& tile);
  // The tile's centre on the horizontal plane, (x, z) in world units.
  static float2 worldXZ(const GridCoord& tile);
  // Alive, and a hero or standing in a revealed chamber. Inactive units neither act, nor can be
  // targeted, nor block paths.
  bool isUnitActive(const GloamholdUnit& unit) const;

  // One xorshift64* step on the generator state.
  std::uint64_t nextRandom();
  // One step, as the low 24 bits of its output over 2^24: in [0, 1).
  float nextFloat01();

  // --- board rules --------------------------------------------------------------------------

  bool canStepAdjacent(const GridCoord& from, const GridCoord& to, bool allowOpeningClosedDoor) const;
  // Opens the first closed door between the two tiles, else the first closed door beside `to`,
  // and reveals the chambers on both sides of it. True when a door opened.
  bool openDoorIfCrossed(const GridCoord& from, const GridCoord& to);
  // Indices of the units `unitIdx` can attack within `customRange` (else its attack range), in
  // unit order.
  std::vector<std::int64_t> validTargets(std::int64_t unitIdx, std::optional<std::int64_t> customRange) const;
  // Walks the unit up to `maxSteps` tiles along a breadth-first path toward its objective;
  // heroes open doors on the way and loot on the tile they end on.
  PathStepResult bfsStepTowardObjective(std::int64_t unitIdx, std::int64_t maxSteps);
  // Opens a chest beside the unit or uses the shrine; the name of what was used.
  std::optional<std::string> tryLootNearbyChestOrShrine(std::int64_t unitIdx);

  // --- turn rules ---------------------------------------------------------------------------

  void beginCombatDiceThrow(std::int64_t targetUnitIdx, std::int64_t bonusDmg);
  void resolveSettledCombatDice();
  void checkExpeditionVictoryOrDefeat();
  void applyDirectDamage(std::int64_t toUnit, std::int64_t amount, std::int64_t bySeat);
  void consumeAPAndAdvanceIfNeeded(std::int64_t cost);
  // Plays one automatic action for the active unit and lets its dice settle (at most 240 steps
  // of 1/60 s). For headless play; the application never calls it.
  void stepSimulatedPlaytestTurn();

  // One smoothing step of the camera toward the shot the world wants now.
  void updateCamera(float dt);

  // --- state, readable by the game module ---------------------------------------------------

  const std::vector<GloamholdSeat>& seats() const { return seats_; }
  const std::vector<GloamholdUnit>& units() const { return units_; }
  const std::vector<GloamholdDoor>& doors() const { return doors_; }
  const std::vector<GloamholdChest>& chests() const { return chests_; }
  bool shrineUsedThisRound() const { return shrineUsedThisRound_; }
  std::set<std::int64_t> revealedChambers() const;
  bool isChamberRevealed(std::int64_t chamber) const;
  std::int64_t activeUnitIndex() const { return activeUnitIndex_; }
  // The active unit, or null when the active index lies outside the unit list.
  const GloamholdUnit* activeUnit() const;
  std::int64_t remainingAP() const { return remainingAP_; }
  std::int64_t roundNumber() const { return roundNumber_; }
  const std::optional<std::string>& winnerText() const { return winnerText_; }
  std::optional<bool> heroesWon() const { return heroesWon_; }
  CombatPhase phase() const { return phase_; }
  std::optional<std::int64_t> pendingTargetUnitIndex() const { return pendingTargetUnitIndex_; }
  std::int64_t pendingSkillBonusDmg() const { return pendingSkillBonusDmg_; }
  const std::vector<VistrelDieBody>& dice() const { return dice_; }
  std::int64_t diceBounceCount() const { return diceBounceCount_; }
  std::int64_t cameraPresetIndex() const { return cameraPresetIndex_; }

  // --- VistrelWorldProtocol -----------------------------------------------------------------

  float elapsedSeconds() const override { return elapsedSeconds_; }
  VistrelVCamState vcam() const override { return vcam_; }
  void setVcam(const VistrelVCamState& vcam) override { vcam_ = vcam; }
  VistrelCameraPose activeCamera() const override { return activeCamera_; }
  VistrelEnvironmentPalette activeEnvironment() const override;
  float cameraTrauma() const override { return cameraTrauma_; }
  float4 rippleOriginAndRadius() const override { return rippleOriginAndRadius_; }
  float rippleAlpha() const override { return rippleAlpha_; }
  bool showWaterPlane() const override { return true; }
  void step(float dt) override;
  void convergeCameraImmediately() override;
  void populateScene(VistrelSceneBuilder& into, const VistrelMeshVault& vault) const override;

  // --- VistrelPlayableGameWorld -------------------------------------------------------------

  std::map<VistrelLanguage, std::string> gameDisplayTitle() const override;
  std::vector<VistrelLocalizedASCMetadata> ascMetadataCatalog() const override;
  std::vector<VistrelTrailerActCaption> trailerActCaptions() const override;
  std::uint64_t rngState() const override { return rngState_; }
  void setRngState(std::uint64_t state) override { rngState_ = state; }
  std::vector<VistrelModePreset> modePresets() const override;
  std::int64_t activeModeIndex() const override { return activeModeIndex_; }
  std::vector<std::string> realmNames() const override;
  std::int64_t activeRealmIndex() const override { return activeRealmIndex_; }
  void setActiveRealmIndex(std::int64_t index) override { activeRealmIndex_ = index; }
  float orbitYaw() const override { return orbitYaw_; }
  void setOrbitYaw(float yaw) override { orbitYaw_ = yaw; }
  float orbitPitch() const override { return orbitPitch_; }
  void setOrbitPitch(float pitch) override { orbitPitch_ = pitch; }
  float orbitDistance() const override { return orbitDistance_; }
  void setOrbitDistance(float distance) override { orbitDistance_ = distance; }
  std::vector<VistrelPlayerBadge> playerBadges() const override;
  std::int64_t activePlayerIndex() const override;
  std::optional<std::string> winnerHeadlineName() const override { return winnerText_; }
  std::string bannerHeadline() const override { return bannerHeadline_; }
  std::string bannerSubline() const override { return bannerSubline_; }
  std::string leftStatusHeadline() const override;
  std::string leftStatusSubline() const override;
  std::string primaryActionTitle() const override;
  std::string primaryActionSubtitle() const override;
  bool canExecutePrimaryAction() const override;
  std::int64_t lastDieFaceDisplay() const override { return lastDieFaceDisplay_; }
  std::vector<VistrelTacticalButton> tacticalButtons() const override;
  std::int64_t soundCueCounter() const override { return soundCueCounter_; }
  std::int64_t lastSoundCueKind() const override { return lastSoundCueKind_; }
  void configureMode(std::int64_t index, std::optional<std::uint64_t> customSeed) override;
  void cycleCameraPreset() override;
  bool executeAction(std::int64_t actionID) override;
  bool applySharePlayPacket(const VistrelSharePlayPacket& packet) override;
  void catchUpForPeerAction(std::int64_t seatIndex) override;
  void configureForPromoScenario(std::int64_t slotIndex) override;

 private:
  friend struct GloamholdWorldTestAccess;

  bool isValidUnitIndex(std::int64_t index) const {
    return index >= 0 && index < static_cast<std::int64_t>(units_.size());
  }
  bool isValidSeatIndex(std::int64_t index) const {
    return index >= 0 && index < static_cast<std::int64_t>(seats_.size());
  }
  // Index of the first door joining the two tiles, or -1.
  std::int64_t doorBetween(const GridCoord& a, const GridCoord& b) const;
  // Whether some open door has one tile in each of the two chambers.
  bool chambersJoinedByOpenDoor(std::int64_t chamberA, std::int64_t chamberB) const;
  // A unit other than `exceptUnit` that is alive and in play stands on `tile`.
  bool isTileOccupied(const GridCoord& tile, std::int64_t exceptUnit) const;
  bool isLootAvailable(const GloamholdUnit& unit) const;
  void healLivingHeroes(std::int64_t amount);
  void revealChamber(std::int64_t chamber);
  void raiseCue(std::int64_t kind);
  void restartRipple(const GridCoord& tile, float alpha);
  void turnToward(GloamholdUnit& unit, const GridCoord& tile) const;
  // The two combat dice at rest in the tray, as a new world has them.
  void restDiceAsNew();
  // Lets a roll in progress settle and resolve at once; false when it did not settle.
  bool finishRollingDice();
  // Brings this world to where a peer's action for `seatIndex` was taken: the roll in progress
  // finished and the AI seats' turns before it played.
  void catchUpWithPeer(std::int64_t seatIndex);

  bool performPrimary();
  bool performMove();
  bool performSkill();
  bool performLoot();
  bool performGuard();

  std::vector<GloamholdSeat> seats_;
  std::vector<GloamholdUnit> units_;
  std::vector<GloamholdDoor> doors_;
  std::vector<GloamholdChest> chests_;
  bool shrineUsedThisRound_ = false;
  // Bit c set: chamber c is revealed. Only chambers 0-3 exist.
  std::uint8_t revealedChamberBits_ = 1;
  std::uint64_t rngState_ = kOpeningSeed;
  std::int64_t activeModeIndex_ = 0;
  std::int64_t activeRealmIndex_ = 0;
  float orbitYaw_ = -0.32f;
  float orbitPitch_ = 0.72f;
  float orbitDistance_ = 25.0f;
  float elapsedSeconds_ = 0.0f;
  VistrelVCamState vcam_;
  VistrelCameraPose activeCamera_;
  float cameraTrauma_ = 0.0f;
  float4 rippleOriginAndRadius_{0.0f, 0.0f, 0.0f, -1.0f};
  float rippleAlpha_ = 0.0f;
  std::int64_t activeUnitIndex_ = 0;
  std::int64_t remainingAP_ = 2;
  std::int64_t roundNumber_ = 1;
  std::optional<std::string> winnerText_;
  std::optional<bool> heroesWon_;
  CombatPhase phase_ = CombatPhase::tacticalReady;
  std::optional<std::int64_t> pendingTargetUnitIndex_;
  std::int64_t pendingSkillBonusDmg_ = 0;
  std::vector<VistrelDieBody> dice_;
  std::int64_t diceBounceCount_ = 0;
  std::int64_t lastDieFaceDisplay_ = 6;
  std::string bannerHeadline_ = "Sunblade Paladin — Breach the Keep Gates!";
  std::string bannerSubline_ =
      "2 Action Points per Hero · Open Brass Doors, Loot Relics & Slay the Cinder Wyrm";
  std::int64_t soundCueCounter_ = 0;
  std::int64_t lastSoundCueKind_ = 0;
  std::int64_t cameraPresetIndex_ = 0;
  // Frame time the dice tray has not stepped yet (less than one sub-step).
  float diceCarrySec_ = 0.0f;
};
