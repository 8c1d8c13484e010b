#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/clouddb/PublicDatabase.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Uuid.h"
#include "support/LoopbackPort.h"

namespace {

using platform::clouddb::CloudRecord;
using platform::clouddb::makePostgresPublicDatabase;

// Collects the completions, which arrive on the queue the test drives, with the thread each ran on.
struct Outcomes {
  platform::MainQueue queue;
  std::vector<platform::Result<void>> results;
  std::vector<std::thread::id> threads;

  platform::clouddb::PublicDatabase::Completion completion() {
    return [this](platform::Result<void> outcome) {
      results.push_back(std::move(outcome));
      threads.push_back(std::this_thread::get_id());
    };
  }
  // The guard only stops a hung test; the verdict is what arrived.
  bool waitFor(std::size_t count) {
    return queue.runUntil([&] { return results.size() >= count; }, 60.0);
  }
};

CloudRecord recordWithTitle(std::string title) {
  return CloudRecord{"KezUGCStageBlueprint", "NUL-TEST", {{"title", std::move(title)}}};
}

using SilentListener = test_support::SilentLoopbackListener;

TEST(PostgresPublicDatabase, AValueHoldingANulIsRefusedBeforeAnythingIsSent) {
  // No server at all: the refusal must not depend on reaching one.
  Outcomes outcomes;
  auto database = makePostgresPublicDatabase(outcomes.queue, "host=127.0.0.1 port=9");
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
    Outcomes outcomes;
    auto database = makePostgresPublicDatabase(
        outcomes.queue, "host=127.0.0.1 port=" + std::to_string(silent.port()) + " dbname=x" + c.options,
        c.defaultTimeoutSec);
    database->save(recordWithTitle("first"), outcomes.completion());
    database->save(recordWithTitle("second"), outcomes.completion());
    ASSERT_TRUE(outcomes.waitFor(2)) << "the saves are still held by the silent host";
    for (const auto& result : outcomes.results) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().code, 1) << result.error().message;
    }
  }
}

TEST(PostgresPublicDatabase, ADatabaseDestroyedWithSavesPendingStillCompletesThemOnTheQueue) {
  Outcomes outcomes;
  auto database = makePostgresPublicDatabase(outcomes.queue, "host=127.0.0.1 port=9");
  for (int i = 0; i < 3; ++i) database->save(recordWithTitle(std::string("x\0y", 3)), outcomes.completion());
  // Destruction makes the pending saves; their completions wait for the queue, not the database.
  database.reset();
  EXPECT_TRUE(outcomes.results.empty());
  ASSERT_TRUE(outcomes.waitFor(3));
  for (const auto& result : outcomes.results) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 4);
  }
}

const char* postgres() { return std::getenv("GLOAMHOLD_TEST_POSTGRES"); }

TEST(PostgresPublicDatabaseOnPostgres, CompletionsRunOnTheQueuesThreadInSaveOrder) {
  if (postgres() == nullptr) GTEST_SKIP() << "no PostgreSQL test server (scripts/services.sh starts one)";
  Outcomes outcomes;
  auto database = makePostgresPublicDatabase(outcomes.queue, postgres());
  // A name no earlier run used: the test server's tables outlive one test. Saving a name twice
  // fails on the primary key, so the pattern of outcomes shows the order.
  const std::string first = "ORDER-" + platform::Uuid::random().uuidString();
  const std::string second = "ORDER-" + platform::Uuid::random().uuidString();
  const std::vector<std::pair<std::string, bool>> saves = {
      {first, true}, {first, false}, {second, true}, {second, false}, {first, false}};
  for (const auto& save : saves) {
    database->save(CloudRecord{"GloamClouddbOrder", save.first, {{"title", "t"}}}, outcomes.completion());
  }
  ASSERT_TRUE(outcomes.waitFor(saves.size()));
  ASSERT_EQ(outcomes.results.size(), saves.size());
  for (std::size_t i = 0; i < saves.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes.results[i].ok(), saves[i].second);
    if (!saves[i].second) {
      EXPECT_EQ(outcomes.results[i].error().code, 2);
    }
    EXPECT_EQ(outcomes.threads[i], std::this_thread::get_id());
  }
}

}  // namespace
