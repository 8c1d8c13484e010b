#include "engine/host/VistrelUniversalSessionHost.h"

#include <algorithm>

#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/shareplay/VistrelSharePlayCoordinator.h"
#include "engine/shareplay/VistrelSharePlaySettings.h"
#include "engine/ship/VistrelLiveDeviceQAGate.h"
#include "engine/sound/VistrelProceduralSoundCues.h"
#include "platform/foundation/Languages.h"
#include "platform/foundation/Verify.h"
#include "studio/feel/KezGameFeelJuiceControllerV1030.h"
#include "studio/haptics/KezWeaponCoreHapticsV1250.h"
#include "studio/music/KezSoundKez4AdaptiveMusicEngineV950.h"
#include "telemetry/VornhollowTelemetry.h"

namespace {

// The cue kinds the host itself asks for.
constexpr std::int64_t kCueThud = 0;
constexpr std::int64_t kCueChime = 2;

// The lens overrides the lens cycle steps through, in millimetres; after the last comes none.
constexpr float kLensCycleMm[] = {24.0f, 35.0f, 50.0f, 85.0f};

// The SharePlay card's seed mixes the wall clock with this constant.
constexpr std::uint64_t kSharePlaySeedSalt = 0x5348;
constexpr const char* kSharePlayFallbackTitle = "Tabletop";

}  // namespace

VistrelUniversalSessionHost::Services VistrelUniversalSessionHost::Services::standard(
    std::shared_ptr<platform::gpu::Device> device) {
  Services s;
  s.queue = &platform::mainQueue();
  s.clock = &platform::systemClock();
  s.process = platform::ProcessInfo::current();
  s.device = std::move(device);
  s.vaultFolders = VistrelVaultFolders::standard();
  std::string sharePlayNotice;
  s.sharePlaySettings = VistrelSharePlaySettings::fromEnvironment(s.process.environment, &sharePlayNotice);
  if (!sharePlayNotice.empty()) std::fprintf(stderr, "%s\n", sharePlayNotice.c_str());
  s.sharePlayPeer = VistrelSharePlaySettings::peerFromEnvironment(s.process.environment);
  s.telemetry = &VornhollowTelemetry::shared();
  s.haptics = &KezWeaponCoreHapticsV1250::shared();
  s.music = &KezSoundKez4AdaptiveMusicEngineV950::shared();
  s.audioOutput = platform::audio::systemAudioOutput();
  s.makeRenderer = [](const std::shared_ptr<platform::gpu::Device>& device, const VistrelWorldRef& world,
                      const std::shared_ptr<VistrelMeshVault>& vault) {
    return VistrelMetal4Renderer::make(device, world, vault);
  };
  return s;
}

std::shared_ptr<VistrelUniversalSessionHost> VistrelUniversalSessionHost::create(
    std::string appTelemetrySlug, VistrelPlayableGameWorldRef world, VistrelVaultSpec vaultSpec,
    Services services) {
  auto host = std::make_shared<VistrelUniversalSessionHost>(
      Token{}, std::move(appTelemetrySlug), std::move(world), std::move(vaultSpec), std::move(services));
  host->installClosures();
  return host;
}

