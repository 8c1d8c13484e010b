// A convoy of peer sessions meeting through the private Avahi daemon on lo while a hostile
// neighbour tries, in turn, everything a LAN peer can: the convoy stays whole, every reliable
// message arrives in order, what waits anywhere stays bounded, and a good peer still joins.

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/net/GroupSessionFrames.h"
#include "platform/net/LoopbackSockets.h"
#include "platform/net/PeerDiscovery.h"
#include "platform/net/PeerSession.h"
#include "platform/net/PeerSessionFrames.h"

using namespace platform;
using namespace platform::net;
namespace pf = platform::net::peer_frames;

namespace {

constexpr std::size_t kConvoyPeers = 3;

// One member: a session, its Avahi discovery and the co-op policy (invite and admit peers found in
// the room while the convoy has room; invite again a peer whose link dropped while it is found).
struct Member {
  std::shared_ptr<PeerSession> session;
  std::unique_ptr<PeerDiscovery> discovery;
  std::map<std::string, FoundPeer> found;
  std::map<std::string, std::vector<std::string>> reliableFrom;  // by sender id
  std::size_t unreliableReceived = 0;
  std::string room;
  std::vector<PeerID> connected;

  Member(MainQueue& queue, const std::string& name, std::string roomCode) : room(std::move(roomCode)) {
    PeerSessionSettings settings;
    settings.maxConnectedPeers = kConvoyPeers;
    session = PeerSession::start(PeerID::make(name), queue, settings).value();
    session->setDiscoveryInfo({{"room", room}});
    session->setInvitationHandler([this](const PeerID& from, std::function<void(bool)> reply) {
      reply(found.count(from.uniqueID) != 0 && session->connectedPeers().size() < kConvoyPeers);
    });
    session->setDataHandler([this](const std::vector<std::uint8_t>& data, const PeerID& from) {
      const std::string text(data.begin(), data.end());
      if (text.starts_with("state")) {
        ++unreliableReceived;
      } else {
        reliableFrom[from.uniqueID].push_back(text);
      }
    });
    session->setStateHandler([this](const PeerID&, PeerConnectionState, const std::vector<PeerID>& now) {
      for (const PeerID& peer : connected) {
        const bool dropped = std::find(now.begin(), now.end(), peer) == now.end();
        if (dropped && found.count(peer.uniqueID) != 0) invite(found.at(peer.uniqueID));
      }
      connected = now;
    });
    auto avahi = makeAvahiPeerDiscovery("vh-test-convoy", queue);
    EXPECT_TRUE(avahi.ok());
    discovery = std::move(avahi.value());
    EXPECT_TRUE(discovery
                    ->start(
                        session->self(), {"127.0.0.1", session->port()}, {{"room", room}},
                        [this](const FoundPeer& p) {
                          if (!p.info || p.info->count("room") == 0 || p.info->at("room") != room) return;
                          found[p.peer.uniqueID] = p;
                          invite(p);
                        },
                        [this](const PeerID& p) { found.erase(p.uniqueID); })
                    .ok());
  }
  ~Member() {
    discovery->stop();
    session->disconnect();
  }

