#pragma once

// The closures through which the HUD reports the player's intent. Every field can be replaced on
// its own; a default-built record does nothing at all, which is how the HUD renders offscreen.
// Called on the main thread only, at most once per press.

#include <cstdint>
#include <functional>

struct VistrelHUDCallbacks {
  std::function<void(std::int64_t modeID)> onSelectMode = [](std::int64_t) {};
  std::function<void(std::int64_t actionID)> onExecuteAction = [](std::int64_t) {};
  std::function<void()> onToggleFlip = [] {};
  std::function<void()> onCycleLens = [] {};
  std::function<void()> onCycleCamera = [] {};
  std::function<void()> onToggleSimulcam = [] {};
  std::function<void()> onCycleRealm = [] {};
  std::function<void()> onOpenModeSheet = [] {};
  std::function<void()> onToggleMute = [] {};
  std::function<void()> onNextRealmRematch = [] {};
};
