#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/net/LoopbackSockets.h"
#include "platform/net/PeerDiscovery.h"
#include "platform/net/PeerSession.h"

using namespace platform;
using namespace platform::net;
using net_test::rawConnect;

namespace {

// One participant: a session on loopback and everything its handlers saw.
struct Participant {
  std::shared_ptr<PeerSession> session;
  // Kept in the order of the callbacks, as tests check both the sequence and the last entry.
  std::vector<std::pair<std::string, PeerConnectionState>> states;
  std::vector<std::vector<PeerID>> connectedLists;
  std::vector<std::pair<std::string, std::string>> received;  // (sender name, text)
  std::vector<std::string> invitations;
  // What to answer invitations with; unset leaves them unanswered.
  std::optional<bool> answer = true;

  // The handlers capture this, so a Participant must stay at one address while its session can
  // still call back; copying or moving it would leave them writing to the old object.
  Participant(MainQueue& queue, const std::string& name, PeerSessionSettings settings = {}) {
    auto started = PeerSession::start(PeerID::make(name), queue, settings);
    EXPECT_TRUE(started.ok());
    session = started.value();
    session->setStateHandler(
        [this](const PeerID& peer, PeerConnectionState state, const std::vector<PeerID>& now) {
          states.emplace_back(peer.displayName, state);
          connectedLists.push_back(now);
        });
    session->setDataHandler([this](const std::vector<std::uint8_t>& data, const PeerID& from) {
      received.emplace_back(from.displayName, std::string(data.begin(), data.end()));
    });
    session->setInvitationHandler([this](const PeerID& from, std::function<void(bool)> reply) {
      invitations.push_back(from.displayName);
      // The answer is looked up when the invitation arrives, so a test can still change it after
      // construction. When it is unset, reply is dropped without being called.
      if (answer) reply(*answer);
    });
  }

  PeerAddress address() const { return PeerAddress{"127.0.0.1", session->port()}; }
  // Looks at one side only: a may already list b while b does not yet list a, so a test that needs
  // both directions asks both participants.
  bool connectedTo(const Participant& other) const {
    const auto peers = session->connectedPeers();
    return std::find(peers.begin(), peers.end(), other.session->self()) != peers.end();
  }
};

// The span only points into text, so the string must outlive its use. A temporary passed straight
// into a send call lives until that call has returned.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PeerSession, AnAcceptedInvitationConnectsBothSidesAndCarriesDataBothWays) {
  MainQueue queue;
  Participant a(queue, "Mac A");
  Participant b(queue, "Mac B");
  a.session->invite(b.session->self(), b.address(), 10.0);
  ASSERT_TRUE(
      queue.runUntil([&] { return a.connectedTo(b) && b.connectedTo(a) && a.states.size() >= 2; }, 60.0));
  EXPECT_EQ(b.invitations, std::vector<std::string>{"Mac A"});
  ASSERT_GE(a.states.size(), 2u);
  EXPECT_EQ(a.states[0], std::make_pair(std::string("Mac B"), PeerConnectionState::connecting));
  EXPECT_EQ(a.states[1], std::make_pair(std::string("Mac B"), PeerConnectionState::connected));
  ASSERT_TRUE(queue.runUntil([&] { return !b.states.empty(); }, 60.0));
  EXPECT_EQ(b.states.back(), std::make_pair(std::string("Mac A"), PeerConnectionState::connected));

  EXPECT_TRUE(a.session->send(bytes("reliable from A"), {b.session->self()}, SendMode::reliable));
  EXPECT_TRUE(b.session->send(bytes("unreliable from B"), {a.session->self()}, SendMode::unreliable));
  ASSERT_TRUE(queue.runUntil([&] { return !a.received.empty() && !b.received.empty(); }, 60.0));
  EXPECT_EQ(b.received[0], std::make_pair(std::string("Mac A"), std::string("reliable from A")));
  EXPECT_EQ(a.received[0], std::make_pair(std::string("Mac B"), std::string("unreliable from B")));

  // Disconnecting tells the other side, and the one that left hears nothing more.
  const std::size_t statesBefore = a.states.size();
  a.session->disconnect();
  EXPECT_FALSE(a.session->send(bytes("late"), {b.session->self()}, SendMode::reliable));
  ASSERT_TRUE(queue.runUntil([&] { return !b.connectedTo(a) && b.states.size() >= 2; }, 60.0));
  EXPECT_EQ(b.states.back(), std::make_pair(std::string("Mac A"), PeerConnectionState::notConnected));
  queue.drain();
  EXPECT_EQ(a.states.size(), statesBefore);
}

