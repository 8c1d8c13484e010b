#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

// Keeps a subscription alive; destroying or cancelling it ends the subscription. Move-only.
// Outliving what it subscribed to is harmless.
class Cancellable {
 public:
  Cancellable() = default;
  explicit Cancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ~Cancellable() { cancel(); }
  Cancellable(Cancellable&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Cancellable& operator=(Cancellable&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Cancellable(const Cancellable&) = delete;
  Cancellable& operator=(const Cancellable&) = delete;

  void cancel() {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }
  bool isActive() const { return cancel_ != nullptr; }

 private:
  std::function<void()> cancel_;
};

// Subscriptions an object keeps for its whole life.
using CancellableSet = std::vector<Cancellable>;

namespace detail {

// Observer list shared with the subscriptions, so that a subscription can end after its subject.
// Observers added or removed while a notification runs take effect from the next notification on
// (removal: immediately, the removed observer is not called again).
template <class... Args>
class ObserverList : public std::enable_shared_from_this<ObserverList<Args...>> {
 public:
  using Observer = std::function<void(Args...)>;

  Cancellable add(Observer observer) {
    auto entry = std::make_shared<Entry>(Entry{std::move(observer), true});
    entries_.push_back(entry);
    std::weak_ptr<ObserverList> weakList = this->shared_from_this();
    std::weak_ptr<Entry> weakEntry = entry;
    return Cancellable([weakList, weakEntry] {
      if (auto e = weakEntry.lock()) e->active = false;
      if (auto list = weakList.lock()) list->removeInactive();
    });
  }

  void notify(Args... args) {
    // A copy, so observers may subscribe or cancel while being notified.
    const auto snapshot = entries_;
    for (const auto& entry : snapshot) {
      if (entry->active) entry->observer(args...);
    }
  }

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Observer observer;
    bool active;
  };

  void removeInactive() {
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) { return !e->active; });
  }

  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace detail

// An observable object's "will change" signal: fired, without a value, before any of the object's
// published values changes. Main thread only, like everything observed.
class ChangeSignal {
 public:
  ChangeSignal() : observers_(std::make_shared<detail::ObserverList<>>()) {}
  ChangeSignal(const ChangeSignal&) = delete;
  ChangeSignal& operator=(const ChangeSignal&) = delete;

  [[nodiscard]] Cancellable sink(std::function<void()> observer) {
    return observers_->add(std::move(observer));
  }
  void send() { observers_->notify(); }

 private:
  std::shared_ptr<detail::ObserverList<>> observers_;
};

// A published property: every write notifies observers before the value changes, once per write
// (also when the new value equals the old), first the owning object's ChangeSignal, if given, then
// the property's own sinks with the new value. During the notification value() still returns the
// old value. Not thread-safe: the owner and its observers live on one thread (the main thread).
template <class T>
class Published {
 public:
  explicit Published(T initial, ChangeSignal* objectWillChange = nullptr)
      : value_(std::move(initial)),
        objectWillChange_(objectWillChange),
        observers_(std::make_shared<detail::ObserverList<const T&>>()) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& value() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  void set(T newValue) {
    if (objectWillChange_ != nullptr) objectWillChange_->send();
    observers_->notify(newValue);
    value_ = std::move(newValue);
  }
  Published& operator=(T newValue) {
    set(std::move(newValue));
    return *this;
  }
  // Changes the value in place through `edit`, with one notification (carrying the edited copy).
  template <class F>
  void modify(F edit) {
    T copy = value_;
    edit(copy);
    set(std::move(copy));
  }

  // Subscribes `observer`: it is called at once with the current value, then with each new value
  // before it is stored.
  [[nodiscard]] Cancellable sink(std::function<void(const T&)> observer) {
    observer(value_);
    return observers_->add(std::move(observer));
  }
  // Like sink, without the call for the current value.
  [[nodiscard]] Cancellable onWillChange(std::function<void(const T&)> observer) {
    return observers_->add(std::move(observer));
  }

  std::size_t observerCount() const { return observers_->size(); }

 private:
  T value_;
  ChangeSignal* objectWillChange_;
  std::shared_ptr<detail::ObserverList<const T&>> observers_;
};

}  // namespace platform
