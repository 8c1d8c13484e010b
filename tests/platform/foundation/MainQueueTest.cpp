#include "platform/foundation/MainQueue.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::MainQueue;
using platform::ManualClock;
using platform::TaskHandle;

class MainQueueTest : public ::testing::Test {
 protected:
  // Declared before the queue because the queue is built from it; members are destroyed in reverse
  // order, so the clock also outlives the queue.
  ManualClock clock{100.0};
  MainQueue queue{clock};
  std::vector<std::string> log;

  // The task copies the entry but refers to the fixture's log, so it may run only while the
  // fixture exists.
  MainQueue::Task record(std::string entry) {
    return [this, entry] { log.push_back(entry); };
  }
};

TEST_F(MainQueueTest, PostedTasksRunInOrderOnlyWhenDriven) {
  queue.post(record("a"));
  queue.post(record("b"));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(queue.pendingCount(), 2u);
  EXPECT_EQ(queue.runDue(), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(MainQueueTest, WorkPostedByATaskWaitsForTheNextTurnUnlessDrained) {
  queue.post([this] {
    log.push_back("frame");
    queue.post([this] {
      log.push_back("step");
      queue.post(record("after step"));
    });
  });
  // Only the task waiting when the turn began is run. The drain then runs the inner task and also
  // the one which that task posts, hence 2.
  EXPECT_EQ(queue.runDue(), 1u);
  EXPECT_EQ(log, std::vector<std::string>{"frame"});
  EXPECT_EQ(queue.drain(), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"frame", "step", "after step"}));
}

TEST_F(MainQueueTest, DelayedTaskRunsOnceItsTimeHasCome) {
  // Starting at 100, the tasks are due at 101.1 and 100.5, so the one posted second runs first.
  // The clock stops at 100.49, 100.50, 101.09 and 101.10, just before and on each due time.
  queue.postAfter(1.1, record("qa gate"));
  queue.postAfter(0.5, record("earlier"));
  EXPECT_DOUBLE_EQ(*queue.secondsUntilNextTimer(), 0.5);
  clock.advance(0.49);
  EXPECT_EQ(queue.drain(), 0u);
  clock.advance(0.01);
  EXPECT_EQ(queue.drain(), 1u);
  clock.advance(0.59);
  queue.drain();
  EXPECT_EQ(log, std::vector<std::string>{"earlier"});
  clock.advance(0.01);
  queue.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"earlier", "qa gate"}));
  EXPECT_FALSE(queue.secondsUntilNextTimer().has_value());
  clock.advance(10);
  EXPECT_EQ(queue.drain(), 0u);  // one-shot
}

TEST_F(MainQueueTest, DelayedTasksDueTogetherRunInDueThenSchedulingOrder) {
  queue.postAfter(2.0, record("late"));
  queue.postAfter(1.0, record("first"));
  queue.postAfter(1.0, record("second"));
  // Both 1.0 tasks are due at 101 and the other at 102. By 105 all are overdue, yet the due time
  // still orders them, and equal times fall back to the order of posting.
  clock.advance(5.0);
  queue.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "late"}));
}

TEST_F(MainQueueTest, CancelledDelayedTaskNeverRuns) {
  TaskHandle handle = queue.postAfter(1.0, record("cancelled"));
  queue.postAfter(1.0, record("kept"));
  handle.cancel();
  EXPECT_TRUE(handle.isCancelled());
  clock.advance(2.0);
  queue.drain();
  EXPECT_EQ(log, std::vector<std::string>{"kept"});
}

