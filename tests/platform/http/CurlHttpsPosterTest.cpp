#include "platform/http/CurlHttpsPoster.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "support/TlsTestServer.h"

namespace {

using test_support::TempFolder;
using test_support::TlsTestServer;

TEST(CurlHttpsPoster, PostsBodyAndHeadersToATrustedServer) {
  TempFolder folder;
  TlsTestServer server(folder.path());
  platform::CurlHttpsPoster poster({server.caPath()});
  poster.post(
      {server.baseUrl() + "/api/heartbeat", {{"Content-Type", "application/json"}}, R"({"a":1})", 8.0});
  poster.post({server.baseUrl() + "/second", {}, "two", 8.0});
  ASSERT_TRUE(poster.waitUntilIdle(120.0));

  const auto received = server.waitForRequests(2, 60.0);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].path, "/api/heartbeat");
  EXPECT_EQ(received[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(received[0].body, R"({"a":1})");
  EXPECT_EQ(received[1].path, "/second");
  EXPECT_EQ(received[1].body, "two");
}

TEST(CurlHttpsPoster, RefusesUntrustedCertificatesAndPlainHttp) {
  TempFolder folder;
  TlsTestServer server(folder.path());
  {
    // The system's authorities do not know the test's self-signed certificate.
    platform::CurlHttpsPoster systemTrust;
    systemTrust.post({server.baseUrl() + "/untrusted", {}, "x", 5.0});
    ASSERT_TRUE(systemTrust.waitUntilIdle(120.0));
  }
  platform::CurlHttpsPoster poster({server.caPath()});
  const std::string plainUrl = "http://localhost:" + server.baseUrl().substr(server.baseUrl().rfind(':') + 1);
  poster.post({plainUrl + "/plain", {}, "x", 5.0});
  ASSERT_TRUE(poster.waitUntilIdle(120.0));
  EXPECT_TRUE(server.requests().empty());
}

TEST(CurlHttpsPoster, UnreachableHostsAreDroppedQuietly) {
  platform::CurlHttpsPoster poster;
  poster.post({"https://127.0.0.1:1/nothing-listens", {}, "x", 2.0});
  EXPECT_TRUE(poster.waitUntilIdle(120.0));
}

}  // namespace
