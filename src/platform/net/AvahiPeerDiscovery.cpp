// DNS-SD discovery through the Avahi daemon. Avahi's callbacks run on its threaded poll; every
// report is handed to the main queue. Only IPv4 is asked for, matching the sessions' listeners.
// The service is published exactly where its session listens, so whoever finds it can join.

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <map>
#include <string>

#include "platform/net/PeerDiscovery.h"

namespace platform::net {

namespace {

enum AvahiErrorCode { kNoDaemon = 1, kPublishFailed = 2, kBrowseFailed = 3, kNoInterface = 4 };

bool listensEverywhere(const std::string& host) { return host.empty() || host == "0.0.0.0"; }

// The interface whose IPv4 network holds `host`, or nullopt.
std::optional<AvahiIfIndex> interfaceHolding(const std::string& host) {
  in_addr wanted{};
  if (inet_pton(AF_INET, host.c_str(), &wanted) != 1) return std::nullopt;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<AvahiIfIndex> found;
  for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || entry->ifa_addr->sa_family != AF_INET)
      continue;
    const auto address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    const auto mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
    if ((address & mask) == (wanted.s_addr & mask)) {
      const unsigned index = if_nametoindex(entry->ifa_name);
      if (index != 0) found = static_cast<AvahiIfIndex>(index);
    }
  }
  freeifaddrs(list);
  return found;
}

class AvahiPeerDiscovery final : public PeerDiscovery {
 public:
  AvahiPeerDiscovery(std::string serviceType, MainQueue& queue)
      : type_(std::move(serviceType)), queue_(queue) {}
  ~AvahiPeerDiscovery() override { stop(); }

