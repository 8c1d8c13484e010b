/*
 * Gives tests a world whose answers are plain field values: the getters return what the fields
 * hold at the moment of the call, so a test can change a field between two calls. State moves
 * through step, the setters, configureMode, executeAction and applySharePlayPacket. A packet is
 * logged first, then ends in configureMode or executeAction, so those two hold the rules for
 * direct calls and packets alike. The generator state rng ties them together: a mode change may
 * seed it, a packet may replace it, and an accepted action records it and then advances it.
 */
#pragma once

// A small world implementing both world interfaces, for engine tests: every property is a public
// field the test sets, and every operation is recorded. Its rules are just enough to exercise the
// contract: an accepted action advances the generator and raises a sound cue; a game-action
// packet applies only for the active seat, after adopting the packet's generator state.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VistrelWorldProtocol.h"

namespace enginetest {

// The fields are independent of one another and nothing keeps them in step. A test that changes
// activePlayer, for example, must also change badges if it needs the two to agree.
class FakeWorld final : public VistrelPlayableGameWorld {
 public:
  // Each call builds a separate world with the default field values, so two fakes share no state
  // and can stand for two peers.
  static std::shared_ptr<FakeWorld> make() { return std::make_shared<FakeWorld>(); }

  // --- drawable state ---
  float elapsed = 0.0f;
  VistrelVCamState vcamState;
  // The values follow the member order of the pose: label, eye, target, up, focal length, f-stop,
  // focus distance, roll.
  VistrelCameraPose camera{
      "Fake Crane", {-7.0f, 17.5f, 20.5f}, {0.0f, 0.9f, 0.0f}, {0.0f, 1.0f, 0.0f}, 32.0f, 2.4f, 22.0f, 0.0f};
  // Designated initializers must follow the declaration order of the struct's members, so a new
  // entry has to go in at its member's place.
  VistrelEnvironmentPalette palette{.sunDirection = {0.3f, 0.8f, 0.2f},
                                    .sunRadiance = {3.0f, 2.8f, 2.5f},
                                    .skyZenith = {0.2f, 0.3f, 0.6f},
                                    .skyHorizon = {0.7f, 0.6f, 0.5f},
                                    .waterDeepTint = {0.02f, 0.1f, 0.15f},
                                    .tableInnerTint = {0.5f, 0.4f, 0.3f},
                                    .tableOuterTint = {0.3f, 0.3f, 0.3f},
                                    .waterLevelY = -0.6f,
                                    .starlightFactor = 0.1f,
                                    .lavaFactor = 0.0f,
                                    .exposure = 1.1f,
                                    .godRayStrength = 0.4f,
                                    .mistDensity = 0.01f};
  float trauma = 0.0f;
  float4 ripple{0.0f, 0.0f, 0.0f, -1.0f};
  float rippleAlphaValue = 0.0f;
  bool waterPlane = true;
  // Called by populateScene; empty adds nothing.
  std::function<void(VistrelSceneBuilder&)> fillScene;

