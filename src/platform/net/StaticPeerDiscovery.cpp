// Discovery over a fixed address list: a worker thread probes each address and reports changes to
// the main queue.

#include <arpa/inet.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/net/PeerDiscovery.h"

namespace platform::net {

namespace {

// Bounds how long one unreachable address holds up the round, since the addresses are probed one
// after another.
constexpr double kProbeTimeoutSec = 1.0;

class StaticPeerDiscovery final : public PeerDiscovery {
 public:
  StaticPeerDiscovery(std::vector<PeerAddress> addresses, MainQueue& queue, double intervalSec)
      : addresses_(std::move(addresses)), queue_(queue), intervalSec_(intervalSec) {}
  ~StaticPeerDiscovery() override { stop(); }

  Result<void> start(const PeerID& self, std::uint16_t, const DiscoveryInfo&, FoundHandler found,
                     LostHandler lost) override {
    stop();
    // A fresh flag for each run: tasks still queued from an earlier run hold the old one, now
    // false, and stay dead after a restart.
    alive_ = std::make_shared<std::atomic<bool>>(true);
    self_ = self;
    found_ = std::move(found);
    lost_ = std::move(lost);
    {
      std::lock_guard lock(mutex_);
      stopping_ = false;
    }
    // Started last, so the worker can read self_ and the handlers without a lock.
    thread_ = std::thread([this, alive = alive_] { run(alive); });
    return Result<void>::success();
  }

  void stop() override {
    // Cleared first so the worker leaves after the probe in progress, and join() waits for about
    // one probe timeout at most.
    if (alive_) alive_->store(false);
    {
      // Set under the mutex, or the worker could miss the wake-up between testing stopping_ and
      // going to sleep.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run(const std::shared_ptr<std::atomic<bool>>& alive) {
    // Address index -> the peer last seen there.
    std::map<std::size_t, PeerID> present;
    for (;;) {
      for (std::size_t i = 0; i < addresses_.size(); ++i) {
        if (alive->load() == false) return;
        const PeerAddress& address = addresses_[i];
        auto reply = probePeer(address, kProbeTimeoutSec);
        if (reply && reply->peer == self_) continue;
        const auto known = present.find(i);
        // A failed probe or a different peer at the address ends the old entry. With a replacement
        // both branches run, and the loss is posted before the find.
        if (known != present.end() && (!reply || !(reply->peer == known->second))) {
          post([peer = known->second](StaticPeerDiscovery& d) { d.lost_(peer); });
          present.erase(known);
        }
        if (reply && present.find(i) == present.end()) {
          present.emplace(i, reply->peer);
          post([found = FoundPeer{reply->peer, address, reply->info}](StaticPeerDiscovery& d) {
            d.found_(found);
          });
        }
      }
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, std::chrono::duration<double>(intervalSec_), [this] { return stopping_; }))
        return;
    }
  }

  template <class F>
  void post(F fn) {
    // The task shares ownership of the flag, so it can test it even after the object is gone. The
    // test and the call are separate steps, so stop() belongs on the queue's thread.
    queue_.post([this, alive = alive_, fn = std::move(fn)]() mutable {
      if (alive->load()) fn(*this);
    });
  }

  std::vector<PeerAddress> addresses_;
  MainQueue& queue_;
  double intervalSec_;
  PeerID self_;
  FoundHandler found_;
  LostHandler lost_;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<PeerDiscovery> makeStaticPeerDiscovery(std::vector<PeerAddress> addresses, MainQueue& queue,
                                                       double intervalSec) {
  return std::make_unique<StaticPeerDiscovery>(std::move(addresses), queue, intervalSec);
}

// Entries that are not a numeric IPv4 host and a port are dropped without notice; order and
// duplicates are kept.
std::vector<PeerAddress> parsePeerAddressList(const std::string& text) {
  std::vector<PeerAddress> addresses;
  std::size_t start = 0;
  // Using <= lets an empty last entry through, which has no colon and is skipped. For "x,y" start
  // goes 0, 2, 4 and ends past size 3.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    const std::size_t colon = entry.rfind(':');
    if (colon != std::string::npos) {
      const std::string host = entry.substr(0, colon);
      unsigned port = 0;
      const char* first = entry.data() + colon + 1;
      const char* last = entry.data() + entry.size();
      const auto [ptr, ec] = std::from_chars(first, last, port);
      in_addr parsed{};
      // The whole rest of the entry must be digits, so 80x fails; 65536 parses but is refused
      // before the cast would turn it into 0.
      if (ec == std::errc() && ptr == last && first != last && port > 0 && port <= 65535 &&
          inet_pton(AF_INET, host.c_str(), &parsed) == 1) {
        addresses.push_back(PeerAddress{host, static_cast<std::uint16_t>(port)});
      }
    }
    start = end + 1;
  }
  return addresses;
}

}  // namespace platform::net
