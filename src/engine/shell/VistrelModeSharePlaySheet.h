#pragma once

// The mode, language and SharePlay sheet the shell presents while the host's showModeSheet is set:
// a header with a Done button, a card that starts a SharePlay session for the current match, the
// language chips and one row per game mode. Drawn from the host and its world; changes them only
// through the host. Main thread only.

#include <memory>

#include "platform/ui/View.h"

class VistrelUniversalSessionHost;

class VistrelModeSharePlaySheet {
 public:
  static constexpr double kMinWidth = 460;
  static constexpr double kMinHeight = 400;

  explicit VistrelModeSharePlaySheet(std::shared_ptr<VistrelUniversalSessionHost> host)
      : host_(std::move(host)) {}

  platform::ui::View body() const;

 private:
  platform::ui::View header() const;
  platform::ui::View sharePlayCard() const;
  platform::ui::View languageRow() const;
  platform::ui::View modeRows() const;

  std::shared_ptr<VistrelUniversalSessionHost> host_;
};
