#pragma once

// The program's entry: one window whose root view is the engine's shell, given a host factory that
// builds the dungeon world and the session host around it. Holds no state of its own.

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/shell/VistrelUniversalAppShellView.h"
#include "game/GloamholdWorld.h"
#include "platform/foundation/Process.h"
#include "platform/gpu/Gpu.h"

struct GloamholdApp {
  // The opening match: mode 0 with the world's opening seed, so every start of the program shows
  // the same first board until a mode is chosen.
  static constexpr std::int64_t kOpeningModeIndex = 0;
  static constexpr const char* kTelemetrySlug = "gloamhold";

  // The shell's host factory. The window's GPU device stands for the system's default device;
  // `onWorld`, when given, is told of the world the factory builds.
  static VistrelUniversalAppShellView::HostFactory hostFactory(
      std::shared_ptr<platform::gpu::Device> device,
      std::function<void(const std::shared_ptr<GloamholdWorld>&)> onWorld = {});

  // Opens the window and runs it until it is closed; the process's exit status. With
  // GLOAMHOLD_STATE_DUMP set, the world's compact state is written to that file at the end; a dump
  // that cannot be written is said on stderr and makes the status non-zero.
  static int main(const platform::ProcessInfo& process);
};
