/*
 * Flattens a playable world into plain display values, so the HUD can draw without touching the
 * world again. The constructor copies the caller's flags, then queries the world once and adjusts
 * what the overlay can't show as delivered: a missing title, surplus modes, an out-of-range die.
 */
#include "engine/hud/VistrelHUDViewState.h"

#include <algorithm>

#include "engine/core/VistrelWorldProtocol.h"
#include "platform/foundation/NumberFormat.h"

// A 35 mm lens at f-stop 1.4 gives "35mm f/1.4".
std::string vistrelLensBadge(float focalLengthMm, float fStop) {
  return platform::formatFixed(static_cast<double>(focalLengthMm), 0) + "mm f/" +
         platform::formatFixed(static_cast<double>(fStop), 1);
}

VistrelHUDViewState::VistrelHUDViewState(const VistrelPlayableGameWorld& world, VistrelLanguage language,
                                         bool sharePlayActive, bool tabletopFlip, bool muted, bool simulcam)
    : language(language),
      sharePlayActive(sharePlayActive),
      tabletopFlip(tabletopFlip),
      muted(muted),
      simulcam(simulcam) {
  // The world is read in this order: camera, titles, modes, then the HUD texts.
  const VistrelCameraPose camera = world.activeCamera();
  const auto titles = world.gameDisplayTitle();
  if (auto it = titles.find(language); it != titles.end()) {
    gameTitle = it->second;
  } else if (auto en = titles.find(VistrelLanguage::english); en != titles.end()) {
    gameTitle = en->second;
  } else {
    gameTitle = kFallbackTitle;
  }
  lensBadge = vistrelLensBadge(camera.focalLengthMm, camera.fStop);

  const std::vector<VistrelModePreset> presets = world.modePresets();
  // At most the first three presets become pills; if the active mode is the fourth, no pill is
  // highlighted.
  const std::size_t pills = std::min<std::size_t>(presets.size(), 3);
  for (std::size_t i = 0; i < pills; ++i) {
    // The active mode is matched against the preset's id, not its position in the list.
    modePills.push_back({presets[i].id, presets[i].pillShortTitle, presets[i].id == world.activeModeIndex()});
  }

  players = world.playerBadges();
  activePlayerIndex = world.activePlayerIndex();
  bannerHeadline = world.bannerHeadline();
  bannerSubline = world.bannerSubline();
  leftHeadline = world.leftStatusHeadline();
  leftSubline = world.leftStatusSubline();
  if (sharePlayActive) leftSubline += kSharePlaySuffix;
  tacticalButtons = world.tacticalButtons();
  primaryTitle = world.primaryActionTitle();
  primarySubtitle = world.primaryActionSubtitle();
  canPrimary = world.canExecutePrimaryAction();
  // The face stays within 1 to 6: 0 becomes 1 and 9 becomes 6.
  dieFace = std::clamp<std::int64_t>(world.lastDieFaceDisplay(), 1, 6);
  winnerName = world.winnerHeadlineName();
}
