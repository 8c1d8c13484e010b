#include "platform/foundation/WorkerQueue.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/foundation/Verify.h"

namespace platform {

namespace {

// Threads of queues destroyed from their own thread: joined at the next hand-over and at exit, so
// none outlives static destruction unjoined. The reaper itself is never destroyed: a queue may still
// be destroyed from its own thread while the process exits, and that thread is then left to exit.
class ThreadReaper {
 public:
  static ThreadReaper& shared() {
    static ThreadReaper* const reaper = [] {
      auto* made = new ThreadReaper;
      std::atexit([] { shared().joinAdopted(); });
      return made;
    }();
    return *reaper;
  }
  void adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> exited) {
    std::vector<Adopted> finished;
    {
      std::lock_guard lock(mutex_);
      if (!exiting_)
        std::erase_if(threads_, [&](Adopted& adopted) {
          if (!*adopted.exited) return false;
          finished.push_back(std::move(adopted));
          return true;
        });
      threads_.push_back({std::move(thread), std::move(exited)});
    }
    for (Adopted& adopted : finished) adopted.thread.join();  // they have left their loop
  }

 private:
  void joinAdopted() {
    std::vector<Adopted> adopted;
    {
      std::lock_guard lock(mutex_);
      exiting_ = true;
      adopted.swap(threads_);
    }
    for (Adopted& each : adopted) each.thread.join();
  }

  struct Adopted {
    std::thread thread;
    std::shared_ptr<const std::atomic<bool>> exited;  // set as the thread leaves its loop
  };
  std::mutex mutex_;
  std::vector<Adopted> threads_;
  bool exiting_ = false;  // adopted from here on: parked, never joined
};

}  // namespace

WorkerQueue::WorkerQueue(CloseMode closeMode) : state_(std::make_shared<State>()) {
  state_->closeMode = closeMode;
  ThreadReaper::shared();  // built before any owner of a queue, so it is destroyed after them
  thread_ = std::thread([state = state_] { run(*state); });
  threadId_ = thread_.get_id();
}

WorkerQueue::~WorkerQueue() { close(); }

void WorkerQueue::post(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closing) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_all();
}

void WorkerQueue::sync() {
  GLOAM_VERIFY(!isCurrent(), "WorkerQueue::sync from its own thread");
  // The marker signals when it is destroyed: after it ran, or when a close discarded it.
  struct Signal {
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
  };
  auto signal = std::make_shared<Signal>();
  struct Marker {
    std::shared_ptr<Signal> signal;
    explicit Marker(std::shared_ptr<Signal> s) : signal(std::move(s)) {}
    ~Marker() {
      std::lock_guard lock(signal->mutex);
      signal->done = true;
      signal->wake.notify_all();
    }
  };
  auto marker = std::make_shared<Marker>(signal);
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closing) return;
    state_->tasks.push_back([marker = std::move(marker)] {});
  }
  state_->wake.notify_all();
  std::unique_lock lock(signal->mutex);
  signal->wake.wait(lock, [&] { return signal->done; });
}

void WorkerQueue::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closing) {
      state_->closing = true;
      if (state_->closeMode == CloseMode::drop) dropped.swap(state_->tasks);
    }
  }
  state_->wake.notify_all();
  dropped.clear();  // outside the lock: a task's captures may release owners of this queue
  if (!thread_.joinable()) return;
  if (isCurrent())
    ThreadReaper::shared().adopt(std::move(thread_),
                                 std::shared_ptr<const std::atomic<bool>>(state_, &state_->exited));
  else
    thread_.join();
}

void WorkerQueue::run(State& state) {
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.wake.wait(lock, [&] { return state.closing || !state.tasks.empty(); });
    if (state.tasks.empty()) {  // closing, nothing left to run
      state.exited = true;
      return;
    }
    Task task = std::move(state.tasks.front());
    state.tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // captured owners are released before the lock is taken again
    lock.lock();
  }
}

}  // namespace platform
