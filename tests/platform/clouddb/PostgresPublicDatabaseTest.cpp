#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/clouddb/PublicDatabase.h"
#include "support/LoopbackPort.h"

namespace {

using platform::clouddb::CloudRecord;
using platform::clouddb::makePostgresPublicDatabase;

// Collects the completions, which arrive on the database's worker.
struct Outcomes {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<platform::Result<void>> results;

  platform::clouddb::PublicDatabase::Completion completion() {
    return [this](platform::Result<void> outcome) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(outcome));
      changed.notify_all();
    };
  }
  // The guard only stops a hung test; the verdict is what arrived.
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::minutes(5), [&] { return results.size() >= count; });
  }
};

CloudRecord recordWithTitle(std::string title) {
  return CloudRecord{"KezUGCStageBlueprint", "NUL-TEST", {{"title", std::move(title)}}};
}

using SilentListener = test_support::SilentLoopbackListener;

TEST(PostgresPublicDatabase, AValueHoldingANulIsRefusedBeforeAnythingIsSent) {
  // No server at all: the refusal must not depend on reaching one.
  auto database = makePostgresPublicDatabase("host=127.0.0.1 port=9");
  Outcomes outcomes;
  std::string title = "Before";
  title += '\0';
  title += "After";
  database->save(recordWithTitle(title), outcomes.completion());
  CloudRecord badName = recordWithTitle("fine");
  badName.recordName = std::string("NAME\0TAIL", 9);
  database->save(badName, outcomes.completion());
  ASSERT_TRUE(outcomes.waitFor(2));
  for (const auto& result : outcomes.results) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, "clouddb");
    EXPECT_EQ(result.error().code, 4);
  }
}

TEST(PostgresPublicDatabase, AHostThatNeverAnswersFailsTheSaveAndFreesTheWorker) {
  SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  struct Case {
    const char* what;
    std::string options;
    int defaultTimeoutSec;
  };
  // Without a timeout of its own the default applies; one in the user's string wins over a default
  // that would outlast the test's guard.
  const Case cases[] = {{"default timeout", "", 2}, {"the user's own timeout", " connect_timeout=2", 3600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto database = makePostgresPublicDatabase(
        "host=127.0.0.1 port=" + std::to_string(silent.port()) + " dbname=x" + c.options,
        c.defaultTimeoutSec);
    Outcomes outcomes;
    database->save(recordWithTitle("first"), outcomes.completion());
    database->save(recordWithTitle("second"), outcomes.completion());
    ASSERT_TRUE(outcomes.waitFor(2)) << "the saves are still held by the silent host";
    for (const auto& result : outcomes.results) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().code, 1) << result.error().message;
    }
  }
}

}  // namespace
