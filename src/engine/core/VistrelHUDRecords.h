#pragma once

// Value records through which a world describes its seats, its tactical choices and its modes to
// the engine. Within one list the ids are distinct: the HUD keys its rows by them.

#include <cstdint>
#include <string>

#include "platform/foundation/SimdMath.h"

// One seat of the match. The game gives each seat its list position as `id`, so the HUD's chip
// highlight (by id) and the host's AI pacing (by position) agree.
struct VistrelPlayerBadge {
  std::int64_t id = 0;
  std::string name;
  std::string subtitleStat;
  // sRGB, each lane 0-1.
  float3 accentRGB;
  // Played by a person; the host lets the AI act for the other seats.
  bool isHuman = true;

  friend bool operator==(const VistrelPlayerBadge&, const VistrelPlayerBadge&) = default;
};

// One button of the HUD's tactical row; `id` is the action id it sends.
struct VistrelTacticalButton {
  std::int64_t id = 0;
  std::string title;
  std::string costOrHint;
  bool isEnabled = true;
  bool isHighlighted = false;

  friend bool operator==(const VistrelTacticalButton&, const VistrelTacticalButton&) = default;
};

// One game mode; `id` is the mode index that selecting it passes on.
struct VistrelModePreset {
  std::int64_t id = 0;
  std::string pillShortTitle;
  std::string fullTitle;
  std::string subtitle;

  friend bool operator==(const VistrelModePreset&, const VistrelModePreset&) = default;
};
