/*
 * Collects closures from any thread and runs them in turns on the driving thread. Posted tasks
 * wait in a deque and timed ones in one sorted map per clock, all guarded by one mutex. A turn
 * moves what is ready into a local list under the lock, then runs it unlocked, so tasks may freely
 * post, schedule or cancel. New work signals the condition variable, on which the waiting
 * functions sleep.
 */
#include "platform/foundation/MainQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace platform {
namespace {

constexpr double kMinimumIntervalSec = 1e-4;

// Real-time wait used by waitForWork and runUntil, independent of the queue's (maybe manual) clock.
std::chrono::steady_clock::duration realSeconds(double seconds) {
  // The negated test sends NaN to zero as well. The one-day cap keeps a huge or infinite wait from
  // overflowing the integer duration.
  if (!(seconds > 0.0)) return std::chrono::steady_clock::duration::zero();
  seconds = std::min(seconds, 86400.0);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

}  // namespace

MainQueue::MainQueue(const Clock& clock) : clock_(clock) {}

MainQueue::~MainQueue() {
  // Destroy the pending closures outside the lock: their captures may post or cancel.
  std::deque<Ready> ready;
  std::array<Timers, 2> timers;
  {
    std::lock_guard lock(mutex_);
    ready.swap(ready_);
    timers.swap(timers_);
  }
}

void MainQueue::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    // The empty handle can never be cancelled, so a posted task has no cancel switch.
    ready_.push_back(Ready{std::move(task), TaskHandle()});
  }
  wake_.notify_all();
}

TaskHandle MainQueue::postAfter(double delaySec, Task task) {
  TaskHandle handle = TaskHandle::make();
  scheduleTimed(TimerClock::monotonic, delaySec, 0.0, handle, std::move(task));
  return handle;
}

TaskHandle MainQueue::scheduleRepeating(double intervalSec, Task tick, TimerClock on) {
  TaskHandle handle = TaskHandle::make();
  scheduleTimed(on, intervalSec, intervalSec, handle, std::move(tick));
  return handle;
}

double MainQueue::now(TimerClock on) const {
  return on == TimerClock::boot ? clock_.bootSeconds() : clock_.monotonicSeconds();
}

void MainQueue::scheduleTimed(TimerClock on, double delaySec, double intervalSec, const TaskHandle& handle,
                              Task task) {
  if (!(delaySec > 0.0)) delaySec = 0.0;  // also turns NaN into "now"
  const bool repeating = intervalSec != 0.0;
  // Written as a negation so that NaN is raised to the minimum too. An interval of 1e-6 becomes
  // 1e-4.
  if (repeating && !(intervalSec >= kMinimumIntervalSec)) intervalSec = kMinimumIntervalSec;
  if (repeating && delaySec < kMinimumIntervalSec) delaySec = kMinimumIntervalSec;
  const double due = now(on) + delaySec;
  {
    std::lock_guard lock(mutex_);
    // The sequence number is taken under the lock and breaks ties, so timers with equal due times
    // run in scheduling order.
    timersOn(on).emplace(TimerKey{due, nextSequence_++}, Timed{std::make_shared<Task>(std::move(task)),
                                                               handle, repeating ? intervalSec : 0.0});
  }
  wake_.notify_all();
}

std::size_t MainQueue::runTurn(std::size_t& ran) {
  struct Job {
    std::shared_ptr<Task> shared;
    Task owned;
    TaskHandle handle;
  };
  std::vector<Job> jobs;
  // Cancelled timers are destroyed after the lock is released, since their captures may post.
  std::vector<Timers::node_type> discarded;
  // Each clock is read once per turn. Work that falls due while the turn runs waits for the next
  // one.
  const std::array<double, 2> nowOn = {now(TimerClock::monotonic), now(TimerClock::boot)};
  {
    std::lock_guard lock(mutex_);
    jobs.reserve(ready_.size());
    for (auto& entry : ready_) jobs.push_back(Job{nullptr, std::move(entry.task), std::move(entry.handle)});
    ready_.clear();

    // Ticks and delayed tasks due by now, in due order on each clock. A repeating timer is put back
    // at its next due time after now before it runs, so a slow tick cannot make it run twice in one
    // turn.
    for (std::size_t c = 0; c < timers_.size(); ++c) {
      Timers& timers = timers_[c];
      const double now = nowOn[c];
      while (!timers.empty() && timers.begin()->first.first <= now) {
        auto node = timers.extract(timers.begin());
        Timed& timed = node.mapped();
        if (timed.handle.isCancelled()) {
          discarded.push_back(std::move(node));
          continue;
        }
        // The job shares the closure with the timer, so a repeating tick keeps its captured state
        // between runs and stays alive while it runs.
        jobs.push_back(Job{timed.task, nullptr, timed.handle});
        if (timed.intervalSec > 0.0) {
          const double due = node.key().first;
          // Whole periods are added to the old due time to keep the phase. With due 10, interval 1
          // and now 12.5, floor(2.5) + 1 gives 3 periods, so the next tick is at 13 and those at
          // 11 and 12 are skipped.
          const double periods = std::floor((now - due) / timed.intervalSec) + 1.0;
          node.key() = TimerKey{due + periods * timed.intervalSec, nextSequence_++};
          timers.insert(std::move(node));
        }
      }
    }
  }
  for (Job& job : jobs) {
    // Checked again here because an earlier job of this turn, or another thread, may have
    // cancelled it since it was collected.
    if (job.handle.isCancelled()) continue;
    ++ran;
    if (job.shared) {
      (*job.shared)();
    } else if (job.owned) {
      job.owned();
    }
  }
  return jobs.size();
}

