/*
 * Holds one session in memory and reports it to the hub in two ways: a repeating heartbeat with
 * the current screen, and a distilled signal when the application loses focus or quits. track
 * feeds the event window and the screen name, flushDistilledSession passes the window to the
 * distiller, and both reports leave through postJSON. start has to come first, as neither report
 * is sent before it. In test mode events are still recorded but nothing is posted.
 */
#include "telemetry/VornhollowTelemetry.h"

#include <cctype>

#include "platform/foundation/Json.h"
#include "platform/foundation/Uuid.h"
#include "telemetry/TelemetrySettings.h"
#include "telemetry/VornhollowSessionDistiller.h"

namespace {

// The first variable counts by its mere presence, even when empty; the second must be exactly "1",
// so "true" does not switch test mode on.
bool testModeFrom(const platform::Environment& environment) {
  if (environment.contains("XCTestConfigurationFilePath")) return true;
  const auto mode = environment.find("OWKT_TEST_MODE");
  return mode != environment.end() && mode->second == "1";
}

std::string newSessionKey() {
  // Sixteen characters of the UUID text take in two hyphens, leaving 14 hex digits, as in
  // "vh-3f2504e0-4f89-41".
  std::string text = platform::Uuid::random().uuidString().substr(0, 16);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "vh-" + text;
}

// Base and path meet in a single "/" whether or not the base ends in one and the path starts with
// one.
std::string joinPath(std::string base, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (base.empty() || base.back() != '/') base += '/';
  return base + std::string(path);
}

}  // namespace

VornhollowTelemetry& VornhollowTelemetry::shared() {
  // Created on first use and never destroyed: its observers and heartbeat live as long as the process.
  static const std::shared_ptr<VornhollowTelemetry> instance =
      create({&platform::systemClock(), &platform::mainQueue(), &platform::defaultHttpsPoster(),
              &platform::appLifecycle(), platform::currentEnvironment()});
  return *instance;
}

std::string VornhollowTelemetry::defaultHubBaseURL() {
  if (const auto override = platform::environmentValue(telemetry_settings::kHubOverrideVariable)) {
    if (override->rfind("https://", 0) == 0) return *override;
  }
  return telemetry_settings::kDefaultHubBaseURL;
}

// The client has to be owned by a shared_ptr, because start calls shared_from_this and the
// observers hold weak references.
std::shared_ptr<VornhollowTelemetry> VornhollowTelemetry::create(Services services) {
  return std::shared_ptr<VornhollowTelemetry>(new VornhollowTelemetry(std::move(services)));
}

// services_ must be initialised first, since the clock and the environment are read from it. Test
// mode is settled here once for the life of the client.
VornhollowTelemetry::VornhollowTelemetry(Services services)
    : services_(std::move(services)),
      sessionStartedAt_(services_.clock->wallSeconds()),
      hubBaseURL_(defaultHubBaseURL()),
      isRunningUnderTests_(testModeFrom(services_.environment)) {}

void VornhollowTelemetry::start(std::string_view app, std::optional<std::string> version,
                                std::string hubBaseURL) {
  appSlug_ = VornhollowSessionDistiller::sanitizeToken(app);
  // There is no application bundle to read a short version from here.
  appVersion_ = version.value_or("1.0");
  hubBaseURL_ = std::move(hubBaseURL);
  // A repeated start has by now updated the application name, version and hub, but keeps the
  // running session and does not install a second set of observers or a second timer.
  if (isStarted_) return;

  // The flag has to be set before the first heartbeat below, which sends nothing while it is
  // false.
  isStarted_ = true;
  resetEphemeralSession();
  if (isRunningUnderTests_) return;

  installLifecycleObservers();
  sendHeartbeatNow();
  // On the boot clock: the 90 seconds go on counting while the machine is suspended.
  heartbeatTask_ = services_.queue->scheduleRepeatingWeak(
      shared_from_this(), telemetry_settings::kHeartbeatIntervalSec,
      [](VornhollowTelemetry& client) {
        if (client.isStarted_ && !client.isRunningUnderTests_) client.sendHeartbeatNow();
      },
      platform::TimerClock::boot);
}