VistrelUniversalSessionHost::VistrelUniversalSessionHost(Token, std::string appTelemetrySlug,
                                                         VistrelPlayableGameWorldRef world,
                                                         VistrelVaultSpec vaultSpec, Services services)
    : services_(std::move(services)),
      appTelemetrySlug_(std::move(appTelemetrySlug)),
      world_(std::move(world)) {
  GLOAM_VERIFY(world_ && services_.queue != nullptr && services_.clock != nullptr,
               "a world, a main queue and a clock are required");
  // 1. SharePlay and game feel. The coordinator's changes are the host's too, so observers of the
  // host (the shell, the mode sheet) see the SharePlay status move.
  sharePlay_ = std::make_unique<VistrelSharePlayCoordinator>(services_.sharePlaySettings);
  sharePlay_->setAutoJoin(services_.sharePlayPeer);
  sharePlay_->objectWillChange = [this] { objectWillChange.send(); };
  juice_ = std::make_shared<KezGameFeelJuiceControllerV1030>();

  // 2. Language and flags (the flags start off).
  language = VistrelLanguages::detectPreferred(platform::preferredLanguages(services_.process.environment));

  // 3. The cue voice; its audio graph is built by the first cue.
  synth_ = std::make_unique<VistrelProceduralSoundCues>(
      services_.audioOutput ? services_.audioOutput : platform::audio::systemAudioOutput());

  // 4. Without a GPU device there is nothing to show: the program stops.
  GLOAM_VERIFY(services_.device, "Gloamhold needs an OpenGL 4.5 device and found none.");

  // 5.-6. The vault loads synchronously; the renderer is built only after it.
  vault_ = std::make_shared<VistrelMeshVault>(services_.device, std::move(vaultSpec), services_.vaultFolders);
  // The match is still playable without some or all meshes, so the program goes on, but the user
  // must learn why pieces are missing from the table: said once here and shown in the window.
  if (const auto notice = vaultNotice()) std::fprintf(stderr, "Gloamhold: %s\n", notice->c_str());
  if (services_.makeRenderer) renderer_ = services_.makeRenderer(services_.device, world_, vault_);

  // 7. The first HUD snapshot, every flag off.
  hudState = VistrelHUDViewState(*world_, *language, false, false, false, false);

  // 8. Telemetry: start, then the onboarding event.
  if (services_.telemetry != nullptr) {
    services_.telemetry->start(appTelemetrySlug_, std::string("1.0"),
                               VornhollowTelemetry::defaultHubBaseURL());
    services_.telemetry->track(VornhollowTelemetryEvent::onboardingComplete());
  }
}

std::optional<std::string> VistrelUniversalSessionHost::vaultNotice() const {
  std::string notice;
  if (vault_->noMeshesReason()) {
    notice = *vault_->noMeshesReason() + "; the game runs on an empty table.";
  } else if (vault_->loadNotice()) {
    notice = *vault_->loadNotice() + ".";
  } else {
    return std::nullopt;
  }
  // The vault's texts begin in lower case (the reasons run on after a colon in its messages).
  if (notice[0] >= 'a' && notice[0] <= 'z') notice[0] = static_cast<char>(notice[0] - 'a' + 'A');
  return notice;
}

VistrelUniversalSessionHost::~VistrelUniversalSessionHost() {
  liveDeviceQATask_.cancel();
  if (sharePlay_) {
    sharePlay_->onPacketReceived = nullptr;
    sharePlay_->objectWillChange = nullptr;
  }
}

void VistrelUniversalSessionHost::installClosures() {
  // 9. The renderer calls the frame closure at the start of every draw.
  if (renderer_) renderer_->onFrameStep = makeFrameClosure();

  // 10. Packets from the peer, and the local match reset of a newly adopted session.
  std::weak_ptr<VistrelUniversalSessionHost> weak = weak_from_this();
  sharePlay_->onPacketReceived = [weak](const VistrelSharePlayPacket& packet) {
    auto host = weak.lock();
    return host && host->applyPeerPacket(packet);
  };

  // 11.-12. The score in its ambient state, then the first HUD sync.
  startAmbientScore(false);
  syncHUD();

  // 13. The live-device QA run, only for the exact switch.
  if (services_.process.hasArgument(kLiveDeviceQASwitch)) {
    liveDeviceQATask_ = services_.queue->postAfterWeak(
        shared_from_this(), kLiveDeviceQADelaySec,
        [](VistrelUniversalSessionHost& host) { host.runOnDeviceRealismQAGate(); });
  }
}

std::function<void(float)> VistrelUniversalSessionHost::makeFrameClosure() {
  std::weak_ptr<VistrelUniversalSessionHost> weak = weak_from_this();
  platform::MainQueue* queue = services_.queue;
  return [weak, queue](float dt) {
    queue->post([weak, dt] {
      if (auto host = weak.lock()) host->advanceFrame(dt);
    });
  };
}

void VistrelUniversalSessionHost::useFixedFrameStep(float stepSec) {
  if (!(stepSec > 0.0f)) return;
  fixedFrameStep_ = FixedFrameStep{stepSec, services_.clock->monotonicSeconds(), 0};
}

