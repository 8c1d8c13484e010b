#pragma once

// One snapshot of everything the HUD overlay shows, built from a playable world and a few flags the
// caller owns. A plain value: later changes of the world do not reach it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VistrelHUDRecords.h"
#include "engine/core/VistrelLanguage.h"

class VistrelPlayableGameWorld;

struct VistrelHUDViewState {
  // One pill of the mode row; ids within one state are distinct.
  struct ModePill {
    std::int64_t id = 0;
    std::string title;
    bool active = false;
    friend bool operator==(const ModePill&, const ModePill&) = default;
  };

  std::string gameTitle;
  VistrelLanguage language = VistrelLanguage::english;
  bool sharePlayActive = false;
  bool tabletopFlip = false;
  std::string lensBadge;
  std::vector<ModePill> modePills;
  std::vector<VistrelPlayerBadge> players;
  std::int64_t activePlayerIndex = 0;
  std::string bannerHeadline;
  std::string bannerSubline;
  std::string leftHeadline;
  std::string leftSubline;
  std::vector<VistrelTacticalButton> tacticalButtons;
  std::string primaryTitle;
  std::string primarySubtitle;
  bool canPrimary = false;
  std::int64_t dieFace = 1;
  std::optional<std::string> winnerName;
  bool muted = false;
  bool simulcam = false;
  // In a SharePlay session, the seats this machine plays; absent outside a session, when every
  // seat is played here. The HUD says "your turn" only for these and the partner's turn for the
  // other human seats.
  std::optional<std::vector<std::int64_t>> localSeats;

  // Title used when the world has neither the requested language's title nor the English one.
  static constexpr const char* kFallbackTitle = "VORNHOLLOW VISTREL";
  // Appended to the status subline while a SharePlay session runs (a middle dot, U+00B7).
  static constexpr const char* kSharePlaySuffix = " \u00B7 SharePlay Live";

  VistrelHUDViewState() = default;
  // Reads the world (never changes it) in a fixed order and copies the four flags in.
  VistrelHUDViewState(const VistrelPlayableGameWorld& world, VistrelLanguage language, bool sharePlayActive,
                      bool tabletopFlip, bool muted, bool simulcam);

  friend bool operator==(const VistrelHUDViewState&, const VistrelHUDViewState&) = default;
};

// The lens badge text for a focal length and f-stop, as printf's "%.0fmm f/%.1f" gives it.
std::string vistrelLensBadge(float focalLengthMm, float fStop);
