/*
 * Checks the JSON form of the submission receipt: a passing sample is encoded, its key set
 * compared, and the result decoded back to an equal value, and then decoding is retried with one
 * key removed at a time.
 */
#include "engine/ship/VistrelSubmissionPackReceipt.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/ship/ReceiptSample.h"

#include "platform/foundation/Json.h"

namespace {

TEST(SubmissionPackReceipt, HasExactlyItsTenKeysAndRoundTrips) {
  const auto receipt = shiptest::passingReceipt();
  const nlohmann::json encoded(receipt.toJSON());
  std::set<std::string> keys;
  for (const auto& [key, value] : encoded.items()) keys.insert(key);
  // Comparing whole sets fails on an extra key as well as on a missing one, so a new receipt field
  // has to be added here too.
  EXPECT_EQ(keys, (std::set<std::string>{"screenshotsCount", "allOpaqueZeroAlpha", "allPhotorealPassed",
                                         "trailerWidth", "trailerHeight", "trailerDurationSec", "trailerFPS",
                                         "trailerHasAudio", "trailerSizeBytes", "passed"}));
  auto decoded = VistrelSubmissionPackReceipt::fromJSON(encoded);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value(), receipt);
}

TEST(SubmissionPackReceipt, EveryKeyIsRequired) {
  const nlohmann::json full(shiptest::passingReceipt().toJSON());
  for (const auto& [key, value] : full.items()) {
    // A fresh copy for each round means that exactly one key is missing.
    nlohmann::json missing = full;
    missing.erase(key);
    auto decoded = VistrelSubmissionPackReceipt::fromJSON(missing);
    ASSERT_FALSE(decoded.ok()) << key;
    // The error has to name the missing key, not just report a failure.
    EXPECT_NE(decoded.error().message.find(key), std::string::npos) << decoded.error().message;
  }
}

}  // namespace
