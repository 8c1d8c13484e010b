#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Process.h"
#include "platform/http/HttpsPoster.h"
#include "telemetry/CompressedSessionSignal.h"
#include "telemetry/VornhollowTelemetryEvent.h"

// The usage-telemetry client: a small in-memory session, a heartbeat at start and every 90 s, and
// one distilled session signal when the application loses focus or quits. Every request is
// fire-and-forget. Main thread only (the thread that drives its MainQueue).
class VornhollowTelemetry : public std::enable_shared_from_this<VornhollowTelemetry> {
 public:
  // Everything the client reaches outside itself; shared() uses the process's own.
  struct Services {
    const platform::Clock* clock = nullptr;
    platform::MainQueue* queue = nullptr;
    platform::HttpsPoster* poster = nullptr;
    platform::AppLifecycleNotifier* lifecycle = nullptr;
    platform::Environment environment;
  };

  static VornhollowTelemetry& shared();
  // The built-in hub, or the https:// origin in GLOAMHOLD_TELEMETRY_HUB when that is set.
  static std::string defaultHubBaseURL();

  // A client of its own, for tests and tools; the application uses shared().
  static std::shared_ptr<VornhollowTelemetry> create(Services services);

  void start(std::string_view app, std::optional<std::string> version, std::string hubBaseURL);
  void track(VornhollowTelemetryEvent event);
  void flushDistilledSession();
  void sendHeartbeatNow();

  const std::string& appSlug() const { return appSlug_; }
  const std::string& appVersion() const { return appVersion_; }
  const std::string& currentScreen() const { return currentScreen_; }
  const std::string& sessionKey() const { return sessionKey_; }
  double sessionStartedAt() const { return sessionStartedAt_; }
  const std::deque<VornhollowTelemetryEvent>& events() const { return events_; }
  const std::string& hubBaseURL() const { return hubBaseURL_; }
  bool isStarted() const { return isStarted_; }
  bool hasFlushedCurrentSession() const { return hasFlushedCurrentSession_; }
  bool isRunningUnderTests() const { return isRunningUnderTests_; }
  std::size_t observerCount() const { return observers_.size(); }

 private:
  explicit VornhollowTelemetry(Services services);

  void resetEphemeralSession();
  void installLifecycleObservers();
  void postJSON(const nlohmann::ordered_json& body, std::string_view path);

  Services services_;
  std::string appSlug_ = "vornhollow";
  std::string appVersion_ = "1.0";
  std::string currentScreen_ = "home";
  std::string sessionKey_;
  double sessionStartedAt_ = 0;
  std::deque<VornhollowTelemetryEvent> events_;
  std::string hubBaseURL_;
  platform::TaskHandle heartbeatTask_;
  std::vector<platform::AppLifecycleNotifier::Token> observers_;
  bool isStarted_ = false;
  bool hasFlushedCurrentSession_ = false;
  const bool isRunningUnderTests_;
};