TEST_F(MainQueueTest, RepeatingTimerTicksUntilCancelledAndSkipsMissedTicks) {
  int ticks = 0;
  TaskHandle timer = queue.scheduleRepeating(0.25, [&ticks] { ++ticks; });
  for (int i = 0; i < 4; ++i) {
    clock.advance(0.25);
    queue.drain();
  }
  EXPECT_EQ(ticks, 4);

  // A long stall gives one tick, not a burst, and the schedule keeps its phase.
  clock.advance(1.1);
  // Four ticks bring the clock to 101.0, and the stall moves it to 102.1, past the ticks at
  // 101.25, 101.5, 101.75 and 102.0. One tick stands for all four, and the next is due at 102.25,
  // which is 0.15 away; counting anew from the late tick would give 0.25.
  queue.drain();
  EXPECT_EQ(ticks, 5);
  EXPECT_NEAR(*queue.secondsUntilNextTimer(), 0.15, 1e-9);

  timer.cancel();
  clock.advance(1.0);
  queue.drain();
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(MainQueueTest, BootClockTimersCountTimeSpentSuspended) {
  int boot = 0, monotonic = 0;
  queue.scheduleRepeating(
      90, [&boot] { ++boot; }, platform::TimerClock::boot);
  queue.scheduleRepeating(90, [&monotonic] { ++monotonic; });
  EXPECT_NEAR(*queue.secondsUntilNextTimer(), 90, 1e-9);
  // The suspension takes 60 off the boot timer's 90 and nothing off the other's, so 30 seconds
  // later only the boot timer fires. After another 60 the monotonic timer reaches its 90, while
  // the boot clock stands at 150, short of its next tick at 180.
  clock.advanceSuspended(60);
  EXPECT_NEAR(*queue.secondsUntilNextTimer(), 30, 1e-9) << "the boot timer is due first";
  clock.advance(30);
  queue.drain();
  EXPECT_EQ(boot, 1);
  EXPECT_EQ(monotonic, 0);
  clock.advance(60);
  queue.drain();
  EXPECT_EQ(monotonic, 1);
  EXPECT_EQ(boot, 1);
  // A long suspension gives one tick on waking, not a burst.
  clock.advanceSuspended(1000);
  queue.drain();
  EXPECT_EQ(boot, 2);
  EXPECT_EQ(monotonic, 1);
  EXPECT_EQ(queue.pendingCount(), 2u);
}

TEST_F(MainQueueTest, TimerCanCancelItselfFromItsOwnTick) {
  int ticks = 0;
  // Declared before the timer is scheduled because the lambda reaches the handle by reference; the
  // first tick comes only from a drain, after the assignment.
  TaskHandle timer;
  timer = queue.scheduleRepeating(1.0, [&] {
    if (++ticks == 3) timer.cancel();
  });
  for (int i = 0; i < 10; ++i) {
    clock.advance(1.0);
    queue.drain();
  }
  EXPECT_EQ(ticks, 3);
}

TEST_F(MainQueueTest, ZeroIntervalTimerDoesNotSpinForever) {
  int ticks = 0;
  queue.scheduleRepeating(0.0, [&ticks] { ++ticks; });
  clock.advance(1.0);
  // With an interval of zero the next tick would be due at once, and a drain that runs until
  // nothing is due would not return.
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(ticks, 1);
}

struct Host {
  int steps = 0;
};

TEST_F(MainQueueTest, WeakTasksDoNothingOnceTheOwnerIsGone) {
  auto host = std::make_shared<Host>();
  queue.postWeak(host, [](Host& h) { ++h.steps; });
  queue.drain();
  EXPECT_EQ(host->steps, 1);

  // A weak pointer lets the test see the owner's end without prolonging its life.
  std::weak_ptr<Host> watch = host;
  queue.postWeak(host, [](Host& h) { ++h.steps; });
  queue.postAfterWeak(host, 1.1, [](Host& h) { h.steps += 100; });
  host.reset();
  EXPECT_TRUE(watch.expired()) << "the queue must not keep the owner alive";
  clock.advance(2.0);
  EXPECT_EQ(queue.drain(), 2u);  // they run, and do nothing
}

TEST_F(MainQueueTest, WeakTimerStopsItselfWhenTheOwnerIsGone) {
  auto host = std::make_shared<Host>();
  TaskHandle timer = queue.scheduleRepeatingWeak(host, 0.25, [](Host& h) { ++h.steps; });
  clock.advance(0.25);
  queue.drain();
  EXPECT_EQ(host->steps, 1);
  host.reset();
  clock.advance(0.25);
  queue.drain();
  // No one calls cancel here: the tick that finds its owner gone ends the timer, so it does not
  // stay in the queue for good.
  EXPECT_TRUE(timer.isCancelled());
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(MainQueueTest, PendingTasksAreDestroyedWithTheQueue) {
  auto host = std::make_shared<Host>();
  std::weak_ptr<Host> watch = host;
  {
    MainQueue local(clock);
    local.post([host] { ++host->steps; });
    local.postAfter(5.0, [host] { ++host->steps; });
    // From here on only the two waiting tasks hold the host, so it must live until the queue goes
    // and be freed with it, without either task having run.
    host.reset();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(MainQueueThreads, WorkersPostSafelyAndTheDriverSeesEverything) {
  MainQueue queue;  // system clock
  constexpr int kWorkers = 8;
  constexpr int kPerWorker = 2000;
  int received = 0;  // touched only on the driving thread
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&queue, &received] {
      for (int i = 0; i < kPerWorker; ++i) queue.post([&received] { ++received; });
    });
  }
  const bool done = queue.runUntil([&received] { return received == kWorkers * kPerWorker; }, 60.0);
  for (auto& worker : workers) worker.join();
  queue.drain();
  EXPECT_TRUE(done);
  EXPECT_EQ(received, kWorkers * kPerWorker);
}

TEST(MainQueueThreads, WaitForWorkWakesOnAPostFromAnotherThread) {
  MainQueue queue;
  std::atomic<bool> ran{false};
  std::thread worker([&] {
    // The pause makes it likely that the main thread is already waiting when the post arrives, so
    // the wake-up itself is exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.post([&ran] { ran = true; });
  });
  EXPECT_TRUE(queue.waitForWork(30.0));
  queue.drain();
  worker.join();
  EXPECT_TRUE(ran);
  // With nothing queued, a zero timeout returns false at once.
  EXPECT_FALSE(queue.waitForWork(0.0));
}

TEST(MainQueueThreads, RealDelayIsHonouredOnTheSystemClock) {
  MainQueue queue;
  const double start = platform::systemClock().monotonicSeconds();
  double ranAt = 0;
  queue.postAfter(0.05, [&ranAt] { ranAt = platform::systemClock().monotonicSeconds(); });
  ASSERT_TRUE(queue.runUntil([&ranAt] { return ranAt > 0; }, 60.0));
  EXPECT_GE(ranAt - start, 0.05);
}

}  // namespace
