#pragma once

// A session host on its own queue, manual clock, headless GPU device, empty vault folders, private
// telemetry client, weapon haptics and adaptive score, so that each test (and several hosts in one
// test) stands alone.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/host/VistrelUniversalSessionHost.h"
#include "engine/shareplay/VistrelSharePlayCoordinator.h"
#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/http/HttpsPoster.h"
#include "studio/haptics/KezWeaponCoreHapticsV1250.h"
#include "studio/music/KezSoundKez4AdaptiveMusicEngineV950.h"
#include "support/TempFolder.h"
#include "telemetry/VornhollowTelemetry.h"

namespace hosttest {

class RecordingPoster final : public platform::HttpsPoster {
 public:
  void post(platform::HttpsPostRequest request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  bool waitUntilIdle(double) override { return true; }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::HttpsPostRequest> requests_;
};

// The GPU device every host of the test process shares (a headless one on llvmpipe).
inline std::shared_ptr<platform::gpu::Device> sharedHeadlessDevice() {
  static std::shared_ptr<platform::gpu::Device> device = platform::gpu::createHeadlessDevice();
  return device;
}

struct HostRig {
  platform::ManualClock clock{100.0, 1'700'000'000.0};
  platform::MainQueue queue{clock};
  platform::AppLifecycleNotifier lifecycle;
  RecordingPoster poster;
  std::shared_ptr<VornhollowTelemetry> telemetry;
  // Haptics without a device only count; the score renders to an output nobody reads.
  KezWeaponCoreHapticsV1250 haptics{nullptr};
  KezSoundKez4AdaptiveMusicEngineV950 music{platform::audio::AudioOutput::offline()};
  test_support::TempFolder folder;
  std::shared_ptr<VistrelUniversalSessionHost> host;
  // The vault the host loads, from folder/"resources"; no stems unless a test names some.
  VistrelVaultSpec vaultSpec;

  // On `device`, or on the shared headless device when none is given.
  VistrelUniversalSessionHost::Services services(std::vector<std::string> arguments = {"gloamhold"},
                                                 platform::Environment environment = {},
                                                 std::shared_ptr<platform::gpu::Device> device = nullptr) {
    VornhollowTelemetry::Services t;
    t.clock = &clock;
    t.queue = &queue;
    t.poster = &poster;
    t.lifecycle = &lifecycle;
    t.environment = {{"OWKT_TEST_MODE", "1"}};
    telemetry = VornhollowTelemetry::create(std::move(t));

    VistrelUniversalSessionHost::Services s;
    s.queue = &queue;
    s.clock = &clock;
    s.process.arguments = std::move(arguments);
    s.process.environment = std::move(environment);
    s.device = device ? std::move(device) : sharedHeadlessDevice();
    s.vaultFolders.resourcesRoot = folder.path() / "resources";
    s.vaultFolders.workingFolder = folder.path();
    s.vaultFolders.absoluteAssetPackFolder = folder.path() / "pack";
    s.sharePlaySettings.activityIdentifier = std::string(VistrelSharePlayActivity::activityIdentifier);
    s.sharePlaySettings.joinCode = "host-test";
    s.sharePlaySettings.port = 0;
    s.telemetry = telemetry.get();
    s.haptics = &haptics;
    s.music = &music;
    // The live-device QA run writes here, never into the user's Documents.
    s.liveDeviceQAFolder = folder.path() / "qa";
    // Cues are rendered by nobody: they stay queued, so a test can count them.
    s.audioOutput = platform::audio::AudioOutput::offline();
    return s;
  }

  VistrelUniversalSessionHost& make(VistrelPlayableGameWorldRef world,
                                    VistrelUniversalSessionHost::Services s) {
    host = VistrelUniversalSessionHost::create("gloamhold", std::move(world), vaultSpec, std::move(s));
    return *host;
  }
  VistrelUniversalSessionHost& make(VistrelPlayableGameWorldRef world) {
    return make(std::move(world), services());
  }

  // One rendered frame as the renderer drives it: the frame closure posts the step, and the loop
  // drains the queue after drawing.
  void frame(float dt) {
    host->makeFrameClosure()(dt);
    queue.runDue();
  }
  void frames(int count, float dt) {
    for (int i = 0; i < count; ++i) frame(dt);
  }
};

}  // namespace hosttest
