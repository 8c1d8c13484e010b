#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/foundation/Clock.h"

namespace platform {

// The cancel switch of a scheduled task or timer, shared with the queue. Copies share the switch.
// cancel() may be called from any thread; a task that has not started by then never runs, and a
// repeating timer stops before its next tick. An empty handle cancels nothing.
class TaskHandle {
 public:
  TaskHandle() = default;

  void cancel() const {
    if (cancelled_) cancelled_->store(true);
  }
  bool isCancelled() const { return cancelled_ && cancelled_->load(); }
  explicit operator bool() const { return cancelled_ != nullptr; }

 private:
  friend class MainQueue;
  static TaskHandle make() {
    TaskHandle handle;
    handle.cancelled_ = std::make_shared<std::atomic<bool>>(false);
    return handle;
  }

  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// A queue of tasks run on one thread, the one that drives it (the application's main thread, or a
// test). Any thread may post; only the driving thread calls runDue(), drain(), waitForWork() or
// runUntil(), and tasks run there, one at a time, in the order they became ready.
//
// Delays and timer intervals are measured on the queue's clock (its monotonic reading, or for a
// timer asked for on TimerClock::boot its boot reading, which keeps counting while the machine is
// suspended), so a test with a ManualClock decides exactly when delayed work becomes due. Pending tasks that
// never ran are destroyed with the queue. Which reading of the queue's clock a timer runs on.
enum class TimerClock { monotonic, boot };

class MainQueue {
 public:
  using Task = std::function<void()>;

  explicit MainQueue(const Clock& clock = systemClock());
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Runs `task` on the next turn of the queue.
  void post(Task task);
  // Runs `task` once, no earlier than delaySec from now.
  TaskHandle postAfter(double delaySec, Task task);
  // Runs `tick` every intervalSec (at least 0.1 ms) until cancelled. A tick that comes late does
  // not bunch up: missed ticks are skipped and the schedule keeps its phase.
  TaskHandle scheduleRepeating(double intervalSec, Task tick, TimerClock on = TimerClock::monotonic);

  // Forms that hold their owner weakly: the task does nothing once the owner is gone (a repeating
  // one also cancels itself), and the queue never keeps the owner alive.
  template <class Owner, class F>
  void postWeak(const std::shared_ptr<Owner>& owner, F fn) {
    post(weakTask(std::weak_ptr<Owner>(owner), std::move(fn)));
  }
  template <class Owner, class F>
  TaskHandle postAfterWeak(const std::shared_ptr<Owner>& owner, double delaySec, F fn) {
    return postAfter(delaySec, weakTask(std::weak_ptr<Owner>(owner), std::move(fn)));
  }
  template <class Owner, class F>
  TaskHandle scheduleRepeatingWeak(const std::shared_ptr<Owner>& owner, double intervalSec, F fn,
                                   TimerClock on = TimerClock::monotonic) {
    TaskHandle handle = TaskHandle::make();
    std::weak_ptr<Owner> weak(owner);
    scheduleTimed(on, intervalSec, intervalSec, handle, [weak, handle, fn = std::move(fn)]() mutable {
      if (auto strong = weak.lock()) {
        fn(*strong);
      } else {
        handle.cancel();
      }
    });
    return handle;
  }

  // Runs what is ready now: the tasks posted before the call and the delayed tasks and timer ticks
  // due at the current time. Work those tasks post waits for the next call, so a frame loop that
  // calls this once per frame always gets back control. Returns the number of tasks run.
  std::size_t runDue();
  // Runs until nothing is ready, including work posted meanwhile, up to maxTasks tasks.
  std::size_t drain(std::size_t maxTasks = 1'000'000);
  // Blocks the driving thread until work is ready or maxWaitSec of real time passed; true when work
  // is ready. Delayed work counts as ready once due on the queue's clock.
  bool waitForWork(double maxWaitSec);
  // Drives the queue (waiting between turns) until `done` returns true or timeoutSec of real time
  // passed; returns the last result of `done`. For loops without their own event source, and for
  // tests waiting on worker threads.
  bool runUntil(const std::function<bool()>& done, double timeoutSec);

  // Seconds from now until the earliest pending delayed task or tick; nullopt when none is pending.
  std::optional<double> secondsUntilNextTimer() const;
  // Tasks posted and not yet run, plus pending delayed tasks and timers.
  std::size_t pendingCount() const;

  const Clock& clock() const { return clock_; }

 private:
  struct Ready {
    Task task;
    TaskHandle handle;
  };
  struct Timed {
    std::shared_ptr<Task> task;
    TaskHandle handle;
    double intervalSec = 0.0;  // 0 for a one-shot task
  };
  using TimerKey = std::pair<double, std::uint64_t>;  // due time, then scheduling order

  template <class Owner, class F>
  static Task weakTask(std::weak_ptr<Owner> weak, F fn) {
    return [weak = std::move(weak), fn = std::move(fn)]() mutable {
      if (auto strong = weak.lock()) fn(*strong);
    };
  }

  using Timers = std::multimap<TimerKey, Timed>;

  void scheduleTimed(TimerClock on, double delaySec, double intervalSec, const TaskHandle& handle, Task task);
  double now(TimerClock on) const;
  Timers& timersOn(TimerClock on) { return timers_[static_cast<std::size_t>(on)]; }
  // Runs one turn; returns the number of entries taken off the queue (run or skipped as cancelled)
  // and adds the number run to `ran`.
  std::size_t runTurn(std::size_t& ran);
  // Seconds from now until the earliest pending timer of either clock.
  std::optional<double> secondsUntilEarliestLocked() const;

  const Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Ready> ready_;
  std::array<Timers, 2> timers_;  // by TimerClock
  std::uint64_t nextSequence_ = 0;
};

// The application's main queue, on the system clock; the application's event loop drives it.
// Library code that is handed a MainQueue should use that one, so that tests can give it their own.
MainQueue& mainQueue();

}  // namespace platform