  // --- playable state ---
  std::map<VistrelLanguage, std::string> titles{{VistrelLanguage::english, "FAKE WORLD"}};
  std::vector<VistrelLocalizedASCMetadata> ascMetadata;
  std::vector<VistrelTrailerActCaption> captions;
  // Must not be zero: nextRandom maps 0 to 0, and the generator would then stand still.
  std::uint64_t rng = 0xE4BE20267711ull;
  std::vector<VistrelModePreset> modes{{0, "Mode A", "Mode A Full", "First mode"},
                                       {1, "Mode B", "Mode B Full", "Second mode"}};
  // configureMode and setActiveRealmIndex store any index as given, without comparing it with the
  // size of modes or realms.
  std::int64_t modeIndex = 0;
  std::vector<std::string> realms{"Realm One", "Realm Two"};
  std::int64_t realmIndex = 0;
  float yaw = -0.32f;
  float pitch = 0.72f;
  float distance = 25.0f;
  std::vector<VistrelPlayerBadge> badges{{0, "Player 1", "Hero", {1.0f, 0.8f, 0.2f}, true},
                                         {1, "Player 2", "Overlord", {0.6f, 0.2f, 0.9f}, false}};
  std::int64_t activePlayer = 0;
  std::optional<std::string> winner;
  std::string headline = "Banner";
  std::string subline = "Banner subline";
  std::string statusHeadline = "Status";
  std::string statusSubline = "Status subline";
  std::string actionTitle = "Attack";
  std::string actionSubtitle = "1 AP";
  bool canExecutePrimary = true;
  std::int64_t dieFace = 6;
  std::vector<VistrelTacticalButton> buttons{{1, "Move", "1 AP", true, true},
                                             {2, "Guard", "1 AP", true, false}};
  // Goes up by one with each accepted action, so a reader can notice a new cue even when cueKind
  // keeps the same value.
  std::int64_t cueCounter = 0;
  std::int64_t cueKind = 0;
  // Whether executeAction accepts.
  bool acceptActions = true;

  // --- recorded calls ---
  std::vector<float> stepDts;
  int convergeCalls = 0;
  // Mutable because populateScene is const but still has to count its calls.
  mutable int populateCalls = 0;
  // Mode index and seed exactly as passed in, from direct calls and from match-reset packets
  // alike. An absent seed and a seed of 0 stay distinguishable here, although both leave rng
  // alone.
  std::vector<std::pair<std::int64_t, std::optional<std::uint64_t>>> configureCalls;
  int cameraPresetCycles = 0;
  // Actions as run: (seat, action id, generator state before).
  struct ActionRecord {
    std::int64_t seat;
    std::int64_t actionID;
    std::uint64_t rngBefore;
    // Compares all three fields, so a test can check a whole action log against an expected
    // vector.
    friend bool operator==(const ActionRecord&, const ActionRecord&) = default;
  };
  std::vector<ActionRecord> actions;
  // Every packet received, in order, including those that applySharePlayPacket then refuses.
  // Compare with actions to see which ones took effect.
  std::vector<VistrelSharePlayPacket> packets;
  std::vector<std::int64_t> promoSlots;

  // --- VistrelWorldProtocol ---
  float elapsedSeconds() const override { return elapsed; }
  VistrelVCamState vcam() const override { return vcamState; }
  void setVcam(const VistrelVCamState& value) override { vcamState = value; }
  VistrelCameraPose activeCamera() const override { return camera; }
  VistrelEnvironmentPalette activeEnvironment() const override { return palette; }
  float cameraTrauma() const override { return trauma; }
  float4 rippleOriginAndRadius() const override { return ripple; }
  float rippleAlpha() const override { return rippleAlphaValue; }
  bool showWaterPlane() const override { return waterPlane; }
  // Logs dt as it arrives and adds it without clamping, so steps of 0.5 and 0.25 leave elapsed at
  // 0.75 when it started at 0.
  void step(float dt) override {
    stepDts.push_back(dt);
    elapsed += dt;
  }
  void convergeCameraImmediately() override { ++convergeCalls; }
  void populateScene(VistrelSceneBuilder& into, const VistrelMeshVault&) const override {
    // Counted before fillScene is tested, so a call that adds nothing still shows up.
    ++populateCalls;
    if (fillScene) fillScene(into);
  }

