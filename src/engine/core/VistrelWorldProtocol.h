#pragma once

// The world contract: the engine never sees a game's own types. Everything it draws, steps,
// shows on the HUD, sends over SharePlay or drives from user input passes through these two
// interfaces.
//
// Ownership: a world is one long-lived object shared by reference. The session host and the
// renderer hold the same std::shared_ptr; closures that outlive a frame (frame and packet
// callbacks) hold it through std::weak_ptr. A world is never copied.
//
// Threads: the world has no lock. All writes and every VistrelPlayableGameWorld operation come
// from the main thread; the renderer's draw callback reads the drawable requirements and calls
// populateScene, and the engine keeps those reads apart from the world's steps. Getters must be
// cheap and must not block: the renderer reads them up to 120 times a second.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VistrelCamera.h"
#include "engine/core/VistrelEnvironmentPalette.h"
#include "engine/core/VistrelHUDRecords.h"
#include "engine/core/VistrelLanguage.h"
#include "engine/core/VistrelLocalizedASCMetadata.h"
#include "engine/core/VistrelSceneBuilder.h"
#include "engine/core/VistrelSharePlayPacket.h"
#include "platform/foundation/SimdMath.h"

// Meshes by stem; only passed through the contract here.
class VistrelMeshVault;

// What the renderer needs to draw a frame and the frame loop needs to advance time.
class VistrelWorldProtocol {
 public:
  virtual ~VistrelWorldProtocol() = default;

  // World clock in seconds, advanced by step().
  virtual float elapsedSeconds() const = 0;

  // Virtual-camera state. The engine changes single fields by reading, changing and writing back.
  virtual VistrelVCamState vcam() const = 0;
  virtual void setVcam(const VistrelVCamState& vcam) = 0;

  // The camera pose to draw this frame.
  virtual VistrelCameraPose activeCamera() const = 0;
  // Lighting and colour palette of the current realm.
  virtual VistrelEnvironmentPalette activeEnvironment() const = 0;
  // Camera-shake amount, 0 for none.
  virtual float cameraTrauma() const = 0;
  // Centre of the current ripple in x, y, z (world units) and its radius in w.
  virtual float4 rippleOriginAndRadius() const = 0;
  // Opacity of the ripple, 0 when none shows.
  virtual float rippleAlpha() const = 0;
  virtual bool showWaterPlane() const = 0;

  // Advances clock, decays, physics and camera by dt seconds. The renderer's dt is already
  // clamped to 0.001-0.05 s; the world applies its own limits on top.
  virtual void step(float dt) = 0;
  // Brings the camera pose to its current target at once, skipping the smoothing.
  virtual void convergeCameraImmediately() = 0;
  // Adds this frame's mesh instances (by stem only) and point lights to `into`. Reads the world
  // and changes nothing in it.
  virtual void populateScene(VistrelSceneBuilder& into, const VistrelMeshVault& vault) const = 0;

 protected:
  VistrelWorldProtocol() = default;
  VistrelWorldProtocol(const VistrelWorldProtocol&) = delete;
  VistrelWorldProtocol& operator=(const VistrelWorldProtocol&) = delete;
};

// One caption of the trailer's acts.
struct VistrelTrailerActCaption {
  std::string headline;
  std::string subline;

  friend bool operator==(const VistrelTrailerActCaption&, const VistrelTrailerActCaption&) = default;
};

// Everything the session host, the HUD, SharePlay and the tooling read or drive. Action id 0 is
// the primary action; other ids belong to the world.
class VistrelPlayableGameWorld : public VistrelWorldProtocol {
 public:
  // The game's title per UI language.
  virtual std::map<VistrelLanguage, std::string> gameDisplayTitle() const = 0;
  // Store-listing texts per locale (submission tooling only).
  virtual std::vector<VistrelLocalizedASCMetadata> ascMetadataCatalog() const = 0;
  // Captions of the trailer's acts (submission tooling only).
  virtual std::vector<VistrelTrailerActCaption> trailerActCaptions() const = 0;

