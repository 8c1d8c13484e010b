#pragma once

// Finding nearby peer sessions: DNS-SD through the Avahi daemon where one runs, or a fixed list of
// addresses that are asked who they are. Both advertise this participant and report the peers they
// find with the discovery information those peers publish.
//
// Threads: start() and stop() on the main thread; the handlers run on the main queue given at
// creation, never after stop() (or destruction) has begun.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Result.h"
#include "platform/net/PeerSession.h"

namespace platform::net {

struct FoundPeer {
  PeerID peer;
  PeerAddress address;
  // What the peer publishes; absent when it published nothing at all.
  std::optional<DiscoveryInfo> info;
};

class PeerDiscovery {
 public:
  using FoundHandler = std::function<void(const FoundPeer&)>;
  using LostHandler = std::function<void(const PeerID&)>;

  virtual ~PeerDiscovery() = default;

  // Advertises `self` listening at `listening` with `info` and reports peers of the same service.
  // The host is where the session listens: "0.0.0.0" for every interface, else one numeric address,
  // and the peer is advertised exactly there.
  virtual Result<void> start(const PeerID& self, const PeerAddress& listening, const DiscoveryInfo& info,
                             FoundHandler found, LostHandler lost) = 0;
  virtual void stop() = 0;
};

// DNS-SD service type for a service name, "_<name>._tcp".
std::string dnsSdServiceType(const std::string& serviceName);

// Avahi (libavahi-client over the D-Bus system bus). Fails (domain "avahi") when no daemon answers.
// The unique id travels in the TXT key "peer" and the display name in "name"; a record without a
// unique id cannot be joined and is not reported. A session listening on every interface is
// published on every interface the daemon uses; one listening on a single address is published on
// the interface holding it, under a host name of its own whose address record is that address.
Result<std::unique_ptr<PeerDiscovery>> makeAvahiPeerDiscovery(const std::string& serviceName,
                                                              MainQueue& queue);

// A fixed list of addresses, probed over TLS every intervalSec, each address on its own: each that
// answers is found (with the information it publishes), one that stops answering is lost. A probe
// gives up after probeTimeoutSec in all. Addresses of this participant's own session are skipped.
std::unique_ptr<PeerDiscovery> makeStaticPeerDiscovery(std::vector<PeerAddress> addresses, MainQueue& queue,
                                                       double intervalSec = 2.0,
                                                       double probeTimeoutSec = 1.0);

// Parses "host:port,host:port" (numeric IPv4 hosts); entries that do not parse are left out.
std::vector<PeerAddress> parsePeerAddressList(const std::string& text);

}  // namespace platform::net
