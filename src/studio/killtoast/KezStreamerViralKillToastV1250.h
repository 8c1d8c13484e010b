#pragma once

#include <optional>
#include <string>

#include "platform/ui/View.h"

// A capsule banner for streamed play: a short callout with an icon and, once the moment has been
// bookmarked for a clip, a red "CLIP READY" badge. It holds no state; the host overlay decides
// where and when it is shown.
struct KezStreamerViralKillToastV1250 {
  std::optional<std::string> callout;  // absent or empty: no toast
  bool clipBookmarked = false;

  // The toast, or the empty view (which takes no space).
  platform::ui::View body() const;
};