  // Full state of the world's random generator. Read just before each local action and sent
  // with it; a peer adopts it when it replays that action.
  virtual std::uint64_t rngState() const = 0;
  virtual void setRngState(std::uint64_t state) = 0;

  // The game modes; each id is accepted by configureMode.
  virtual std::vector<VistrelModePreset> modePresets() const = 0;
  virtual std::int64_t activeModeIndex() const = 0;
  // The realms (visual themes); the engine uses only the count.
  virtual std::vector<std::string> realmNames() const = 0;
  virtual std::int64_t activeRealmIndex() const = 0;
  virtual void setActiveRealmIndex(std::int64_t index) = 0;

  // Orbit camera: yaw and pitch in radians, distance in world units. The engine clamps pitch to
  // 0.24-1.18 and distance to 12-38 before writing.
  virtual float orbitYaw() const = 0;
  virtual void setOrbitYaw(float yaw) = 0;
  virtual float orbitPitch() const = 0;
  virtual void setOrbitPitch(float pitch) = 0;
  virtual float orbitDistance() const = 0;
  virtual void setOrbitDistance(float distance) = 0;

  // One badge per seat; `isHuman` tells the host which seats the AI plays.
  virtual std::vector<VistrelPlayerBadge> playerBadges() const = 0;
  // Index into playerBadges of the seat whose turn it is; may lie outside the list, and then no
  // seat is active.
  virtual std::int64_t activePlayerIndex() const = 0;
  // The winner's name once the match is decided.
  virtual std::optional<std::string> winnerHeadlineName() const = 0;

  // HUD texts.
  virtual std::string bannerHeadline() const = 0;
  virtual std::string bannerSubline() const = 0;
  virtual std::string leftStatusHeadline() const = 0;
  virtual std::string leftStatusSubline() const = 0;
  virtual std::string primaryActionTitle() const = 0;
  virtual std::string primaryActionSubtitle() const = 0;
  // Whether action 0 may be taken now.
  virtual bool canExecutePrimaryAction() const = 0;
  // Die face to show on the HUD (the HUD clamps it to 1-6).
  virtual std::int64_t lastDieFaceDisplay() const = 0;
  virtual std::vector<VistrelTacticalButton> tacticalButtons() const = 0;

  // Number of sound cues asked for so far; it never decreases. The kind is meaningful only after
  // the counter has risen.
  virtual std::int64_t soundCueCounter() const = 0;
  virtual std::int64_t lastSoundCueKind() const = 0;

  // Starts a new match in a mode. An absent or zero seed keeps the current generator state; any
  // other seed reseeds it.
  virtual void configureMode(std::int64_t index, std::optional<std::uint64_t> customSeed) = 0;
  virtual void cycleCameraPreset() = 0;
  // Performs an action for the seat whose turn it is; false when refused.
  virtual bool executeAction(std::int64_t actionID) = 0;
  // Applies a packet from the peer: a match reset reconfigures the match; a game action is
  // replayed only for the seat active here, after adopting the packet's generator state. A world
  // that trails the peer may first finish what the peer had already done before acting (a roll
  // settling, its AI seats' turns). The turn number is ignored: the SharePlay link drops replays
  // within a session. True when applied.
  virtual bool applySharePlayPacket(const VistrelSharePlayPacket& packet) = 0;
  // Does now what applySharePlayPacket would first finish before replaying an action of the
  // peer's `seatIndex`, so the caller can compare the generator state with the packet's before it
  // is adopted. A world that never trails does nothing.
  virtual void catchUpForPeerAction(std::int64_t seatIndex) { (void)seatIndex; }
  // Stages a fixed capture scenario (submission tooling only).
  virtual void configureForPromoScenario(std::int64_t slotIndex) = 0;
};

using VistrelWorldRef = std::shared_ptr<VistrelWorldProtocol>;
using VistrelPlayableGameWorldRef = std::shared_ptr<VistrelPlayableGameWorld>;
