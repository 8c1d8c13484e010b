#pragma once

// Stands where the creator overlay will wrap the window's content: it takes the same three texts
// and, for now, shows the content unchanged.

#include <string>

#include "platform/ui/View.h"

struct VistrelCreatorOverlayPassThrough {
  std::string gameTitle;
  std::string highlightHeadline;
  std::string statBadge;

  platform::ui::View body(platform::ui::View content) const { return content; }
};
