#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// A serial queue on one thread of its own: tasks run one at a time in the order posted. Results go
// back to the caller through the main queue the owning service was given, never from here.
//
// Closing (close() or destruction) stops new posts and lets the running task finish; what waits
// then runs (`drain`) or is discarded (`drop`), as the owner chose. Destroyed from its own thread
// (a task releasing the queue's owner), the queue cannot join itself: the thread finishes the close
// by itself and is joined at a later such hand-over or at exit.
class WorkerQueue {
 public:
  enum class CloseMode { drain, drop };
  using Task = std::function<void()>;

  explicit WorkerQueue(CloseMode closeMode);
  ~WorkerQueue();
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  // Posts after close are discarded.
  void post(Task task);

  // Blocks until every task posted before the call has run, or was discarded by a close. Never
  // called from the queue's own thread (it would wait for itself).
  void sync();

  // Stops the queue as its close mode says and joins the thread (see above for its own thread).
  // Idempotent.
  void close();

  bool isCurrent() const { return std::this_thread::get_id() == threadId_; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool closing = false;
    CloseMode closeMode = CloseMode::drain;
    std::atomic<bool> exited = false;
  };

  static void run(State& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace platform