TEST(PeerSession, DeclinedAndUnansweredInvitationsEndNotConnected) {
  struct Case {
    std::optional<bool> answer;
    const char* what;
  };
  for (const Case& c : {Case{false, "declined"}, Case{std::nullopt, "unanswered"}}) {
    SCOPED_TRACE(c.what);
    MainQueue queue;
    Participant a(queue, "Inviter");
    Participant b(queue, "Invitee");
    b.answer = c.answer;
    a.session->invite(b.session->self(), b.address(), 0.6);
    ASSERT_TRUE(queue.runUntil([&] { return a.states.size() >= 2; }, 60.0));
    EXPECT_EQ(a.states.back(), std::make_pair(std::string("Invitee"), PeerConnectionState::notConnected));
    EXPECT_TRUE(a.session->connectedPeers().empty());
    EXPECT_TRUE(b.session->connectedPeers().empty());
    EXPECT_EQ(b.invitations.size(), 1u);
  }
}

TEST(PeerSession, AnInvitationToNobodyEndsNotConnected) {
  MainQueue queue;
  Participant a(queue, "Alone");
  // A port nobody listens on: bind one, learn it, close it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  a.session->invite(PeerID::make("Ghost"), PeerAddress{"127.0.0.1", ntohs(address.sin_port)}, 2.0);
  ASSERT_TRUE(queue.runUntil([&] { return a.states.size() >= 2; }, 60.0));
  EXPECT_EQ(a.states.back().second, PeerConnectionState::notConnected);
}

TEST(PeerSession, UnreliableSendsAreDroppedUnderBackPressureWhileReliableOnesArriveInOrder) {
  MainQueue queue;
  PeerSessionSettings settings;
  settings.unreliableBacklogBytes = 8 * 1024;
  Participant a(queue, "Sender", settings);
  Participant b(queue, "Receiver");
  a.session->invite(b.session->self(), b.address(), 10.0);
  ASSERT_TRUE(queue.runUntil([&] { return a.connectedTo(b); }, 60.0));

  const std::string block(4000, 'u');
  int sentUnreliable = 0;
  for (int i = 0; i < 2000; ++i) {
    if (a.session->send(bytes(block), {b.session->self()}, SendMode::unreliable)) ++sentUnreliable;
  }
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(a.session->send(bytes("r" + std::to_string(i)), {b.session->self()}, SendMode::reliable));
  }
  EXPECT_GT(a.session->droppedUnreliableCount(), 0u);
  EXPECT_EQ(a.session->droppedUnreliableCount() + static_cast<std::uint64_t>(sentUnreliable), 2000u);
  ASSERT_TRUE(queue.runUntil(
      [&] {
        return std::count_if(b.received.begin(), b.received.end(),
                             [](auto& r) { return r.second[0] == 'r'; }) == 50;
      },
      60.0));
  int next = 0;
  for (const auto& [name, text] : b.received) {
    if (text[0] != 'r') continue;
    EXPECT_EQ(text, "r" + std::to_string(next));
    ++next;
  }
  // A message over the size limit is refused outright.
  EXPECT_FALSE(
      a.session->send(bytes(std::string(64 * 1024 + 1, 'x')), {b.session->self()}, SendMode::reliable));
}

TEST(PeerSession, LinksRequireTls13AndPlaintextGetsNoAnswer) {
  MainQueue queue;
  Participant b(queue, "Listener");
  {
    // An invitation frame in the clear is not TLS: the link is closed without a word.
    const int fd = rawConnect(b.session->port());
    // The explicit length of 5 keeps the zero bytes of the header; without it the string would end
    // at the first of them.
    const std::string invite = std::string("\x01\x1d\x00\x00\x00", 5) + R"({"id":"abcd","name":"Plain"})";
    ASSERT_EQ(::write(fd, invite.data(), invite.size()), static_cast<ssize_t>(invite.size()));
    char reply[64];
    pollfd p{fd, POLLIN, 0};
    // Waits at most 3 seconds, so a session that stayed silent and kept the link open would fail
    // here instead of blocking the read. A close by the other side also counts as readable.
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    const ssize_t n = ::read(fd, reply, sizeof reply);
    // Whatever comes back is a TLS alert or the close, never a frame of ours.
    EXPECT_TRUE(n <= 0 || reply[0] == 0x15) << n;
    ::close(fd);
  }
  // The same client runs twice and differs only in the highest version it offers, so the version
  // alone decides the result.
  for (const int maxVersion : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_max_proto_version(ctx, maxVersion);
    // The client accepts any certificate, since this test is about the protocol version and not
    // about who the peer is.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    const int fd = rawConnect(b.session->port());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // Blocks until the handshake is over, and nothing runs the queue meanwhile, so the session has
    // to answer without it. Only a result of 1 means success.
    const int result = SSL_connect(ssl);
    if (maxVersion == TLS1_2_VERSION) {
      EXPECT_NE(result, 1) << "TLS 1.2 must be refused";
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(SSL_version(ssl), TLS1_3_VERSION);
    }
    // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not close
    // the socket and it needs its own close.
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
  }
  EXPECT_TRUE(b.invitations.empty());
}

