#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

enum class AppLifecycleEvent { willTerminate, didResignActive };

// Application lifecycle notifications: the window loop posts them (focus lost, quit) and
// services observe them. Observers run on the posting thread, in registration order; an
// observer may register further observers but not remove any while it runs.
class AppLifecycleNotifier {
 public:
  using Observer = std::function<void(AppLifecycleEvent)>;
  using Token = std::uint64_t;

  Token observe(AppLifecycleEvent event, Observer observer);
  void remove(Token token);
  void post(AppLifecycleEvent event);
  std::size_t observerCount() const;

 private:
  struct Entry {
    Token token;
    AppLifecycleEvent event;
    Observer observer;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  Token nextToken_ = 1;
};

// The application's notifier.
AppLifecycleNotifier& appLifecycle();

}  // namespace platform