  // Connects to the daemon; fails when none answers.
  Result<void> connect() {
    poll_ = avahi_threaded_poll_new();
    if (poll_ == nullptr) return Result<void>::failure(makeError("avahi", kNoDaemon, "no Avahi poll"));
    int error = 0;
    // No lock is taken here because the poll thread is not running yet. Once it is, calls on the
    // client and its objects need the poll lock or the Avahi thread itself.
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
                               &AvahiPeerDiscovery::onClient, this, &error);
    if (client_ == nullptr) {
      avahi_threaded_poll_free(poll_);
      poll_ = nullptr;
      return Result<void>::failure(
          makeError("avahi", kNoDaemon, std::string("no Avahi daemon: ") + avahi_strerror(error)));
    }
    if (avahi_threaded_poll_start(poll_) < 0) {
      avahi_client_free(client_);
      client_ = nullptr;
      avahi_threaded_poll_free(poll_);
      poll_ = nullptr;
      return Result<void>::failure(makeError("avahi", kNoDaemon, "the Avahi poll thread did not start"));
    }
    return Result<void>::success();
  }

  Result<void> start(const PeerID& self, const PeerAddress& listening, const DiscoveryInfo& info,
                     FoundHandler found, LostHandler lost) override {
    if (poll_ == nullptr) return Result<void>::failure(makeError("avahi", kNoDaemon, "not connected"));
    std::optional<AvahiIfIndex> interface = AVAHI_IF_UNSPEC;
    if (!listensEverywhere(listening.host)) interface = interfaceHolding(listening.host);
    if (!interface)
      return Result<void>::failure(makeError("avahi", kNoInterface, "no interface holds " + listening.host));
    stopPublishing();
    alive_ = std::make_shared<std::atomic<bool>>(true);
    found_ = std::move(found);
    lost_ = std::move(lost);
    avahi_threaded_poll_lock(poll_);
    self_ = self;
    port_ = listening.port;
    listenHost_ = listensEverywhere(listening.host) ? std::string() : listening.host;
    interface_ = *interface;
    hostName_ = "gloam-" + self.uniqueID.substr(0, 16) + ".local";
    info_ = info;
    info_["peer"] = self.uniqueID;
    info_["name"] = self.displayName;
    // Participants often share a name (two machines called the same, several sessions of one
    // process), so the instance name carries a piece of the unique id and rarely collides.
    instanceName_ =
        utf8PrefixOnCharacterBoundary(self.displayName.empty() ? std::string("peer") : self.displayName,
                                      kMaxDisplayNameBytes - 11) +
        " (" + self.uniqueID.substr(0, 8) + ")";
    const bool published = publishLocked();
    browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type_.c_str(), nullptr,
                                         AvahiLookupFlags(0), &AvahiPeerDiscovery::onBrowse, this);
    avahi_threaded_poll_unlock(poll_);
    if (!published)
      return Result<void>::failure(makeError("avahi", kPublishFailed, "the service was not published"));
    if (browser_ == nullptr)
      return Result<void>::failure(makeError("avahi", kBrowseFailed, "browsing failed"));
    return Result<void>::success();
  }

  void stop() override {
    stopPublishing();
    if (poll_ != nullptr) {
      // The thread must be stopped without holding its lock, which stopPublishing has released by
      // now. Clearing poll_ afterwards lets the destructor call stop again with no effect.
      avahi_threaded_poll_stop(poll_);
      if (client_ != nullptr) avahi_client_free(client_);
      client_ = nullptr;
      avahi_threaded_poll_free(poll_);
      poll_ = nullptr;
    }
  }

 private:
  void stopPublishing() {
    // Reports already waiting in the main queue are dropped from this point, even before the Avahi
    // objects are gone.
    if (alive_) alive_->store(false);
    if (poll_ == nullptr) return;
    avahi_threaded_poll_lock(poll_);
    if (browser_ != nullptr) avahi_service_browser_free(browser_);
    browser_ = nullptr;
    if (group_ != nullptr) avahi_entry_group_free(group_);
    group_ = nullptr;
    for (auto& [key, resolver] : resolvers_) avahi_service_resolver_free(resolver);
    resolvers_.clear();
    namesByInstance_.clear();
    avahi_threaded_poll_unlock(poll_);
  }

  // Avahi thread (or under its lock).
  bool publishLocked() {
    if (group_ == nullptr) group_ = avahi_entry_group_new(client_, &AvahiPeerDiscovery::onGroup, this);
    if (group_ == nullptr) return false;
    AvahiStringList* txt = nullptr;
    for (const auto& [key, value] : info_) txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
    // A single listening address gets an address record of its own: the daemon's host record names
    // the interface's address, which may not be the one listened on.
    const char* host = listenHost_.empty() ? nullptr : hostName_.c_str();
    int r = AVAHI_ERR_COLLISION;
    for (int attempt = 0; attempt < 16 && r == AVAHI_ERR_COLLISION; ++attempt) {
      r = avahi_entry_group_add_service_strlst(group_, interface_, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                               instanceName_.c_str(), type_.c_str(), nullptr, host, port_,
                                               txt);
      if (r == AVAHI_ERR_COLLISION) renameLocked();
    }
    avahi_string_list_free(txt);
    if (r >= 0 && host != nullptr) {
      AvahiAddress address{};
      r = avahi_address_parse(listenHost_.c_str(), AVAHI_PROTO_INET, &address) != nullptr
              ? avahi_entry_group_add_address(group_, interface_, AVAHI_PROTO_INET, AVAHI_PUBLISH_NO_REVERSE,
                                              hostName_.c_str(), &address)
              : AVAHI_ERR_INVALID_ADDRESS;
    }
    return r >= 0 && avahi_entry_group_commit(group_) >= 0;
  }

  void renameLocked() {
    // Avahi counts up a suffix: "Ada" becomes "Ada #2", then "Ada #3". The returned string is
    // allocated by Avahi and must go back through avahi_free.
    char* next = avahi_alternative_service_name(instanceName_.c_str());
    instanceName_ = next;
    avahi_free(next);
  }

  // Copies the current run's alive flag into the task. stopPublishing clears that flag and start
  // makes a new one, so a report queued in an earlier run stays silent even after a restart.
  template <class F>
  void post(F fn) {
    queue_.post([this, alive = alive_, fn = std::move(fn)]() mutable {
      if (alive && alive->load()) fn(*this);
    });
  }

  static void onClient(AvahiClient*, AvahiClientState, void*) {}

  static void onGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
    auto* self = static_cast<AvahiPeerDiscovery*>(data);
    if (state == AVAHI_ENTRY_GROUP_COLLISION && group == self->group_) {
      // Another participant holds this instance name: take the next alternative and publish again.
      self->renameLocked();
      avahi_entry_group_reset(group);
      self->publishLocked();
    }
  }

  static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                       AvahiLookupResultFlags, void* data) {
    auto* self = static_cast<AvahiPeerDiscovery*>(data);
    // Events about the browser itself, such as the end of the cached entries, come without a name.
    if (name == nullptr) return;
    // The interface index is part of the key, so a service seen on interfaces 2 and 3 gives
    // "2/Ada" and "3/Ada". Each is resolved, reported and lost separately.
    const std::string key = std::to_string(interface) + "/" + name;
    if (event == AVAHI_BROWSER_NEW) {
      if (self->resolvers_.count(key) != 0) return;
      AvahiServiceResolver* resolver =
          avahi_service_resolver_new(self->client_, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                     AvahiLookupFlags(0), &AvahiPeerDiscovery::onResolve, self);
      // The resolver stays until the service is removed or publishing stops, and may report again
      // in between. It also marks the key as seen, so a repeated new event starts no second one.
      if (resolver != nullptr) self->resolvers_[key] = resolver;
    } else if (event == AVAHI_BROWSER_REMOVE) {
      const auto it = self->resolvers_.find(key);
      if (it != self->resolvers_.end()) {
        avahi_service_resolver_free(it->second);
        self->resolvers_.erase(it);
      }
      // A removal carries no TXT record, so the peer is looked up from what onResolve stored. A
      // service that never resolved, or that is this participant itself, has no entry and reports
      // no loss.
      const auto known = self->namesByInstance_.find(key);
      if (known != self->namesByInstance_.end()) {
        self->post([peer = known->second](AvahiPeerDiscovery& d) { d.lost_(peer); });
        self->namesByInstance_.erase(known);
      }
    }
  }

  static void onResolve(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol,
                        AvahiResolverEvent event, const char* name, const char*, const char*, const char*,
                        const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                        AvahiLookupResultFlags, void* data) {
    auto* self = static_cast<AvahiPeerDiscovery*>(data);
    if (event != AVAHI_RESOLVER_FOUND || name == nullptr || address == nullptr) return;
    if (address->proto != AVAHI_PROTO_INET) return;
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, address);
    std::optional<DiscoveryInfo> info;
    for (AvahiStringList* entry = txt; entry != nullptr; entry = avahi_string_list_get_next(entry)) {
      char* key = nullptr;
      char* value = nullptr;
      size_t size = 0;
      // On success key and value are allocated by Avahi and freed below; an entry without "="
      // leaves value null and is stored as an empty string. The explicit size keeps values that
      // contain zero bytes whole.
      if (avahi_string_list_get_pair(entry, &key, &value, &size) != 0) continue;
      if (!info) info.emplace();
      (*info)[key] = value != nullptr ? std::string(value, size) : std::string();
      avahi_free(key);
      avahi_free(value);
    }
    // Without its unique id a record names nothing we can join.
    if (!info || info->count("peer") == 0 || info->at("peer").empty()) return;
    const auto shownName = info->find("name");
    PeerID peer{shownName != info->end()
                    ? utf8PrefixOnCharacterBoundary(shownName->second, kMaxDisplayNameBytes)
                    : std::string(name),
                info->at("peer")};
    // The browser also sees this participant's own service. Returning before namesByInstance_ is
    // filled keeps it out of both the found and the lost reports.
    if (peer == self->self_) return;
    const std::string key = std::to_string(interface) + "/" + name;
    info->erase("peer");
    info->erase("name");
    // Empty extra info is reported as none, so the found handler cannot tell the two apart.
    if (info->empty()) info.reset();
    self->namesByInstance_[key] = peer;
    self->post(
        [found = FoundPeer{peer, PeerAddress{text, port}, info}](AvahiPeerDiscovery& d) { d.found_(found); });
  }

  std::string type_;
  MainQueue& queue_;
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  AvahiServiceBrowser* browser_ = nullptr;
  std::shared_ptr<std::atomic<bool>> alive_;
  FoundHandler found_;
  LostHandler lost_;
  // Below: Avahi thread, or under its lock.
  PeerID self_;
  std::uint16_t port_ = 0;
  std::string listenHost_;  // empty: every interface
  AvahiIfIndex interface_ = AVAHI_IF_UNSPEC;
  std::string hostName_;
  DiscoveryInfo info_;
  // The display name is cut to kMaxDisplayNameBytes - 11 because the suffix takes 2 + 8 + 1 bytes:
  // " (", eight characters of the id and ")". Renaming after a collision changes it further.
  std::string instanceName_;
  std::map<std::string, AvahiServiceResolver*> resolvers_;
  // Peers already reported as found, under the same "interface/name" keys as resolvers_.
  std::map<std::string, PeerID> namesByInstance_;
};

}  // namespace

// For example "chat" becomes "_chat._tcp".
std::string dnsSdServiceType(const std::string& serviceName) { return "_" + serviceName + "._tcp"; }

// The result is connected to the daemon but neither publishes nor browses until start.
Result<std::unique_ptr<PeerDiscovery>> makeAvahiPeerDiscovery(const std::string& serviceName,
                                                              MainQueue& queue) {
  auto discovery = std::make_unique<AvahiPeerDiscovery>(dnsSdServiceType(serviceName), queue);
  GLOAM_TRY(discovery->connect());
  return Result<std::unique_ptr<PeerDiscovery>>::success(std::move(discovery));
}

}  // namespace platform::net