std::size_t MainQueue::runDue() {
  std::size_t ran = 0;
  runTurn(ran);
  return ran;
}

std::size_t MainQueue::drain(std::size_t maxTasks) {
  std::size_t ran = 0;
  while (ran < maxTasks && runTurn(ran) > 0) {
  }
  return ran;
}

// The caller must hold mutex_. The result is negative for an overdue timer.
std::optional<double> MainQueue::secondsUntilEarliestLocked() const {
  std::optional<double> earliest;
  for (TimerClock on : {TimerClock::monotonic, TimerClock::boot}) {
    for (const auto& [key, timed] : timers_[static_cast<std::size_t>(on)]) {
      if (timed.handle.isCancelled()) continue;
      // The two clocks need not share an origin, so remaining times are compared rather than due
      // times. Each map is sorted, so its first live timer is enough.
      const double until = key.first - now(on);
      if (!earliest || until < *earliest) earliest = until;
      break;
    }
  }
  return earliest;
}

bool MainQueue::waitForWork(double maxWaitSec) {
  const auto deadline = std::chrono::steady_clock::now() + realSeconds(maxWaitSec);
  std::unique_lock lock(mutex_);
  for (;;) {
    // Work is checked before the deadline, so a wait of zero acts as a poll.
    if (!ready_.empty()) return true;
    double untilTimer = -1.0;
    if (auto until = secondsUntilEarliestLocked()) {
      untilTimer = *until;
      if (untilTimer <= 0.0) return true;
    }
    const auto nowReal = std::chrono::steady_clock::now();
    if (nowReal >= deadline) return false;
    auto wakeAt = deadline;
    if (untilTimer > 0.0) wakeAt = std::min(wakeAt, nowReal + realSeconds(untilTimer));
    // Bounded waits: a manual clock can be advanced from another thread without notifying us.
    wakeAt = std::min(wakeAt, nowReal + std::chrono::milliseconds(50));
    // Releases the lock while asleep, so others can post. A wake-up proves nothing by itself; the
    // loop checks everything again.
    wake_.wait_until(lock, wakeAt);
  }
}

bool MainQueue::runUntil(const std::function<bool()>& done, double timeoutSec) {
  const auto deadline = std::chrono::steady_clock::now() + realSeconds(timeoutSec);
  for (;;) {
    drain();
    if (done()) return true;
    const auto left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    // Asks once more, since another thread may have met the condition after the previous check.
    if (left <= 0.0) return done();
    waitForWork(left);
  }
}

std::optional<double> MainQueue::secondsUntilNextTimer() const {
  std::lock_guard lock(mutex_);
  auto until = secondsUntilEarliestLocked();
  if (!until) return std::nullopt;
  return std::max(0.0, *until);
}

std::size_t MainQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  // Posted entries need no cancel check, as their handles are empty.
  std::size_t count = ready_.size();
  for (const Timers& timers : timers_) {
    for (const auto& entry : timers) {
      if (!entry.second.handle.isCancelled()) ++count;
    }
  }
  return count;
}

MainQueue& mainQueue() {
  // Built on the first call, which C++ makes thread-safe, and destroyed at program exit with
  // whatever is still pending.
  static MainQueue queue(systemClock());
  return queue;
}

}  // namespace platform