TEST(PeerSession, AProbeAnswersIdentityAndDiscoveryInfo) {
  MainQueue queue;
  Participant b(queue, "Probed");
  b.session->setDiscoveryInfo({{"room", "NYC-6AVE"}});
  // The probe gets identity and info without inviting: the reply carries the same unique ID as the
  // session, and the invitation list stays empty.
  const auto reply = probePeer(b.address(), 3.0);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->peer.displayName, "Probed");
  EXPECT_EQ(reply->peer.uniqueID, b.session->self().uniqueID);
  EXPECT_EQ(reply->info, (DiscoveryInfo{{"room", "NYC-6AVE"}}));
  EXPECT_TRUE(b.invitations.empty());
}

TEST(PeerSession, DisplayNamesAreCutOnCharacterBoundaries) {
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
  };
  const std::string devanagari = "\xE0\xA4\xA8\xE0\xA4\xAE";  // two 3-byte characters
  // A limit of 4 falls inside the second character, so only the first 3 bytes remain; a limit of 2
  // cannot hold even one character and gives an empty string.
  for (const Case& c :
       {Case{"Mac A", 63, "Mac A"}, Case{devanagari, 4, "\xE0\xA4\xA8"}, Case{devanagari, 6, devanagari},
        Case{devanagari, 2, ""}, Case{std::string(70, 'x'), 63, std::string(63, 'x')}}) {
    EXPECT_EQ(utf8PrefixOnCharacterBoundary(c.text, c.maxBytes), c.expected);
  }
  // The tail is ten lead bytes with no continuation bytes, which is not valid UTF-8. Only the
  // bound of 63 bytes is checked for such a name, not what is kept of it.
  EXPECT_EQ(PeerID::make(std::string(40, 'x') + std::string(10, '\xC3')).displayName.size() <= 63, true);
  // A peer is told apart by its ID, not its name, so two peers made with the same name stay
  // distinct.
  EXPECT_NE(PeerID::make("same").uniqueID, PeerID::make("same").uniqueID);
}

TEST(PeerAddressList, ParsesNumericHostsAndPortsOnly) {
  // Two of the six entries survive: one has no port, 0 and 70000 are outside the usable range of 1
  // to 65535, and localhost is a name that would need resolving. A bad entry does not spoil its
  // neighbours.
  const auto list =
      parsePeerAddressList("127.0.0.1:4000,bad,127.0.0.1:0,localhost:5,127.0.0.1:70000,127.0.0.1:4001");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].port, 4000);
  EXPECT_EQ(list[1].port, 4001);
  EXPECT_TRUE(parsePeerAddressList("").empty());
}

TEST(PeerDiscovery, StaticPeersAreFoundByProbingAndLostWhenTheyGo) {
  MainQueue queue;
  Participant a(queue, "Static A");
  auto b = std::make_unique<Participant>(queue, "Static B");
  b->session->setDiscoveryInfo({{"room", "ABC-12"}});
  auto discovery = makeStaticPeerDiscovery({a.address(), b->address()}, queue, 0.1);
  std::vector<FoundPeer> found;
  std::vector<std::string> lost;
  ASSERT_TRUE(discovery
                  ->start(
                      a.session->self(), a.address(), {}, [&](const FoundPeer& p) { found.push_back(p); },
                      [&](const PeerID& p) { lost.push_back(p.displayName); })
                  .ok());
  ASSERT_TRUE(queue.runUntil([&] { return !found.empty(); }, 60.0));
  ASSERT_EQ(found.size(), 1u) << "its own address is skipped";
  EXPECT_EQ(found[0].peer, b->session->self());
  EXPECT_EQ(found[0].info->at("room"), "ABC-12");
  EXPECT_EQ(found[0].address.port, b->session->port());
  b.reset();
  ASSERT_TRUE(queue.runUntil([&] { return !lost.empty(); }, 60.0));
  EXPECT_EQ(lost[0], "Static B");
  discovery->stop();
}

