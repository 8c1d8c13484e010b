#include "app/GloamholdApp.h"

#include <cstdio>

#include "engine/host/VistrelUniversalSessionHost.h"
#include "engine/shell/VistrelWindowLoop.h"
#include "game/GloamholdSelfPlay.h"
#include "platform/foundation/Files.h"

VistrelUniversalAppShellView::HostFactory GloamholdApp::hostFactory(
    std::shared_ptr<platform::gpu::Device> device,
    std::function<void(const std::shared_ptr<GloamholdWorld>&)> onWorld) {
  return [device = std::move(device), onWorld = std::move(onWorld)] {
    auto world = std::make_shared<GloamholdWorld>(kOpeningModeIndex, GloamholdWorld::kOpeningSeed);
    if (onWorld) onWorld(world);
    return VistrelUniversalSessionHost::create(kTelemetrySlug, world, GloamholdWorld::vaultSpec(),
                                               VistrelUniversalSessionHost::Services::standard(device));
  };
}

int GloamholdApp::main(const platform::ProcessInfo& process) {
  auto loop = VistrelWindowLoop::open(VistrelWindowOptions::fromEnvironment(process.environment));
  if (!loop) return 1;
  std::shared_ptr<GloamholdWorld> world;
  int status = 0;
  {
    VistrelUniversalAppShellView shell(
        hostFactory(loop->device(), [&world](const std::shared_ptr<GloamholdWorld>& w) { world = w; }));
    status = loop->run(shell);
    // Nothing is dumped when the variable is unset or empty, or when the factory never ran.
    if (const auto dumpPath = process.environmentValue("GLOAMHOLD_STATE_DUMP");
        dumpPath && !dumpPath->empty() && world) {
      const auto written =
          platform::writeFileAtomically(*dumpPath, GloamholdSelfPlay::compactStateDump(*world) + "\n");
      if (!written) {
        std::fprintf(stderr, "GLOAMHOLD_STATE_DUMP: the state could not be written to %s: %s\n",
                     dumpPath->c_str(), written.error().message.c_str());
        // A non-zero status from the loop is kept.
        if (status == 0) status = VistrelWindowLoop::kExitOutputNotWritten;
      }
    }
    // Drops main's share first, so it does not keep the world alive past the shell.
    world.reset();
  }
  return status;
}
