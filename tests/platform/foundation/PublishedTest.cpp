/*
 * Checks values that tell their observers about a write just before storing it, and the tokens
 * that keep those subscriptions alive. The tests subscribe, hold the token, write through set,
 * modify or assignment, and compare what the callbacks recorded. A subscription ends with its
 * token, which is why several tests open an inner scope to drop one. Controller ties two
 * properties to one signal, to show in which order observers of the object and of a property are
 * called.
 */
#include "platform/foundation/Published.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::Cancellable;
using platform::ChangeSignal;
using platform::Published;

TEST(Published, ObserversSeeTheNewValueBeforeItIsStored) {
  Published<int> muted(0);
  std::vector<std::string> seen;
  // The callback gets the coming value as its argument while value() still returns the old one, so
  // set(1) on 0 records "will 1 while 0".
  Cancellable token = muted.onWillChange([&](const int& next) {
    seen.push_back("will " + std::to_string(next) + " while " + std::to_string(muted.value()));
  });
  muted.set(1);
  muted = 2;
  EXPECT_EQ(seen, (std::vector<std::string>{"will 1 while 0", "will 2 while 1"}));
  EXPECT_EQ(*muted, 2);
}

TEST(Published, EveryWriteNotifiesOnceEvenWithoutAChange) {
  Published<std::string> status("idle");
  int notifications = 0;
  Cancellable token = status.onWillChange([&](const std::string&) { ++notifications; });
  status.set("idle");
  status.set("idle");
  // An edit in place counts as one write, which brings the total to three after the two sets of an
  // equal value.
  status.modify([](std::string& s) { s += "!"; });
  EXPECT_EQ(notifications, 3);
  EXPECT_EQ(status.value(), "idle!");
}

TEST(Published, SinkDeliversTheCurrentValueFirst) {
  Published<int> language(3);
  std::vector<int> received;
  Cancellable token = language.sink([&](const int& v) { received.push_back(v); });
  language.set(1);
  EXPECT_EQ(received, (std::vector<int>{3, 1}));
}

TEST(Published, CancellingOrDroppingTheTokenEndsTheSubscription) {
  Published<int> value(0);
  int a = 0, b = 0;
  Cancellable first = value.onWillChange([&](const int&) { ++a; });
  {
    // This token lives for one write only, so b ends at 1. The first one also sees the write of 2
    // before it is cancelled, so a ends at 2.
    Cancellable second = value.onWillChange([&](const int&) { ++b; });
    value.set(1);
  }
  value.set(2);
  first.cancel();
  EXPECT_FALSE(first.isActive());
  value.set(3);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(value.observerCount(), 0u);
}

TEST(Published, ObserverMayCancelItselfOrSubscribeOthersDuringANotification) {
  Published<int> value(0);
  std::vector<std::string> calls;
  Cancellable self;
  Cancellable added;
  // The callback cancels its own subscription while it is still running and goes on to use its
  // captures afterwards, so the callable must survive until it returns. The observer added during
  // the write of 1 isn't called for that write and first hears of 2.
  self = value.onWillChange([&](const int& v) {
    calls.push_back("self " + std::to_string(v));
    self.cancel();
    added = value.onWillChange([&](const int& w) { calls.push_back("added " + std::to_string(w)); });
  });
  value.set(1);
  value.set(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"self 1", "added 2"}));
}

TEST(Published, TokenMayOutliveThePublishedValue) {
  Cancellable token;
  {
    Published<int> shortLived(0);
    // Move assignment carries the token out of the scope, so the value is destroyed while its
    // subscription is still held.
    token = shortLived.onWillChange([](const int&) {});
  }
  token.cancel();  // must not touch freed memory (the sanitizer run checks)
  SUCCEED();
}

// An observable object in the usual shape: a will-change signal and published properties tied to it.
struct Controller {
  // Members are destroyed in reverse order, so with the signal declared first it outlives the
  // properties that are given its address.
  ChangeSignal objectWillChange;
  Published<bool> isRecording{false, &objectWillChange};
  Published<double> elapsedSec{0.0, &objectWillChange};
};

TEST(Published, ObjectWillChangeFiresBeforeAnyPropertyChanges) {
  Controller controller;
  std::vector<std::string> order;
  // The first write reaches this observer while isRecording is still false, then the property's
  // own observer. The write to elapsedSec fires the object signal alone, by which time isRecording
  // reads true.
  Cancellable object = controller.objectWillChange.sink([&] {
    order.push_back(std::string("object; recording=") + (controller.isRecording.value() ? "yes" : "no"));
  });
  Cancellable property =
      controller.isRecording.onWillChange([&](const bool&) { order.push_back("property"); });
  controller.isRecording.set(true);
  controller.elapsedSec.set(0.25);
  EXPECT_EQ(order, (std::vector<std::string>{"object; recording=no", "property", "object; recording=yes"}));
}

TEST(Published, CancellableSetKeepsSubscriptionsForTheOwnersLife) {
  Published<int> value(0);
  int count = 0;
  {
    // Leaving the scope destroys the set and both tokens in it, so the later write of 2 adds
    // nothing to the count.
    platform::CancellableSet subscriptions;
    subscriptions.push_back(value.onWillChange([&](const int&) { ++count; }));
    subscriptions.push_back(value.sink([&](const int&) { ++count; }));
    value.set(1);
  }
  value.set(2);
  EXPECT_EQ(count, 3);  // one from the sink's initial value, two from the write
}

}  // namespace