void VistrelUniversalSessionHost::advanceFrame(float dt) {
  if (!fixedFrameStep_) {
    stepFrame(dt);
    return;
  }
  FixedFrameStep& fixed = *fixedFrameStep_;
  const auto due = static_cast<std::int64_t>((services_.clock->monotonicSeconds() - fixed.startSec) /
                                             static_cast<double>(fixed.stepSec));
  for (int i = 0; i < kMaxFixedStepsPerFrame && fixed.stepsTaken < due; ++i, ++fixed.stepsTaken) {
    stepFrame(fixed.stepSec);
  }
}

void VistrelUniversalSessionHost::stepFrame(float dt) {
  world_->step(dt);
  // Whether a hit-stop runs is not used: the world has no pause of its own.
  (void)juice_->step(static_cast<double>(dt));

  // One cue however far the counter rose: only the latest kind is voiced.
  const std::int64_t counter = world_->soundCueCounter();
  if (observedSoundCount_ < counter) {
    observedSoundCount_ = counter;
    playMusicalCue(world_->lastSoundCueKind());
    playHaptic(false);
    syncHUD();
  }

  paceAISeat(dt);

  if (++uiTick_ >= kHUDSyncEveryFrames) {
    uiTick_ = 0;
    syncHUD();
  }
}

std::optional<std::vector<std::int64_t>> VistrelUniversalSessionHost::localHumanSeats() const {
  if (!sharePlay_->isSharePlayActive()) return std::nullopt;
  const bool hostHere = sharePlay_->isSessionHost();
  std::vector<std::int64_t> seats;
  int humanIndex = 0;
  for (const VistrelPlayerBadge& badge : world_->playerBadges()) {
    if (!badge.isHuman) continue;
    if ((humanIndex == 1) != hostHere) seats.push_back(badge.id);
    ++humanIndex;
  }
  return seats;
}

bool VistrelUniversalSessionHost::playsSeatHere(std::int64_t seat) const {
  if (!seatIsHuman(seat)) return false;
  const auto local = localHumanSeats();
  return !local || std::find(local->begin(), local->end(), seat) != local->end();
}

bool VistrelUniversalSessionHost::seatIsHuman(std::int64_t seat) const {
  const std::vector<VistrelPlayerBadge> badges = world_->playerBadges();
  return seat >= 0 && seat < static_cast<std::int64_t>(badges.size()) &&
         badges[static_cast<std::size_t>(seat)].isHuman;
}

void VistrelUniversalSessionHost::paceAISeat(float dt) {
  const std::int64_t seat = world_->activePlayerIndex();
  bool eligible = !world_->winnerHeadlineName().has_value();
  if (eligible) {
    const std::vector<VistrelPlayerBadge> badges = world_->playerBadges();
    eligible = seat >= 0 && seat < static_cast<std::int64_t>(badges.size()) &&
               !badges[static_cast<std::size_t>(seat)].isHuman && world_->canExecutePrimaryAction();
  }
  if (eligible && refusedAIAction_) {
    // A world that refused the AI's primary action is not asked again until it has moved on.
    const bool unchanged = refusedAIAction_->seat == seat &&
                           refusedAIAction_->rngState == world_->rngState() &&
                           refusedAIAction_->soundCueCounter == world_->soundCueCounter();
    if (unchanged) {
      eligible = false;
    } else {
      refusedAIAction_.reset();
    }
  }
  if (!eligible) {
    aiThinkTimer_ = 0.0f;
    return;
  }
  aiThinkTimer_ += dt;
  if (aiThinkTimer_ < kAIThinkSeconds) return;
  aiThinkTimer_ = 0.0f;
  // AI actions are not sent: each peer's host drives the AI seats of its own world. A refused
  // action is neither voiced nor followed by a HUD sync, as for every other refused action.
  if (world_->executeAction(0)) {
    playMusicalCue(kCueThud);
    syncHUD();
  } else {
    refusedAIAction_ = RefusedAIAction{seat, world_->rngState(), world_->soundCueCounter()};
  }
}

