#pragma once

// The one object per window that joins a game world to the engine. It owns the world (through the
// playable-world contract), the mesh vault, the renderer, the SharePlay coordinator and the
// game-feel juice controller; publishes what the shell and the HUD show; runs the frame step that
// advances the world, voices its sound cues, paces the AI seats and refreshes the HUD; and offers
// the user actions.
//
// Threads: main thread only. The renderer's frame closure, which may run wherever the renderer
// draws, only posts the step to the main queue; the coordinator delivers packets on the main
// thread. Nothing is locked.
//
// Ownership: made by create() and held by std::shared_ptr (the shell owns it). The frame closure,
// the packet closure and the live-device QA task hold it weakly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/VistrelLanguage.h"
#include "engine/core/VistrelVaultSpec.h"
#include "engine/core/VistrelWorldProtocol.h"
#include "engine/hud/VistrelHUDViewState.h"
#include "engine/vault/VistrelMeshVault.h"
#include "platform/audio/AudioOutput.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Published.h"
#include "platform/gpu/Gpu.h"
#include "platform/net/GroupSession.h"

class KezGameFeelJuiceControllerV1030;
class KezSoundKez4AdaptiveMusicEngineV950;
class KezWeaponCoreHapticsV1250;
class VistrelMetal4Renderer;
class VistrelProceduralSoundCues;
class VistrelSharePlayCoordinator;
class VornhollowTelemetry;

class VistrelUniversalSessionHost : public std::enable_shared_from_this<VistrelUniversalSessionHost> {
 public:
  // Time the AI seat "thinks" before its primary action, in accumulated frame time.
  static constexpr float kAIThinkSeconds = 0.62f;
  // The HUD is rebuilt on every this many frame steps, besides the rebuilds events cause.
  static constexpr std::int64_t kHUDSyncEveryFrames = 8;
  // The most fixed steps one frame may take to catch up with the clock (useFixedFrameStep).
  static constexpr int kMaxFixedStepsPerFrame = 10;
  // Delay of the live-device QA run after start-up.
  static constexpr double kLiveDeviceQADelaySec = 1.1;
  static constexpr const char* kLiveDeviceQASwitch = "--live-device-qa";

  // Everything the host reaches outside itself. standard() gives the process's own; tests pass
  // their own queue, clock, arguments, folders, SharePlay settings and presentation services so
  // several hosts can run in one process.
  struct Services {
    platform::MainQueue* queue = nullptr;
    const platform::Clock* clock = nullptr;
    platform::ProcessInfo process;
    // The GPU device the vault and the renderer use; the window's device in the application.
    std::shared_ptr<platform::gpu::Device> device;
    VistrelVaultFolders vaultFolders;
    platform::net::GroupSessionSettings sharePlaySettings;
    // The host to join automatically while no session is active (GLOAMHOLD_SHAREPLAY_PEER).
    std::optional<std::pair<std::string, std::uint16_t>> sharePlayPeer;
    VornhollowTelemetry* telemetry = nullptr;
    // The weapon-haptics player the frame step and accepted actions pulse, and the adaptive score
    // the host starts and mutes; either absent: not driven.
    KezWeaponCoreHapticsV1250* haptics = nullptr;
    KezSoundKez4AdaptiveMusicEngineV950* music = nullptr;
    // Where the live-device QA run writes its frame and report; none: its folder in Documents.
    std::optional<std::filesystem::path> liveDeviceQAFolder;
    // Where the procedural cues sound; a machine without sound output plays them silently.
    std::shared_ptr<platform::audio::AudioOutput> audioOutput;
    // Builds the renderer for the device, world and vault; absent or returning null: no renderer.
    std::function<std::shared_ptr<VistrelMetal4Renderer>(const std::shared_ptr<platform::gpu::Device>&,
                                                         const VistrelWorldRef&,
                                                         const std::shared_ptr<VistrelMeshVault>&)>
        makeRenderer;

    // The process's main queue, system clock, arguments, standard vault folders, the SharePlay
    // settings of the environment, the shared telemetry client, weapon haptics and adaptive score,
    // and the real renderer.
    static Services standard(std::shared_ptr<platform::gpu::Device> device);
  };

  // Builds the host in the documented start-up order. A missing device is a broken contract: the
  // program stops.
  static std::shared_ptr<VistrelUniversalSessionHost> create(std::string appTelemetrySlug,
                                                             VistrelPlayableGameWorldRef world,
                                                             VistrelVaultSpec vaultSpec, Services services);
  ~VistrelUniversalSessionHost();
  VistrelUniversalSessionHost(const VistrelUniversalSessionHost&) = delete;
  VistrelUniversalSessionHost& operator=(const VistrelUniversalSessionHost&) = delete;

  // --- owned parts ---------------------------------------------------------------------------
  const VistrelPlayableGameWorldRef& world() const { return world_; }
  const std::shared_ptr<VistrelMeshVault>& vault() const { return vault_; }
  // What the user must know about the vault's meshes (none loaded, some missing, a damaged loose
  // file kept out of the archive), as one sentence; nothing when every mesh loaded whole.
  std::optional<std::string> vaultNotice() const;
  // Absent when the renderer could not be made: then nothing is drawn and the world never steps.
  const std::shared_ptr<VistrelMetal4Renderer>& renderer() const { return renderer_; }
  VistrelSharePlayCoordinator& sharePlay() const { return *sharePlay_; }
  KezGameFeelJuiceControllerV1030& juice() const { return *juice_; }
  VistrelProceduralSoundCues& soundCues() const { return *synth_; }