TEST(PeerDiscovery, AvahiOnLoopbackFindsPublishedPeersWithTheirInfo) {
  if (std::getenv("GLOAMHOLD_TEST_AVAHI_LOOPBACK") == nullptr) {
    GTEST_SKIP() << "no loopback-only Avahi daemon (scripts/services.sh starts one)";
  }
  MainQueue queue;
  auto first = makeAvahiPeerDiscovery("vh-test-probe", queue);
  auto second = makeAvahiPeerDiscovery("vh-test-probe", queue);
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(second.ok());
  const PeerID one = PeerID::make("Avahi One");
  const PeerID two = PeerID::make("Avahi One");  // the same name: the second is renamed, not lost
  std::vector<FoundPeer> foundByOne;
  std::vector<FoundPeer> foundByTwo;
  ASSERT_TRUE(first.value()
                  ->start(
                      one, PeerAddress{"127.0.0.1", 4242}, {{"room", "R1"}},
                      [&](const FoundPeer& p) { foundByOne.push_back(p); }, [](const PeerID&) {})
                  .ok());
  ASSERT_TRUE(second.value()
                  ->start(
                      two, PeerAddress{"127.0.0.1", 4343}, {},
                      [&](const FoundPeer& p) { foundByTwo.push_back(p); }, [](const PeerID&) {})
                  .ok());
  ASSERT_TRUE(queue.runUntil([&] { return !foundByOne.empty() && !foundByTwo.empty(); }, 60.0));
  EXPECT_EQ(foundByOne[0].peer, two);
  EXPECT_EQ(foundByOne[0].address.host, "127.0.0.1");
  EXPECT_EQ(foundByOne[0].address.port, 4343);
  EXPECT_FALSE(foundByOne[0].info.has_value()) << "only the transport's own key was published";
  EXPECT_EQ(foundByTwo[0].peer, one);
  EXPECT_EQ(foundByTwo[0].address.port, 4242);
  ASSERT_TRUE(foundByTwo[0].info.has_value());
  EXPECT_EQ(foundByTwo[0].info->at("room"), "R1");
}

}  // namespace

namespace {

TEST(PeerDiscovery, AvahiPublishesASessionExactlyWhereItListens) {
  if (std::getenv("GLOAMHOLD_TEST_AVAHI_LOOPBACK") == nullptr) {
    GTEST_SKIP() << "no loopback-only Avahi daemon (scripts/services.sh starts one)";
  }
  MainQueue queue;
  // A session on a loopback address other than the interface's own: the record must lead there.
  PeerSessionSettings settings;
  settings.listenAddress = "127.0.0.2";
  Participant listener(queue, "Listens Aside", settings);
  listener.session->setDiscoveryInfo({{"room", "WHERE"}});
  auto publisher = makeAvahiPeerDiscovery("vh-test-where", queue);
  auto browser = makeAvahiPeerDiscovery("vh-test-where", queue);
  ASSERT_TRUE(publisher.ok() && browser.ok());
  ASSERT_TRUE(publisher.value()
                  ->start(
                      listener.session->self(), PeerAddress{"127.0.0.2", listener.session->port()},
                      {{"room", "WHERE"}}, [](const FoundPeer&) {}, [](const PeerID&) {})
                  .ok());
  std::vector<FoundPeer> found;
  ASSERT_TRUE(browser.value()
                  ->start(
                      PeerID::make("Browser"), PeerAddress{"127.0.0.1", 1}, {},
                      [&](const FoundPeer& p) { found.push_back(p); }, [](const PeerID&) {})
                  .ok());
  ASSERT_TRUE(queue.runUntil([&] { return !found.empty(); }, 60.0));
  EXPECT_EQ(found[0].address.host, "127.0.0.2");
  const auto reply = probePeer(found[0].address, 10.0);
  ASSERT_TRUE(reply.has_value()) << "the advertised address takes connections";
  EXPECT_EQ(reply->peer, listener.session->self());
}

}  // namespace
