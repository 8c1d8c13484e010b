/*
 * Keeps a mutex-guarded list of callbacks, each tied to one event and a unique token, and has
 * post() call the ones registered for its event.
 */
#include "platform/foundation/AppLifecycle.h"

#include <algorithm>

namespace platform {

AppLifecycleNotifier::Token AppLifecycleNotifier::observe(AppLifecycleEvent event, Observer observer) {
  std::lock_guard lock(mutex_);
  const Token token = nextToken_++;
  entries_.push_back({token, event, std::move(observer)});
  return token;
}

void AppLifecycleNotifier::remove(Token token) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [token](const Entry& entry) { return entry.token == token; });
}

void AppLifecycleNotifier::post(AppLifecycleEvent event) {
  // Observers run outside the lock so they may register others (or post again).
  std::vector<Observer> matching;
  {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      // Copying keeps the callback alive and the loop below valid while entries_ changes. An
      // observer removed after this point still runs for this post.
      if (entry.event == event) matching.push_back(entry.observer);
    }
  }
  for (const Observer& observer : matching) observer(event);
}

std::size_t AppLifecycleNotifier::observerCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

AppLifecycleNotifier& appLifecycle() {
  // Built on the first call; the language makes that initialisation thread-safe.
  static AppLifecycleNotifier notifier;
  return notifier;
}

}  // namespace platform