// Events tracked before start are discarded by this reset, while currentScreen_ is left alone, so
// the first heartbeat can already name a screen.
void VornhollowTelemetry::resetEphemeralSession() {
  sessionKey_ = newSessionKey();
  sessionStartedAt_ = services_.clock->wallSeconds();
  events_.clear();
  hasFlushedCurrentSession_ = false;
}

// The client owns these observers, so a strong reference inside them would form a cycle and keep
// it alive for good.
void VornhollowTelemetry::installLifecycleObservers() {
  std::weak_ptr<VornhollowTelemetry> weak = weak_from_this();
  // Quitting leaves no later turn of the main queue, so the signal is posted at once and given a
  // short bounded wait to leave the machine before the process ends.
  observers_.push_back(services_.lifecycle->observe(platform::AppLifecycleEvent::willTerminate, [weak](auto) {
    if (auto client = weak.lock()) {
      client->flushDistilledSession();
      client->services_.poster->waitUntilIdle(telemetry_settings::kQuitFlushWaitSec);
    }
  }));
  observers_.push_back(
      services_.lifecycle->observe(platform::AppLifecycleEvent::didResignActive, [weak](auto) {
        if (auto client = weak.lock()) {
          // The queued task takes the weak reference again, so waiting in the queue does not
          // prolong the client's life.
          client->services_.queue->post([weak] {
            if (auto strong = weak.lock()) strong->flushDistilledSession();
          });
        }
      }));
}

void VornhollowTelemetry::sendHeartbeatNow() {
  if (!isStarted_ || isRunningUnderTests_) return;
  const nlohmann::ordered_json body = {{"sessionKey", sessionKey_},
                                       {"app", appSlug_},
                                       {"platform", telemetry_settings::kPlatformName},
                                       {"ver", appVersion_},
                                       {"screen", currentScreen_}};
  postJSON(body, "/api/heartbeat");
}

void VornhollowTelemetry::track(VornhollowTelemetryEvent event) {
  if (event.kind == VornhollowTelemetryEvent::Kind::screen) {
    currentScreen_ = VornhollowSessionDistiller::sanitizeToken(event.name);
  }
  // The window slides: the 65th event pushes out the first, so in a long session the tallies cover
  // the latest 64 events.
  events_.push_back(std::move(event));
  while (events_.size() > telemetry_settings::kMaxRetainedEvents) events_.pop_front();
  // A new event makes the session worth reporting again; without one, losing focus twice posts a
  // single signal.
  hasFlushedCurrentSession_ = false;
}

// The events stay in place after a flush, so a later signal covers the earlier ones in the window
// again and is not a mere increment.
void VornhollowTelemetry::flushDistilledSession() {
  if (!isStarted_ || isRunningUnderTests_ || hasFlushedCurrentSession_) return;
  hasFlushedCurrentSession_ = true;
  const std::vector<VornhollowTelemetryEvent> window(events_.begin(), events_.end());
  // The duration is a difference of wall-clock readings, so a clock set back can make it negative,
  // which the distiller files under "0-15s".
  const CompressedSessionSignal signal =
      VornhollowSessionDistiller::distill(appSlug_, appVersion_, telemetry_settings::kPlatformName, window,
                                          services_.clock->wallSeconds() - sessionStartedAt_);
  postJSON(signal.toJson(), "/api/app-signal");
}

void VornhollowTelemetry::postJSON(const nlohmann::ordered_json& body, std::string_view path) {
  const auto text = platform::json::encodeCompact(body);
  // A body that cannot be encoded is dropped without an error, so callers get no sign of it.
  if (!text) return;
  services_.poster->post({joinPath(hubBaseURL_, path),
                          {{"Content-Type", "application/json"}},
                          *text,
                          telemetry_settings::kRequestTimeoutSec});
}
