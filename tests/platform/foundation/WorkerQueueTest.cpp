#include "platform/foundation/WorkerQueue.h"

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::WorkerQueue;
using CloseMode = WorkerQueue::CloseMode;

// What ran, recorded from any thread.
struct Log {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
  std::vector<std::string> read() {
    std::lock_guard lock(mutex);
    return entries;
  }
};

// Fires `onDrop` when destroyed without having run: the queue discarded its task.
struct DropSignal {
  std::function<void()> onDrop;
  bool ran = false;
  ~DropSignal() {
    if (!ran && onDrop) onDrop();
  }
};

TEST(WorkerQueueTest, TasksRunInOrderOnTheQueuesThreadAndSyncWaitsForThem) {
  WorkerQueue queue(CloseMode::drain);
  Log log;
  std::thread::id worker;
  for (int i = 0; i < 50; ++i)
    queue.post([&, i] {
      if (i == 0) worker = std::this_thread::get_id();
      EXPECT_TRUE(queue.isCurrent());
      log.add(std::to_string(i));
    });
  queue.sync();
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(log.read(), expected);
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_FALSE(queue.isCurrent());
}

struct CloseCase {
  CloseMode mode;
  std::vector<std::string> expected;  // the running task always finishes
};

// Both ways of closing: from another thread and from the queue's own.
const auto kCloseCases = ::testing::Values(CloseCase{CloseMode::drain, {"running", "waiting 1", "waiting 2"}},
                                           CloseCase{CloseMode::drop, {"running"}});
std::string closeCaseName(const ::testing::TestParamInfo<CloseCase>& info) {
  return info.param.mode == CloseMode::drain ? "drain" : "drop";
}

class WorkerQueueCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(WorkerQueueCloseTest, CloseLetsTheRunningTaskFinishAndDrainsOrDropsTheRest) {
  const CloseCase& param = GetParam();
  auto queue = std::make_unique<WorkerQueue>(param.mode);
  Log log;
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  queue->post([&] {
    started.set_value();
    released.wait();
    log.add("running");
  });
  started.get_future().wait();
  for (std::string name : {"waiting 1", "waiting 2"}) {
    auto signal = std::make_shared<DropSignal>();
    // Dropping happens inside close, before it joins the running task: only then may it end.
    if (param.mode == CloseMode::drop && name == "waiting 1") signal->onDrop = [&] { release.set_value(); };
    queue->post([&log, signal, name] {
      signal->ran = true;
      log.add(name);
    });
  }
  if (param.mode == CloseMode::drain) release.set_value();
  queue->close();
  queue->post([&] { log.add("after close"); });
  queue->sync();  // returns at once on a closed queue
  queue.reset();
  EXPECT_EQ(log.read(), param.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, WorkerQueueCloseTest, kCloseCases, closeCaseName);

// A task that releases the last owner of its own queue: the queue closes from its own thread.
class WorkerQueueSelfCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(WorkerQueueSelfCloseTest, DestroyedFromItsOwnThreadItStillClosesAsItsModeSays) {
  const CloseCase& param = GetParam();
  struct Owner {
    explicit Owner(CloseMode mode) : queue(mode) {}
    WorkerQueue queue;
  };
  auto owner = std::make_shared<Owner>(param.mode);
  Log log;
  // Set when the last task is either run or discarded; shared, as the worker may still hold it.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> finishedFuture = finished->get_future();
  auto lastSignal = std::make_shared<DropSignal>();
  lastSignal->onDrop = [finished] { finished->set_value(); };
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  owner->queue.post([&log, released, held = owner]() mutable {
    released.wait();
    log.add("running");
    held.reset();  // the last owner: the queue is destroyed here, on its own thread
  });
  owner->queue.post([&log] { log.add("waiting 1"); });
  owner->queue.post([&log, finished, lastSignal] {
    lastSignal->ran = true;
    log.add("waiting 2");
    finished->set_value();
  });
  lastSignal.reset();
  owner.reset();
  release.set_value();
  finishedFuture.wait();
  EXPECT_EQ(log.read(), param.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, WorkerQueueSelfCloseTest, kCloseCases, closeCaseName);

// The process begins to exit while a task still holds its queue's last owner; the queue is
// destroyed from its own thread only after the exit has joined the threads handed over so far.
struct ExitRace {
  std::mutex mutex;
  std::condition_variable wake;
  bool exiting = false;
  bool released = false;
};
ExitRace& exitRace() {
  static auto* const race = new ExitRace;  // outlives the exit it watches
  return *race;
}

void exitWhileAQueueReleasesItself() {
  // Registered before the first queue exists, so it runs after what the queues register.
  std::atexit([] {
    ExitRace& race = exitRace();
    std::unique_lock lock(race.mutex);
    race.exiting = true;
    race.wake.notify_all();
    race.wake.wait(lock, [&] { return race.released; });
  });
  struct Owner {
    WorkerQueue queue{CloseMode::drain};
  };
  {  // one queue already handed over before the exit begins
    auto earlier = std::make_shared<Owner>();
    std::promise<void> handedOver;
    earlier->queue.post([held = earlier, &handedOver]() mutable {
      held.reset();
      handedOver.set_value();
    });
    earlier.reset();
    handedOver.get_future().wait();
  }
  auto owner = std::make_shared<Owner>();
  owner->queue.post([held = owner]() mutable {
    ExitRace& race = exitRace();
    {
      std::unique_lock lock(race.mutex);
      race.wake.wait(lock, [&] { return race.exiting; });
    }
    held.reset();
    std::lock_guard lock(race.mutex);
    race.released = true;
    race.wake.notify_all();
  });
  owner.reset();
  std::exit(0);
}

TEST(WorkerQueueTest, AQueueDestroyedFromItsOwnThreadDuringExitLetsTheProcessExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWhileAQueueReleasesItself(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