  // --- published state -----------------------------------------------------------------------
  // Fires before any published value changes (the host's own and the coordinator's): what the
  // window needs to know to repaint the HUD. hudState is written only when a rebuild differs from
  // what it holds, so the periodic rebuilds of an unchanged match announce nothing.
  platform::ChangeSignal objectWillChange;
  platform::Published<VistrelHUDViewState> hudState{VistrelHUDViewState{}, &objectWillChange};
  platform::Published<VistrelLanguage> language{VistrelLanguage::english, &objectWillChange};
  platform::Published<bool> tabletopFlip{false, &objectWillChange};
  platform::Published<bool> muted{false, &objectWillChange};
  platform::Published<bool> simulcam{false, &objectWillChange};
  platform::Published<bool> showModeSheet{false, &objectWillChange};

  // --- frame step ----------------------------------------------------------------------------
  // The closure the renderer calls with each frame's dt. It does not step inline: it posts the
  // step to the main queue, so the frame being drawn shows the world before its own dt. Holds the
  // host weakly. Safe to call from any thread.
  std::function<void(float dt)> makeFrameClosure();
  // From now on every frame steps the world in fixed steps of `stepSec` instead of the frame's dt:
  // as many as keep the world in time with the host's clock (at most kMaxFixedStepsPerFrame a
  // frame), so that two machines step their worlds, and their dice, through the same frame times.
  // For automated runs.
  void useFixedFrameStep(float stepSec);
  // Rebuilds hudState from the world and the flags. The only writer of hudState.
  void syncHUD();

  // --- user actions --------------------------------------------------------------------------
  // Runs and sends the action only for a seat this machine plays (see playsSeatHere).
  void userExecuteAction(std::int64_t actionID);
  void selectMode(std::int64_t modeIndex);
  void cycleRealm();
  void cycleLens();
  void toggleSimulcam();
  void toggleMute();
  // The camera preset cycle and the tabletop flip, shared by the keys, the HUD and the shell.
  void cycleCameraPreset();
  void toggleTabletopFlip();
  // Starts a SharePlay session for the current match (the mode sheet's card).
  void startSharePlay();

  // The live-device QA run (factory tooling): at most once per host, only with a renderer; it
  // holds the main thread for its whole burst of frames and prints one summary line.
  void runOnDeviceRealismQAGate();
  bool didRunLiveDeviceQA() const { return didRunLiveDeviceQA_; }

  // --- counters, readable for tooling and tests ----------------------------------------------
  std::int64_t observedSoundCount() const { return observedSoundCount_; }
  float aiThinkTimer() const { return aiThinkTimer_; }
  std::int64_t turnPacketCounter() const { return turnPacketCounter_; }
  // Cues voiced (muted ones are not), and HUD rebuilds since start-up.
  std::int64_t voicedCueCount() const { return voicedCueCount_; }
  std::int64_t lastVoicedCueKind() const { return lastVoicedCueKind_; }
  std::int64_t hudSyncCount() const { return hudSyncCount_; }

  // Runs the SharePlay service once without waiting; the window loop calls it every frame.
  void pollSharePlay();

  const Services& services() const { return services_; }

 private:
  struct Token {};

 public:
  VistrelUniversalSessionHost(Token, std::string appTelemetrySlug, VistrelPlayableGameWorldRef world,
                              VistrelVaultSpec vaultSpec, Services services);

 private:
  void installClosures();
  // What the frame closure's task runs: one step of the frame's dt, or the fixed steps due.
  void advanceFrame(float dt);
  void stepFrame(float dt);
  void playHaptic(bool afterUserAction);
  void startAmbientScore(bool dryRun);
  void paceAISeat(float dt);
  void playMusicalCue(std::int64_t kind);
  bool applyPeerPacket(const VistrelSharePlayPacket& packet);
  bool seatIsHuman(std::int64_t seat) const;
  // Whether this machine plays `seat`. Outside a session it plays every seat; in one, the host
  // plays the first human seat (and any past the second) and the guest the second human seat,
  // so in a mode with one human seat the guest watches. AI seats are played on each machine.
  bool playsSeatHere(std::int64_t seat) const;
  // The human seats this machine plays, in a session; absent outside one.
  std::optional<std::vector<std::int64_t>> localHumanSeats() const;

  Services services_;
  std::string appTelemetrySlug_;
  VistrelPlayableGameWorldRef world_;
  std::shared_ptr<VistrelMeshVault> vault_;
  std::shared_ptr<VistrelMetal4Renderer> renderer_;
  std::unique_ptr<VistrelSharePlayCoordinator> sharePlay_;
  std::shared_ptr<KezGameFeelJuiceControllerV1030> juice_;
  // The procedural cue voice (its audio graph is built by the first cue that is not muted).
  std::unique_ptr<VistrelProceduralSoundCues> synth_;

  std::int64_t observedSoundCount_ = 0;
  float aiThinkTimer_ = 0.0f;
  std::int64_t uiTick_ = 0;
  std::int64_t turnPacketCounter_ = 0;
  bool didRunLiveDeviceQA_ = false;
  platform::TaskHandle liveDeviceQATask_;

  // The AI's primary action was refused in this world state; it is not tried again (and so not
  // voiced every think period) until the seat, the generator or the cue counter moves on.
  struct RefusedAIAction {
    std::int64_t seat = 0;
    std::uint64_t rngState = 0;
    std::int64_t soundCueCounter = 0;
  };
  std::optional<RefusedAIAction> refusedAIAction_;

  struct FixedFrameStep {
    float stepSec = 0;
    double startSec = 0;
    std::int64_t stepsTaken = 0;
  };
  std::optional<FixedFrameStep> fixedFrameStep_;

  std::int64_t voicedCueCount_ = 0;
  std::int64_t lastVoicedCueKind_ = -1;
  std::int64_t hudSyncCount_ = 0;
};