void VistrelUniversalSessionHost::syncHUD() {
  VistrelHUDViewState next(*world_, *language, sharePlay_->isSharePlayActive(), *tabletopFlip, *muted,
                           *simulcam);
  next.localSeats = localHumanSeats();
  if (next.localSeats && !playsSeatHere(next.activePlayerIndex)) {
    // The partner's (or the AI's) turn: this machine's buttons would do nothing.
    next.canPrimary = false;
    for (VistrelTacticalButton& button : next.tacticalButtons)
      button.isEnabled = button.isHighlighted = false;
  }
  const auto& notice = sharePlay_->notice();
  if (notice && services_.clock->monotonicSeconds() - notice->atSec < VistrelSharePlayCoordinator::kNoticeSec)
    next.bannerSubline = notice->text;
  ++hudSyncCount_;
  if (next != *hudState) hudState = std::move(next);
}

void VistrelUniversalSessionHost::playHaptic(bool afterUserAction) {
  if (services_.haptics == nullptr) return;
  services_.haptics->play(afterUserAction ? KezWeaponHapticSignatureV1250::magnum50HandCannon
                                          : KezWeaponHapticSignatureV1250::mk18CrispSear);
}

void VistrelUniversalSessionHost::startAmbientScore(bool dryRun) {
  if (services_.music != nullptr)
    services_.music->startAdaptiveScore(KezMusicIntensityStateV950::ambientExploration, dryRun);
}

void VistrelUniversalSessionHost::playMusicalCue(std::int64_t kind) {
  if (*muted) return;
  synth_->playMusicalCue(kind);
  ++voicedCueCount_;
  lastVoicedCueKind_ = kind;
}

bool VistrelUniversalSessionHost::applyPeerPacket(const VistrelSharePlayPacket& packet) {
  const auto* action = packet.asGameAction();
  if (action && sharePlay_->isSharePlayActive()) {
    // The partner acts only for its own seats, from the state this world is in once it has
    // caught up. Anything else means the two matches have split: both restart the session's
    // match rather than play on apart.
    bool inStep = seatIsHuman(action->seatIndex) && !playsSeatHere(action->seatIndex);
    if (inStep) {
      world_->catchUpForPeerAction(action->seatIndex);
      inStep = world_->rngState() == action->rngStateBefore && world_->applySharePlayPacket(packet);
    }
    if (!inStep) {
      sharePlay_->restartSplitMatch();
      observedSoundCount_ = world_->soundCueCounter();
      syncHUD();
      return false;
    }
    playMusicalCue(kCueThud);
    syncHUD();
    return true;
  }
  // Cues the replayed action raised in the world are voiced by the next frame step as usual.
  if (!world_->applySharePlayPacket(packet)) return false;
  playMusicalCue(kCueThud);
  syncHUD();
  return true;
}

void VistrelUniversalSessionHost::pollSharePlay() {
  const bool wasActive = sharePlay_->isSharePlayActive();
  const auto serial = [this] { return sharePlay_->notice() ? sharePlay_->notice()->serial : 0; };
  const std::uint64_t noticeBefore = serial();
  sharePlay_->poll(0, services_.clock->monotonicSeconds());
  // A session that began or ended, or a new notice, shows at once rather than at the next
  // periodic refresh.
  if (wasActive != sharePlay_->isSharePlayActive() || serial() != noticeBefore) syncHUD();
}

// --- user actions ---------------------------------------------------------------------------

void VistrelUniversalSessionHost::userExecuteAction(std::int64_t actionID) {
  // Seat and generator state as they were before the action: the peer replays from them.
  const std::int64_t seat = world_->activePlayerIndex();
  // A seat that is not human is the AI's, on every machine: a player's key in its think time
  // would run a second move beside the AI's own (and, with a peer, one its world refuses), so
  // it is neither executed nor sent, in a session or not.
  if (!seatIsHuman(seat)) return;
  // In a session each human seat is played on one machine only: two players pressing for the
  // same seat at once would otherwise each run their own action and split the match.
  if (!playsSeatHere(seat)) return;
  const std::uint64_t rngBefore = world_->rngState();
  if (!world_->executeAction(actionID)) return;
  ++turnPacketCounter_;
  sharePlay_->sendPacket(VistrelSharePlayPacket::gameAction(turnPacketCounter_, seat, actionID, rngBefore));
  playMusicalCue(actionID == 0 ? kCueThud : kCueChime);
  playHaptic(true);
  syncHUD();
}

