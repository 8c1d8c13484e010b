#include "telemetry/VornhollowTelemetry.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/http/CurlHttpsPoster.h"
#include "support/TempFolder.h"
#include "support/TlsTestServer.h"

namespace {

using test_support::ReceivedHttpRequest;

// A client wired to a real HTTPS server on loopback, a manual clock and its own main queue.
class TelemetryClientTest : public ::testing::Test {
 protected:
  TelemetryClientTest() : server(folder.path()), poster({server.caPath()}), queue(clock) {}

  std::shared_ptr<VornhollowTelemetry> makeClient(platform::Environment environment = {}) {
    return VornhollowTelemetry::create({&clock, &queue, &poster, &lifecycle, std::move(environment)});
  }
  std::vector<ReceivedHttpRequest> settle(std::size_t expected) {
    queue.drain();
    EXPECT_TRUE(poster.waitUntilIdle(120));
    return server.waitForRequests(expected, 60);
  }
  static nlohmann::json body(const ReceivedHttpRequest& request) {
    return nlohmann::json::parse(request.body);
  }

  // The order of these members matters: the server writes its certificate into folder, the poster
  // reads the server's caPath(), and queue runs on clock. Destruction goes the other way, so the
  // folder outlives the server.
  test_support::TempFolder folder;
  test_support::TlsTestServer server;
  platform::CurlHttpsPoster poster;
  platform::ManualClock clock;
  platform::MainQueue queue;
  platform::AppLifecycleNotifier lifecycle;
};

TEST_F(TelemetryClientTest, StartSendsOneHeartbeatAndRestartsChangeOnlyTheSettings) {
  auto client = makeClient();
  client->track(VornhollowTelemetryEvent::coreAction("before start"));
  client->start("Gloamhold", "1.0", server.baseUrl());
  EXPECT_TRUE(client->events().empty());  // the session reset drops what came before
  EXPECT_TRUE(std::regex_match(client->sessionKey(), std::regex("vh-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{2}")));
  const std::string key = client->sessionKey();

  // A second start changes the slug and version but keeps the session key, adds no observers to
  // the two already there and sends no second heartbeat.
  client->start("Other App", "2.0", server.baseUrl() + "/");
  EXPECT_EQ(client->appSlug(), "other_app");
  EXPECT_EQ(client->appVersion(), "2.0");
  EXPECT_EQ(client->sessionKey(), key);
  EXPECT_EQ(client->observerCount(), 2u);

  const auto requests = settle(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/heartbeat");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  // The values are those of the first start, although the queue is drained only after the second.
  // The platform keeps its capital here, while the app signal carries it in lower case.
  EXPECT_EQ(body(requests[0]), nlohmann::json({{"sessionKey", key},
                                               {"app", "gloamhold"},
                                               {"platform", "Linux"},
                                               {"ver", "1.0"},
                                               {"screen", "home"}}));
}

TEST_F(TelemetryClientTest, HeartbeatRepeatsEveryNinetySecondsWithTheCurrentScreen) {
  auto client = makeClient();
  client->start("gloamhold", std::nullopt, server.baseUrl());
  EXPECT_EQ(client->appVersion(), "1.0");
  client->track(VornhollowTelemetryEvent::screen("Raid Map"));
  // At 89 seconds only the starting heartbeat has gone out; the one further second reaches 90 and
  // brings the next.
  clock.advance(89);
  EXPECT_EQ(settle(1).size(), 1u);
  clock.advance(1);
  const auto requests = settle(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(body(requests[1])["screen"], "raid_map");
  // Ninety seconds spent suspended count: the next heartbeat is due on waking.
  clock.advanceSuspended(90);
  EXPECT_EQ(settle(3).size(), 3u);
}

TEST_F(TelemetryClientTest, ResignActivePostsOneSignalUntilTheNextEvent) {
  auto client = makeClient();
  client->start("gloamhold", "1.0", server.baseUrl());
  client->track(VornhollowTelemetryEvent::onboardingComplete());
  clock.advance(42);
  lifecycle.post(platform::AppLifecycleEvent::didResignActive);
  // Nothing was tracked since the first post, so this one must add no request: the total of two is
  // the heartbeat and one signal.
  lifecycle.post(platform::AppLifecycleEvent::didResignActive);
  auto requests = settle(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/api/app-signal");
  EXPECT_EQ(body(requests[1]), nlohmann::json({{"app", "gloamhold"},
                                               {"ver", "1.0"},
                                               {"platform", "linux"},
                                               {"stage", "onboarded"},
                                               {"hook", "none"},
                                               {"friction", "none"},
                                               {"durBucket", "15-60s"}}));

  client->track(VornhollowTelemetryEvent::coreAction("Roll Dice"));
  // 42 and 30 seconds make 72 since the start, hence "1-5m" below. Had the duration restarted with
  // the previous signal, it would be "15-60s".
  clock.advance(30);
  lifecycle.post(platform::AppLifecycleEvent::didResignActive);
  requests = settle(3);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(body(requests[2])["stage"], "core_used");
  EXPECT_EQ(body(requests[2])["durBucket"], "1-5m");  // the whole run so far
}

TEST_F(TelemetryClientTest, QuitFlushesAtOnceWithoutAnotherTurnOfTheQueue) {
  auto client = makeClient();
  client->start("gloamhold", "1.0", server.baseUrl());
  client->track(VornhollowTelemetryEvent::coreAction("x"));
  lifecycle.post(platform::AppLifecycleEvent::willTerminate);
  // No queue.drain(): by the time the observer returns the signal has been sent.
  const auto requests = server.waitForRequests(2, 60);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/api/app-signal");
}

TEST_F(TelemetryClientTest, EventWindowKeepsTheNewestSixtyFour) {
  auto client = makeClient({{"OWKT_TEST_MODE", "1"}});
  client->start("gloamhold", "1.0", server.baseUrl());
  client->track(VornhollowTelemetryEvent::onboardingComplete());
  // With the onboarding event these make 65, one more than the window holds, so the oldest is
  // dropped and "s0" moves to the front.
  for (int i = 0; i < 64; ++i) client->track(VornhollowTelemetryEvent::screen("s" + std::to_string(i)));
  ASSERT_EQ(client->events().size(), 64u);
  EXPECT_EQ(client->events().front(), VornhollowTelemetryEvent::screen("s0"));
}

TEST_F(TelemetryClientTest, TestModeSendsNothing) {
  // Either variable puts the client into test mode. It then counts as started and still collects
  // events, but registers no lifecycle observers.
  for (const platform::Environment& environment :
       {platform::Environment{{"OWKT_TEST_MODE", "1"}},
        platform::Environment{{"XCTestConfigurationFilePath", ""}}}) {
    auto client = makeClient(environment);
    ASSERT_TRUE(client->isRunningUnderTests());
    client->start("gloamhold", "1.0", server.baseUrl());
    EXPECT_TRUE(client->isStarted());
    EXPECT_EQ(client->observerCount(), 0u);
    client->track(VornhollowTelemetryEvent::coreAction("x"));
    EXPECT_EQ(client->events().size(), 1u);
    // Each way to cause a request is tried in turn: both direct calls, the lifecycle event, and
    // 200 seconds of clock time, enough for two repeated heartbeats.
    client->sendHeartbeatNow();
    client->flushDistilledSession();
    lifecycle.post(platform::AppLifecycleEvent::didResignActive);
    clock.advance(200);
  }
  EXPECT_TRUE(settle(0).empty());
  // Any other value of the switch is not test mode.
  EXPECT_FALSE(makeClient({{"OWKT_TEST_MODE", "true"}})->isRunningUnderTests());
}

}  // namespace