  void invite(const FoundPeer& p) {
    const auto connected = session->connectedPeers();
    if (connected.size() < kConvoyPeers &&
        std::find(connected.begin(), connected.end(), p.peer) == connected.end())
      session->invite(p.peer, p.address, 10.0);
  }
  bool connectedTo(const Member& other) const {
    const auto peers = session->connectedPeers();
    return std::find(peers.begin(), peers.end(), other.session->self()) != peers.end();
  }
};

using Convoy = std::vector<std::unique_ptr<Member>>;

bool whole(const Convoy& convoy) {
  for (const auto& a : convoy) {
    for (const auto& b : convoy) {
      if (a != b && !a->connectedTo(*b)) return false;
    }
  }
  return true;
}

// Every member sends one numbered reliable message and one state to every other; true once every
// reliable message of every round so far has arrived, in order.
bool exchangeRound(MainQueue& queue, const Convoy& convoy, int& rounds) {
  for (const auto& a : convoy) {
    std::vector<PeerID> others;
    for (const auto& b : convoy) {
      if (a != b) others.push_back(b->session->self());
    }
    const std::string reliable = "round " + std::to_string(rounds);
    const std::string state = "state " + std::string(42, '.');
    EXPECT_TRUE(a->session->send({reinterpret_cast<const std::uint8_t*>(reliable.data()), reliable.size()},
                                 others, SendMode::reliable));
    a->session->send({reinterpret_cast<const std::uint8_t*>(state.data()), state.size()}, others,
                     SendMode::unreliable);
  }
  ++rounds;
  return queue.runUntil(
      [&] {
        for (const auto& a : convoy) {
          for (const auto& b : convoy) {
            if (a == b) continue;
            const auto& got = a->reliableFrom[b->session->self().uniqueID];
            if (got.size() < static_cast<std::size_t>(rounds)) return false;
          }
        }
        return true;
      },
      60.0);
}

void expectInOrder(const Convoy& convoy) {
  for (const auto& a : convoy) {
    for (const auto& [sender, messages] : a->reliableFrom) {
      const auto first = std::stoi(messages.front().substr(6));
      for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(messages[i], "round " + std::to_string(first + static_cast<int>(i)));
    }
  }
}

// A TLS 1.3 client on a plain blocking socket, for the hostile cases after a good handshake.
struct HostileTls {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  int fd = -1;
  explicit HostileTls(std::uint16_t port) {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    fd = net_test::rawConnect(port);
    const timeval guard{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    EXPECT_EQ(SSL_connect(ssl), 1);
  }
  ~HostileTls() {
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
  }
  void write(const std::string& bytes) {
    EXPECT_EQ(SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  }
  // True when the session closed the link (rather than the guard running out).
  bool closedByPeer() {
    char buffer[256];
    int n = 0;
    while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
    }
    return SSL_get_error(ssl, n) != SSL_ERROR_SYSCALL || errno != EAGAIN;
  }
};

std::string frame(std::uint8_t kind, const std::string& payload) {
  std::string out;
  frames::append(out, kind, payload);
  return out;
}

TEST(PeerSessionScenario, AConvoyOverAvahiHoldsWhileAHostileNeighbourTriesEverything) {
  if (std::getenv("GLOAMHOLD_TEST_AVAHI_LOOPBACK") == nullptr) {
    GTEST_SKIP() << "no loopback-only Avahi daemon (scripts/services.sh starts one)";
  }
  MainQueue queue;
  const std::string room = "SCENE-" + std::to_string(::getpid());
  Convoy convoy;
  for (const char* name : {"Mac A", "Mac B", "Mac C"})
    convoy.push_back(std::make_unique<Member>(queue, name, room));
  ASSERT_TRUE(queue.runUntil([&] { return whole(convoy); }, 60.0));
  int rounds = 0;
  ASSERT_TRUE(exchangeRound(queue, convoy, rounds));
  const std::uint16_t target = convoy[0]->session->port();
  const std::string hello = net_test::clientHello();

  // Plaintext, then an aborted TLS handshake.
  for (const std::string& bytes : {std::string("GET / HTTP/1.1\r\nHost: convoy\r\n\r\n"),
                                   hello + std::string("\x15\x03\x03\x00\x02\x02\x28", 7)}) {
    const int fd = net_test::rawConnect(target);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(net_test::waitForClose(fd));
    ::close(fd);
    ASSERT_TRUE(exchangeRound(queue, convoy, rounds));
  }

  // Garbage and oversized frames after a good handshake.
  for (const std::string& bytes :
       {frame(0x99, "garbage"), frame(pf::kData, "not let in yet"), std::string("\x01\xFF\xFF\xFF\xFF", 5),
        std::string("\x01\x00\x00\x40\x00", 5) + std::string(8192, 'x')}) {
    HostileTls hostile(target);
    hostile.write(bytes);
    EXPECT_TRUE(hostile.closedByPeer());
    ASSERT_TRUE(exchangeRound(queue, convoy, rounds));
  }

  // 64 idle sockets, kept open to the end.
  std::vector<int> idle;
  for (int i = 0; i < 64; ++i) idle.push_back(net_test::rawConnect(target));
  ASSERT_TRUE(exchangeRound(queue, convoy, rounds));

  // A peer that never reads: found in the room, let in, then silent while the convoy sends to it.
  {
    const PeerID mute = PeerID::make("Never Reads");
    auto publisher = makeAvahiPeerDiscovery("vh-test-convoy", queue);
    ASSERT_TRUE(publisher.ok());
    ASSERT_TRUE(
        publisher.value()
            ->start(
                mute, {"127.0.0.1", 9}, {{"room", room}}, [](const FoundPeer&) {}, [](const PeerID&) {})
            .ok());
    ASSERT_TRUE(queue.runUntil([&] { return convoy[0]->found.count(mute.uniqueID) != 0; }, 60.0));
    HostileTls hostile(target);
    hostile.write(frame(pf::kInvite, pf::encodeInvitation({mute, 0})));
    // The answer comes from the main thread: run it until the accept frame is there.
    ASSERT_TRUE(net_test::eventually(queue, [&] {
      pollfd p{hostile.fd, POLLIN, 0};
      return ::poll(&p, 1, 0) == 1;
    }));
    char accept[64];
    ASSERT_GT(SSL_read(hostile.ssl, accept, sizeof accept), 0);
    EXPECT_EQ(accept[0], static_cast<char>(pf::kAccept));
    ASSERT_TRUE(queue.runUntil([&] { return convoy[0]->session->connectedPeers().size() == 3; }, 60.0));
    const std::string block(16 * 1024, 'b');
    for (int i = 0; i < 400; ++i) {
      (void)convoy[0]->session->send({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()},
                                     {mute}, SendMode::reliable);
      (void)convoy[0]->session->send({reinterpret_cast<const std::uint8_t*>(block.data()), 1000}, {mute},
                                     SendMode::unreliable);
    }
    ASSERT_TRUE(exchangeRound(queue, convoy, rounds));
    const PeerSessionSettings limits;
    EXPECT_LE(convoy[0]->session->stats().queuedOutgoingBytes,
              limits.reliableBacklogBytes + limits.maxMessageBytes);
    EXPECT_TRUE(whole(convoy));
    publisher.value()->stop();
  }
  ASSERT_TRUE(queue.runUntil([&] { return convoy[0]->session->connectedPeers().size() == 2; }, 60.0));

  // A fourth good peer still joins, with the idle sockets still there.
  convoy.push_back(std::make_unique<Member>(queue, "Mac D", room));
  ASSERT_TRUE(queue.runUntil([&] { return whole(convoy); }, 60.0));
  // Its first round counts from zero for the others; the old members' lists continue.
  for (auto& m : convoy) m->reliableFrom.clear();
  rounds = 0;
  ASSERT_TRUE(exchangeRound(queue, convoy, rounds));
  ASSERT_TRUE(exchangeRound(queue, convoy, rounds));
  expectInOrder(convoy);
  for (const auto& m : convoy) {
    const auto stats = m->session->stats();
    EXPECT_LE(stats.pendingLinks, PeerSessionSettings{}.maxPendingLinks);
    EXPECT_LE(stats.queuedIncomingMessages, kConvoyPeers * PeerSessionSettings{}.maxQueuedMessagesPerLink);
    EXPECT_GT(m->unreliableReceived, 0u);
  }
  EXPECT_GT(convoy[0]->session->stats().evictedHandshakes + convoy[0]->session->stats().refusedConnections,
            0u);
  for (int fd : idle) ::close(fd);
}

}  // namespace
