// Discovery over a fixed address list: one worker thread per address probes it and reports
// changes to the main queue, so a slow address delays no other. Every probe has a deadline for the
// whole exchange and is cut short when discovery stops, so stop() returns at once.

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/net/PeerDiscovery.h"
#include "platform/net/SocketHelpers.h"

namespace platform::net {

namespace {

class StaticPeerDiscovery final : public PeerDiscovery {
 public:
  StaticPeerDiscovery(std::vector<PeerAddress> addresses, MainQueue& queue, double intervalSec,
                      double probeTimeoutSec)
      : addresses_(std::move(addresses)),
        queue_(queue),
        intervalSec_(intervalSec),
        probeTimeoutSec_(probeTimeoutSec) {}
  ~StaticPeerDiscovery() override { stop(); }

  Result<void> start(const PeerID& self, const PeerAddress&, const DiscoveryInfo&, FoundHandler found,
                     LostHandler lost) override {
    stop();
    alive_ = std::make_shared<std::atomic<bool>>(true);
    self_ = self;
    found_ = std::move(found);
    lost_ = std::move(lost);
    cancelFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    {
      std::lock_guard lock(mutex_);
      stopping_ = false;
    }
    for (std::size_t i = 0; i < addresses_.size(); ++i) {
      threads_.emplace_back([this, alive = alive_, address = addresses_[i]] { watch(alive, address); });
    }
    return Result<void>::success();
  }

  void stop() override {
    if (alive_) alive_->store(false);
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    if (cancelFd_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(cancelFd_, &one, sizeof one);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    if (cancelFd_ >= 0) ::close(cancelFd_);
    cancelFd_ = -1;
  }

 private:
  void watch(const std::shared_ptr<std::atomic<bool>>& alive, const PeerAddress& address) {
    // The peer last seen at this address.
    std::optional<PeerID> present;
    for (;;) {
      if (!alive->load()) return;
      auto reply = probePeer(address, probeTimeoutSec_, cancelFd_);
      if (!alive->load()) return;
      if (reply && reply->peer == self_) return;  // our own session: nothing to find here
      if (present && (!reply || !(reply->peer == *present))) {
        post([peer = *present](StaticPeerDiscovery& d) { d.lost_(peer); });
        present.reset();
      }
      if (reply && !present) {
        present = reply->peer;
        post([found = FoundPeer{reply->peer, address, reply->info}](StaticPeerDiscovery& d) {
          d.found_(found);
        });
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
  double probeTimeoutSec_;
  PeerID self_;
  FoundHandler found_;
  LostHandler lost_;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  int cancelFd_ = -1;
  std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<PeerDiscovery> makeStaticPeerDiscovery(std::vector<PeerAddress> addresses, MainQueue& queue,
                                                       double intervalSec, double probeTimeoutSec) {
  return std::make_unique<StaticPeerDiscovery>(std::move(addresses), queue, intervalSec, probeTimeoutSec);
}

std::vector<PeerAddress> parsePeerAddressList(const std::string& text) {
  std::vector<PeerAddress> addresses;
  std::size_t start = 0;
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
      if (ec == std::errc() && ptr == last && first != last && port > 0 && port <= 65535 &&
          sockets::parseIPv4(host, static_cast<std::uint16_t>(port))) {
        addresses.push_back(PeerAddress{host, static_cast<std::uint16_t>(port)});
      }
    }
    start = end + 1;
  }
  return addresses;
}

}  // namespace platform::net