  // --- VistrelPlayableGameWorld ---
  std::map<VistrelLanguage, std::string> gameDisplayTitle() const override { return titles; }
  std::vector<VistrelLocalizedASCMetadata> ascMetadataCatalog() const override { return ascMetadata; }
  std::vector<VistrelTrailerActCaption> trailerActCaptions() const override { return captions; }
  std::uint64_t rngState() const override { return rng; }
  void setRngState(std::uint64_t state) override { rng = state; }
  std::vector<VistrelModePreset> modePresets() const override { return modes; }
  std::int64_t activeModeIndex() const override { return modeIndex; }
  std::vector<std::string> realmNames() const override { return realms; }
  std::int64_t activeRealmIndex() const override { return realmIndex; }
  void setActiveRealmIndex(std::int64_t index) override { realmIndex = index; }
  float orbitYaw() const override { return yaw; }
  void setOrbitYaw(float value) override { yaw = value; }
  float orbitPitch() const override { return pitch; }
  void setOrbitPitch(float value) override { pitch = value; }
  float orbitDistance() const override { return distance; }
  void setOrbitDistance(float value) override { distance = value; }
  std::vector<VistrelPlayerBadge> playerBadges() const override { return badges; }
  std::int64_t activePlayerIndex() const override { return activePlayer; }
  std::optional<std::string> winnerHeadlineName() const override { return winner; }
  std::string bannerHeadline() const override { return headline; }
  std::string bannerSubline() const override { return subline; }
  std::string leftStatusHeadline() const override { return statusHeadline; }
  std::string leftStatusSubline() const override { return statusSubline; }
  std::string primaryActionTitle() const override { return actionTitle; }
  std::string primaryActionSubtitle() const override { return actionSubtitle; }
  bool canExecutePrimaryAction() const override { return canExecutePrimary; }
  std::int64_t lastDieFaceDisplay() const override { return dieFace; }
  std::vector<VistrelTacticalButton> tacticalButtons() const override { return buttons; }
  std::int64_t soundCueCounter() const override { return cueCounter; }
  std::int64_t lastSoundCueKind() const override { return cueKind; }

  void configureMode(std::int64_t index, std::optional<std::uint64_t> customSeed) override {
    // Logged before anything changes, so the entry holds the caller's arguments and not the
    // resulting state.
    configureCalls.emplace_back(index, customSeed);
    modeIndex = index;
    // A missing seed and a seed of 0 both keep the current generator state; a seed of 7 sets rng
    // to 7. This also keeps zero, which nextRandom cannot leave, from getting in by this route.
    if (customSeed && *customSeed != 0) rng = *customSeed;
  }
  void cycleCameraPreset() override { ++cameraPresetCycles; }
  bool executeAction(std::int64_t actionID) override {
    // A refused action leaves no trace: no record, no new generator state and no cue.
    if (!acceptActions) return false;
    // Must come before rng advances, since the record promises the state the action started from.
    // The active seat stays the same afterwards; a test that wants the turn to pass sets
    // activePlayer itself.
    actions.push_back({activePlayer, actionID, rng});
    rng = nextRandom(rng);
    ++cueCounter;
    cueKind = 1;
    return true;
  }
  bool applySharePlayPacket(const VistrelSharePlayPacket& packet) override {
    packets.push_back(packet);
    // A reset is accepted whichever seat is active, and it leaves activePlayer as it was. The
    // realm is set here because configureMode deals only with the mode and the seed.
    if (const auto* reset = packet.asMatchReset()) {
      realmIndex = reset->realmIndex;
      configureMode(reset->modeIndex, reset->seed);
      return true;
    }
    // Whatever is not a match reset is taken to be a game action, so asGameAction must return a
    // non-null pointer at this point.
    const auto& action = *packet.asGameAction();
    // Tested before the generator state is adopted, so a packet from the wrong seat leaves rng
    // unchanged.
    if (action.seatIndex != activePlayer) return false;
    // Has to precede executeAction, which records rng and draws from it. A packet carrying state 5
    // is thus recorded with rngBefore 5 and leaves rng at nextRandom(5), whatever this world held
    // before.
    rng = action.rngStateBefore;
    return executeAction(action.actionID);
  }
  void configureForPromoScenario(std::int64_t slotIndex) override { promoSlots.push_back(slotIndex); }

  // A fixed step of the generator state, so that equal states give equal draws on two fakes.
  static std::uint64_t nextRandom(std::uint64_t state) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // The product wraps modulo 2^64, which is well defined for unsigned integers.
    return state * 2685821657736338717ull;
  }
};

}  // namespace enginetest