void VistrelUniversalSessionHost::selectMode(std::int64_t modeIndex) {
  const std::uint64_t seconds = services_.clock->wallWholeSeconds();
  const std::uint64_t seed = (static_cast<std::uint64_t>(modeIndex) * 9973u + 20903u) ^ seconds;
  world_->configureMode(modeIndex, seed);
  const std::int64_t realm = world_->activeRealmIndex();
  sharePlay_->sendPacket(VistrelSharePlayPacket::matchReset(seed, modeIndex, realm));
  // Cues the world counted while resetting are not played.
  observedSoundCount_ = world_->soundCueCounter();
  syncHUD();
}

void VistrelUniversalSessionHost::cycleRealm() {
  const auto count = static_cast<std::int64_t>(world_->realmNames().size());
  world_->setActiveRealmIndex((world_->activeRealmIndex() + 1) % std::max<std::int64_t>(count, 1));
  syncHUD();
}

void VistrelUniversalSessionHost::cycleLens() {
  VistrelVCamState vcam = world_->vcam();
  std::optional<float> next = kLensCycleMm[0];
  if (vcam.manualLensOverrideMm) {
    for (std::size_t i = 0; i < std::size(kLensCycleMm); ++i) {
      if (*vcam.manualLensOverrideMm == kLensCycleMm[i]) {
        next = i + 1 < std::size(kLensCycleMm) ? std::optional<float>(kLensCycleMm[i + 1]) : std::nullopt;
        break;
      }
    }
  }
  vcam.manualLensOverrideMm = next;
  world_->setVcam(vcam);
  syncHUD();
}

void VistrelUniversalSessionHost::toggleSimulcam() {
  const bool on = !*simulcam;
  simulcam = on;
  VistrelVCamState vcam = world_->vcam();
  vcam.isSimulcamActive = on;
  if (!on) {
    vcam.devicePitchRad = 0.0f;
    vcam.deviceRollRad = 0.0f;
    vcam.deviceYawRad = 0.0f;
  }
  world_->setVcam(vcam);
  syncHUD();
}

void VistrelUniversalSessionHost::toggleMute() {
  const bool nowMuted = !*muted;
  muted = nowMuted;
  // Muting only sets the score's state; unmuting synthesises it afresh and restarts it.
  startAmbientScore(nowMuted);
  syncHUD();
}

void VistrelUniversalSessionHost::cycleCameraPreset() {
  world_->cycleCameraPreset();
  syncHUD();
}

void VistrelUniversalSessionHost::toggleTabletopFlip() {
  tabletopFlip = !*tabletopFlip;
  syncHUD();
}

void VistrelUniversalSessionHost::startSharePlay() {
  const std::uint64_t seed = services_.clock->wallWholeSeconds() ^ kSharePlaySeedSalt;
  const auto titles = world_->gameDisplayTitle();
  const auto english = titles.find(VistrelLanguage::english);
  const std::string title = english != titles.end() ? english->second : kSharePlayFallbackTitle;
  // The local match changes only when the session arrives and its match reset is applied.
  sharePlay_->startSharePlay(title, seed, world_->activeModeIndex());
  syncHUD();
}

void VistrelUniversalSessionHost::runOnDeviceRealismQAGate() {
  if (didRunLiveDeviceQA_ || !renderer_) return;
  // Set before the first frame, so that a run that stops early is not tried again.
  didRunLiveDeviceQA_ = true;
  VistrelLiveDeviceQAGate::Options options;
  options.outputDirectory = services_.liveDeviceQAFolder;
  options.wallSeconds = services_.clock->wallSeconds();
  VistrelLiveDeviceQAGate::run(*world_, *renderer_, options);
}
