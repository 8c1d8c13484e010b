// Peer sessions against neighbours that misbehave: each case is something a LAN peer can do.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/net/LoopbackSockets.h"
#include "platform/net/PeerDiscovery.h"
#include "platform/net/PeerSession.h"

using namespace platform;
using namespace platform::net;
using net_test::clientHello;
using net_test::eventually;
using net_test::rawConnect;
using net_test::waitForClose;

namespace {

struct Participant {
  std::shared_ptr<PeerSession> session;
  std::vector<PeerConnectionState> states;
  std::vector<std::string> received;
  bool answer = true;

  Participant(MainQueue& queue, const std::string& name, PeerSessionSettings settings = {},
              std::optional<PeerID> id = std::nullopt) {
    auto started = PeerSession::start(id.value_or(PeerID::make(name)), queue, std::move(settings));
    EXPECT_TRUE(started.ok());
    session = started.value();
    session->setStateHandler([this](const PeerID&, PeerConnectionState state, const std::vector<PeerID>&) {
      states.push_back(state);
    });
    session->setDataHandler([this](const std::vector<std::uint8_t>& data, const PeerID&) {
      received.emplace_back(data.begin(), data.end());
    });
    session->setInvitationHandler([this](const PeerID&, std::function<void(bool)> reply) { reply(answer); });
  }
  PeerAddress address() const { return PeerAddress{"127.0.0.1", session->port()}; }
  bool connectedTo(const Participant& other) const {
    const auto peers = session->connectedPeers();
    return std::find(peers.begin(), peers.end(), other.session->self()) != peers.end();
  }
  bool send(const std::string& text, const Participant& to, SendMode mode) {
    return session->send({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                         {to.session->self()}, mode);
  }
};

void connect(MainQueue& queue, Participant& a, Participant& b) {
  a.session->invite(b.session->self(), b.address(), 20.0);
  ASSERT_TRUE(queue.runUntil([&] { return a.connectedTo(b) && b.connectedTo(a); }, 60.0));
}

TEST(PeerSessionHostile, ClientsThatCloseMidHandshakeNeverRaiseSigpipe) {
  MainQueue queue;
  Participant b(queue, "Listener");
  const std::string hello = clientHello();
  ASSERT_FALSE(hello.empty());
  for (int i = 0; i < 5; ++i) {
    const int fd = rawConnect(b.session->port());
    ASSERT_EQ(::send(fd, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
    ::close(fd);
  }
  // The session handles connections in order, so by the time a good peer is in, every one above
  // has been answered into a closed socket.
  Participant a(queue, "Good");
  connect(queue, a, b);
  EXPECT_TRUE(a.send("still here", b, SendMode::reliable));
  ASSERT_TRUE(queue.runUntil([&] { return !b.received.empty(); }, 60.0));

  // A probe of a listener that accepts and resets at once.
  std::uint16_t port = 0;
  const int listener = net_test::rawListen(port, 16);
  ASSERT_GE(listener, 0);
  std::atomic<bool> done{false};
  std::thread closer([&] {
    while (!done.load()) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      const linger reset{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(fd);
    }
  });
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(probePeer({"127.0.0.1", port}, 5.0).has_value());
  done.store(true);
  closer.join();
  ::close(listener);
}

TEST(PeerSessionHostile, AFailedHandshakeLeavesTheHealthyLinksAlone) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::string hello = clientHello();
  for (const Case& c : {Case{"plaintext", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
                        Case{"aborted handshake", hello + std::string("\x15\x03\x03\x00\x02\x02\x28", 7)},
                        Case{"garbage record", hello + std::string("\x17\x03\x03\x00\x05zzzzz", 10)}}) {
    SCOPED_TRACE(c.what);
    MainQueue queue;
    Participant a(queue, "A");
    Participant b(queue, "B");
    connect(queue, a, b);
    const int fd = rawConnect(b.session->port());
    ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), 0), static_cast<ssize_t>(c.bytes.size()));
    ASSERT_TRUE(waitForClose(fd)) << "the session closes the bad connection";
    ::close(fd);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(a.send("after " + std::to_string(i), b, SendMode::reliable));
    ASSERT_TRUE(queue.runUntil([&] { return b.received.size() == 10; }, 60.0));
    EXPECT_TRUE(b.connectedTo(a));
    EXPECT_TRUE(a.connectedTo(b));
    EXPECT_EQ(std::count(b.states.begin(), b.states.end(), PeerConnectionState::notConnected), 0);
  }
}

TEST(PeerSessionHostile, SilentSocketsDoNotLockJoinersOut) {
  MainQueue queue;
  Participant b(queue, "Host");
  std::vector<int> idle;
  for (int i = 0; i < 64; ++i) idle.push_back(rawConnect(b.session->port()));
  Participant a(queue, "Joiner");
  connect(queue, a, b);
  const auto stats = b.session->stats();
  EXPECT_LE(stats.pendingLinks, PeerSessionSettings{}.maxPendingLinks);
  EXPECT_GT(stats.evictedHandshakes + stats.refusedConnections, 0u);
  for (int fd : idle) ::close(fd);
}

TEST(PeerSessionHostile, WithTheSlotsFullTheLongestSilentHandshakeGoesNotOneWhoseBytesArrive) {
  MainQueue queue;
  PeerSessionSettings settings;
  settings.maxPendingLinks = 2;
  Participant b(queue, "Host", settings);
  const std::string hello = clientHello();
  // The oldest handshake is the one still sending; the one after it has said nothing.
  const int sending = rawConnect(b.session->port());
  ASSERT_TRUE(eventually(queue, [&] { return b.session->stats().pendingLinks == 1; }));
  const int silent = rawConnect(b.session->port());
  ASSERT_TRUE(eventually(queue, [&] { return b.session->stats().pendingLinks == 2; }));
  const std::size_t half = hello.size() / 2;
  ASSERT_EQ(::send(sending, hello.data(), half, 0), static_cast<ssize_t>(half));
  // A newcomer needs a slot.
  const int newcomer = rawConnect(b.session->port());
  ASSERT_TRUE(eventually(queue, [&] { return b.session->stats().evictedHandshakes == 1; }));
  EXPECT_TRUE(waitForClose(silent)) << "the silent one made room";
  ASSERT_EQ(::send(sending, hello.data() + half, hello.size() - half, 0),
            static_cast<ssize_t>(hello.size() - half));
  char byte = 0;
  pollfd p{sending, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  EXPECT_EQ(::recv(sending, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 0x16) << "the sending one got its server hello";
  for (int fd : {sending, silent, newcomer}) ::close(fd);
}

TEST(PeerSessionHostile, AFloodingPeerCostsItselfNotTheMainQueue) {
  MainQueue queueA;
  MainQueue queueB;
  Participant a(queueA, "Flooder");
  Participant b(queueB, "Target");
  const auto waitFor = [](auto predicate) {
    for (int i = 0; i < 60000 && !predicate(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return predicate();
  };
  a.session->invite(b.session->self(), b.address(), 20.0);
  ASSERT_TRUE(waitFor([&] {
    queueA.drain();
    queueB.drain();
    return a.connectedTo(b) && b.connectedTo(a);
  }));
  queueB.drain();
  const PeerSessionSettings limits;
  // Unreliable messages while the target's main thread is busy: beyond its share they are dropped.
  const std::string voice(160, 'v');
  for (int i = 0; i < 2000; ++i) a.send(voice, b, SendMode::unreliable);
  ASSERT_TRUE(waitFor([&] { return b.session->stats().droppedIncomingUnreliable > 0; }))
      << a.session->stats().datagramsSent << " sent, " << b.session->stats().datagramsDelivered
      << " delivered, " << b.session->stats().datagramsRejected << " rejected, "
      << a.session->stats().droppedUnreliableSends;
  EXPECT_LE(queueB.pendingCount(), limits.maxQueuedMessagesPerLink);
  EXPECT_LE(b.session->stats().queuedIncomingMessages, limits.maxQueuedMessagesPerLink);

  // Reliable messages: the target stops reading the link instead of queueing without bound, and
  // the sender's own backlog fills until its sends are refused.
  queueB.drain();
  b.received.clear();
  const std::string block(4000, 'r');
  int accepted = 0;
  for (int i = 0; i < 4000; ++i) {
    if (!a.send(std::to_string(i) + ":" + block, b, SendMode::reliable)) break;
    ++accepted;
  }
  ASSERT_TRUE(waitFor([&] { return b.session->stats().readPauses > 0; }));
  EXPECT_LE(queueB.pendingCount(), limits.maxQueuedMessagesPerLink);
  EXPECT_LE(b.session->stats().queuedIncomingBytes, limits.maxQueuedBytesPerLink + block.size() + 8);
  // Once the main thread runs again, every accepted reliable message arrives, in order (late
  // voice datagrams may come in between).
  std::vector<std::string> reliable;
  ASSERT_TRUE(queueB.runUntil(
      [&] {
        reliable.clear();
        for (const auto& text : b.received) {
          if (text != voice) reliable.push_back(text);
        }
        return static_cast<int>(reliable.size()) == accepted;
      },
      60.0))
      << reliable.size() << " of " << accepted;
  for (int i = 0; i < accepted; ++i)
    ASSERT_EQ(reliable[static_cast<std::size_t>(i)], std::to_string(i) + ":" + block);
  EXPECT_TRUE(b.connectedTo(a));
}

TEST(PeerSessionHostile, TheSessionRefusesPeersBeyondItsLimit) {
  MainQueue queue;
  PeerSessionSettings settings;
  settings.maxConnectedPeers = 3;
  Participant host(queue, "Host", settings);
  std::vector<std::unique_ptr<Participant>> guests;
  for (int i = 0; i < 5; ++i) {
    guests.push_back(std::make_unique<Participant>(queue, "Guest " + std::to_string(i)));
    guests.back()->session->invite(host.session->self(), host.address(), 20.0);
  }
  ASSERT_TRUE(queue.runUntil(
      [&] {
        return std::all_of(guests.begin(), guests.end(), [](auto& g) { return g->states.size() >= 2; });
      },
      30.0));
  const auto connected =
      std::count_if(guests.begin(), guests.end(), [&](auto& g) { return g->connectedTo(host); });
  EXPECT_EQ(connected, 3);
  EXPECT_EQ(host.session->connectedPeers().size(), 3u);
  EXPECT_EQ(host.session->stats().refusedPeers, 2u);
}

// A listener that answers a probe's ClientHello one byte every 50 ms, for ever.
struct Trickler {
  int listener = -1;
  std::uint16_t port = 0;
  std::atomic<bool> done{false};
  std::thread thread;
  Trickler() {
    listener = net_test::rawListen(port, 16);
    thread = std::thread([this] {
      std::vector<int> clients;
      const std::string header("\x16\x03\x03\x40\x00", 5);
      std::size_t sent = 0;
      while (!done.load()) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) clients.push_back(::accept(listener, nullptr, nullptr));
        const char byte = sent < header.size() ? header[sent] : 'x';
        for (int fd : clients) (void)::send(fd, &byte, 1, MSG_NOSIGNAL);
        ++sent;
      }
      for (int fd : clients) ::close(fd);
    });
  }
  ~Trickler() {
    done.store(true);
    thread.join();
    ::close(listener);
  }
};

TEST(PeerSessionHostile, ASlowStaticPeerHoldsUpNoOtherAndStoppingDoesNotWaitForIt) {
  MainQueue queue;
  Trickler slow;
  Participant good(queue, "Good");
  // A probe deadline far beyond the test's guard: only cancellation can end the slow probe.
  auto discovery = makeStaticPeerDiscovery({{"127.0.0.1", slow.port}, good.address()}, queue, 0.1, 600.0);
  std::vector<FoundPeer> found;
  ASSERT_TRUE(discovery
                  ->start(
                      PeerID::make("Me"), PeerAddress{"127.0.0.1", 1}, {},
                      [&](const FoundPeer& p) { found.push_back(p); }, [](const PeerID&) {})
                  .ok());
  ASSERT_TRUE(queue.runUntil([&] { return !found.empty(); }, 60.0));
  EXPECT_EQ(found[0].peer, good.session->self());
  discovery->stop();
}

TEST(PeerSessionDatagrams, LostDatagramsAreNeverResentAndForgedOrReplayedOnesNeverArrive) {
  MainQueue queue;
  PeerSessionSettings lossy;
  std::uint64_t offered = 0;
  std::vector<std::uint8_t> captured;
  // Every third datagram is lost on the way; one that goes through is kept for a replay.
  lossy.dropOutgoingDatagram = [&](std::span<const std::uint8_t> datagram) {
    ++offered;
    if (offered % 3 == 0) return true;
    if (captured.empty()) captured.assign(datagram.begin(), datagram.end());
    return false;
  };
  Participant a(queue, "Sender", lossy);
  Participant b(queue, "Receiver");
  connect(queue, a, b);
  ASSERT_NE(b.session->datagramPort(), 0);

  // States (48 bytes) and voice (160 bytes) as datagrams, reliable messages on the link between them.
  for (int i = 0; i < 300; ++i) {
    std::string message = (i % 2 == 0 ? "state " : "voice ") + std::to_string(i);
    message.resize(i % 2 == 0 ? 48 : 160, '.');
    ASSERT_TRUE(a.send(message, b, SendMode::unreliable));
    // One at a time, as a game sends them, so the receiver's share of its main queue never fills.
    ASSERT_TRUE(eventually(queue,
                           [&] {
                             return b.session->stats().datagramsDelivered +
                                        b.session->stats().datagramsRejected ==
                                    a.session->stats().datagramsSent;
                           }))
        << "message " << i << ": " << a.session->stats().datagramsSent << " sent, "
        << a.session->stats().droppedUnreliableSends << " not sent, " << b.session->stats().datagramsDelivered
        << " delivered, " << b.session->stats().datagramsRejected << " rejected, "
        << b.session->stats().droppedIncomingUnreliable << " dropped";
    if (i % 10 == 0) {
      ASSERT_TRUE(a.send("reliable " + std::to_string(i / 10), b, SendMode::reliable));
    }
  }
  EXPECT_EQ(a.session->stats().datagramsLost, 100u);
  EXPECT_EQ(a.session->stats().datagramsSent, 200u);
  const auto countWith = [&](const std::string& prefix) {
    return std::count_if(b.received.begin(), b.received.end(),
                         [&](auto& m) { return m.starts_with(prefix); });
  };
  ASSERT_TRUE(queue.runUntil(
      [&] { return countWith("reliable") == 30 && countWith("state") + countWith("voice") == 200; }, 30.0));
  std::vector<int> unreliable;
  int nextReliable = 0;
  for (const std::string& m : b.received) {
    if (m.starts_with("reliable")) {
      EXPECT_EQ(m, "reliable " + std::to_string(nextReliable++));
    } else {
      unreliable.push_back(std::stoi(m.substr(6)));
    }
  }
  // Exactly the ones that were not lost, each once: nothing was resent.
  std::vector<int> expected;
  for (int i = 0; i < 300; ++i) {
    if ((i + 1) % 3 != 0) expected.push_back(i);
  }
  std::sort(unreliable.begin(), unreliable.end());
  EXPECT_EQ(unreliable, expected);
  EXPECT_EQ(b.session->stats().datagramsDelivered, 200u);
  EXPECT_EQ(b.session->stats().datagramsRejected, 0u);
  EXPECT_EQ(b.session->stats().droppedIncomingUnreliable, 0u);

  // A replayed, a changed and a made-up datagram are all refused.
  ASSERT_FALSE(captured.empty());
  auto changed = captured;
  changed.back() ^= 0x40;
  std::vector<std::uint8_t> madeUp(captured.size(), 0xD7);
  const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(b.session->datagramPort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::uint64_t rejected = b.session->stats().datagramsRejected;
  for (const auto* datagram : {&captured, &changed, &madeUp}) {
    ASSERT_EQ(
        ::sendto(udp, datagram->data(), datagram->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        static_cast<ssize_t>(datagram->size()));
    ASSERT_TRUE(eventually(queue, [&] { return b.session->stats().datagramsRejected == rejected + 1; }));
    ++rejected;
  }
  ::close(udp);
  queue.drain();
  EXPECT_EQ(countWith("state") + countWith("voice"), 200);
  EXPECT_TRUE(b.connectedTo(a));
}

}  // namespace
