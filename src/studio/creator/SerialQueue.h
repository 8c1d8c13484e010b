#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace creator_detail {

// A serial queue on one thread of its own: tasks run one at a time in the order posted. On
// destruction the task running finishes, those waiting are dropped; destroyed from its own thread
// (a task releasing the queue's owner), the thread is left to end by itself.
class SerialQueue {
 public:
  SerialQueue() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { run(*state); });
  }
  ~SerialQueue() {
    {
      std::lock_guard lock(state_->mutex);
      state_->closing = true;
      state_->tasks.clear();
    }
    state_->wake.notify_all();
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closing) return;
      state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_all();
  }

  // Blocks until every task posted before the call has run (tests and shutdown).
  void sync() {
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    post([&] {
      std::lock_guard lock(doneMutex);
      done = true;
      doneWake.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done || isClosing(); });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool closing = false;
  };

  bool isClosing() {
    std::lock_guard lock(state_->mutex);
    return state_->closing;
  }

  static void run(State& state) {
    std::unique_lock lock(state.mutex);
    for (;;) {
      state.wake.wait(lock, [&] { return state.closing || !state.tasks.empty(); });
      if (state.closing) return;
      std::function<void()> task = std::move(state.tasks.front());
      state.tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // captured owners are released before the lock is taken again
      lock.lock();
    }
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace creator_detail
