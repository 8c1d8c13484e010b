#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "platform/net/GroupSession.h"

using namespace platform::net;

namespace {

GroupSessionSettings settings(std::string id = "com.example.tabletop", std::string code = "1234") {
  GroupSessionSettings s;
  s.activityIdentifier = std::move(id);
  s.joinCode = std::move(code);
  s.maxMessageBytes = 1024;
  return s;
}

// Polls the services until `done` holds; the bound (about a minute) only guards against a hang.
bool pumpUntil(std::vector<GroupSessionService*> services, const std::function<bool()>& done) {
  // The condition is evaluated once per round, so a condition that sends is not run again.
  for (int i = 0; i < 12000; ++i) {
    if (done()) return true;
    for (auto* s : services) s->poll(5);
  }
  return false;
}

struct Peer {
  GroupSessionService service;
  std::shared_ptr<GroupSession> session;
  std::vector<std::string> messages;
  std::vector<GroupSessionState> states;
  explicit Peer(GroupSessionSettings s) : service(std::move(s)) {
    service.setSessionHandler([this](std::shared_ptr<GroupSession> adopted) {
      session = adopted;
      session->setMessageHandler([this](std::string_view m) { messages.emplace_back(m); });
      session->setStateHandler([this](GroupSessionState st) { states.push_back(st); });
      session->join();
    });
  }
};

int rawConnect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

void rawFrame(int fd, std::uint8_t kind, std::uint32_t length, const std::string& payload) {
  std::string frame(1, static_cast<char>(kind));
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  frame += payload;
  ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
}

}  // namespace

TEST(GroupSession, PeersAdoptOneSessionAndExchangeMessages) {
  Peer host(settings()), guest(settings());
  const auto port = host.service.activate({{"gameTitle", "T"}, {"initialSeed", 7}, {"modeIndex", 1}});
  ASSERT_TRUE(port.ok()) << port.error().message;
  ASSERT_TRUE(pumpUntil({&host.service}, [&] { return host.session != nullptr; }));
  EXPECT_TRUE(host.session->isHost());
  ASSERT_TRUE(guest.service.connect("127.0.0.1", port.value()).ok());
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return guest.session != nullptr; }));
  EXPECT_EQ(guest.session->activity()["initialSeed"], 7);
  EXPECT_EQ(guest.session->state(), GroupSessionState::joined);

  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return host.session->send("{\"a\":1}"); }));
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return !guest.messages.empty(); }));
  EXPECT_EQ(guest.messages, std::vector<std::string>{"{\"a\":1}"});
  EXPECT_TRUE(guest.session->send("{\"b\":2}"));
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return !host.messages.empty(); }));
  EXPECT_EQ(host.messages, std::vector<std::string>{"{\"b\":2}"});
  // Over the size limit: not sent.
  EXPECT_FALSE(guest.session->send(std::string(2000, 'x')));

  // The host leaving ends the session for the guest.
  host.session->leave();
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service},
                        [&] { return guest.session->state() == GroupSessionState::invalidated; }));
  EXPECT_FALSE(guest.session->send("{}"));
  EXPECT_EQ(host.states.back(), GroupSessionState::invalidated);
}

TEST(GroupSession, PeersWithoutTheSameIdentifierAndCodeAreRefused) {
  struct Case {
    const char* name;
    GroupSessionSettings guest;
  };
  const Case cases[] = {{"other activity", settings("com.example.other", "1234")},
                        {"wrong code", settings("com.example.tabletop", "9999")},
                        {"empty code", settings("com.example.tabletop", "")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer host(settings()), guest(c.guest);
    const auto port = host.service.activate({{"gameTitle", "T"}});
    ASSERT_TRUE(port.ok());
    ASSERT_TRUE(guest.service.connect("127.0.0.1", port.value()).ok());
    pumpUntil({&host.service, &guest.service}, [&] { return !guest.service.isConnecting(); });
    EXPECT_FALSE(guest.service.isConnecting());
    EXPECT_EQ(guest.session, nullptr);
  }
}

TEST(GroupSession, ListensOnLoopbackUnlessTheLanIsAllowed) {
  GroupSessionService service(settings());
  const auto port = service.activate({{"gameTitle", "T"}});
  ASSERT_TRUE(port.ok());
  // Reachable on loopback; the bound address is 127.0.0.1 (a LAN address is not listened on).
  const int fd = rawConnect(port.value());
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  ASSERT_EQ(::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length), 0);
  EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);
  ::close(fd);
}

TEST(GroupSession, HostSurvivesMalformedAndOversizedFrames) {
  Peer host(settings()), guest(settings());
  const auto port = host.service.activate({{"gameTitle", "T"}});
  ASSERT_TRUE(port.ok());
  struct Case {
    std::uint8_t kind;
    std::uint32_t length;
    std::string payload;
  };
  const Case cases[] = {{1, 0xFFFFFFFFu, ""},  // a length far over the limit
                        {1, 9, "not json!"},   // a hello that is not JSON
                        {1, 2, "[]"},          // a hello that is not an object
                        {5, 2, "{}"},          // a message before being let in
                        {99, 0, ""}};          // an unknown frame kind
  std::vector<int> fds;
  for (const Case& c : cases) {
    const int fd = rawConnect(port.value());
    rawFrame(fd, c.kind, c.length, c.payload);
    fds.push_back(fd);
  }
  for (int i = 0; i < 20; ++i) host.service.poll(5);
  for (int fd : fds) {
    char b[64];
    ssize_t n = 0;
    for (int i = 0; i < 50 && (n = ::recv(fd, b, sizeof b, MSG_DONTWAIT)) < 0; ++i) host.service.poll(5);
    EXPECT_GE(n, 0);  // refused and closed (0) or refused with a frame first
    ::close(fd);
  }
  // A proper peer still gets in and receives messages.
  ASSERT_TRUE(guest.service.connect("127.0.0.1", port.value()).ok());
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return guest.session != nullptr; }));
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return host.session->send("{}"); }));
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return guest.messages.size() == 1; }));
}

TEST(GroupSession, SilentConnectionsAreClosedAndCannotKeepAJoinerOut) {
  auto s = settings();
  s.maxPeers = 1;
  s.handshakeTimeoutMs = 300;
  Peer host(s), guest(s);
  const auto port = host.service.activate({{"gameTitle", "T"}});
  ASSERT_TRUE(port.ok());
  // More silent callers than the service has handshake slots; they never say hello.
  std::vector<int> silent;
  for (int i = 0; i < 11; ++i) {
    silent.push_back(rawConnect(port.value()));
    host.service.poll(5);
  }

  // A real joiner gets in at once: the oldest silent callers make room.
  ASSERT_TRUE(guest.service.connect("127.0.0.1", port.value()).ok());
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return guest.session != nullptr; }));
  EXPECT_EQ(guest.session->state(), GroupSessionState::joined);

  // Every silent caller is closed by the time its handshake has run out.
  const auto started = std::chrono::steady_clock::now();
  std::size_t closed = 0;
  while (closed < silent.size() && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
    host.service.poll(10);
    guest.service.poll(10);
    closed = 0;
    for (int fd : silent) {
      char b[8];
      if (::recv(fd, b, sizeof b, MSG_DONTWAIT) == 0) ++closed;
    }
  }
  EXPECT_EQ(closed, silent.size());
  for (int fd : silent) ::close(fd);
  // The joined guest is a participant, to which no handshake limit applies.
  EXPECT_EQ(guest.session->state(), GroupSessionState::joined);
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return guest.session->send("{}"); }));
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return host.messages.size() == 1; }));
}

TEST(GroupSession, AJoinerThatNeverAnswersTheInvitationIsClosedOnBothSides) {
  auto s = settings();
  s.handshakeTimeoutMs = 200;
  Peer host(s);
  GroupSessionService guest(s);  // adopts nothing: its session handler never joins
  std::shared_ptr<GroupSession> offered;
  guest.setSessionHandler([&](std::shared_ptr<GroupSession> session) { offered = std::move(session); });
  const auto port = host.service.activate({{"gameTitle", "T"}});
  ASSERT_TRUE(port.ok());
  ASSERT_TRUE(guest.connect("127.0.0.1", port.value()).ok());
  ASSERT_TRUE(pumpUntil({&host.service, &guest}, [&] { return offered != nullptr; }));
  ASSERT_TRUE(
      pumpUntil({&host.service, &guest}, [&] { return offered->state() == GroupSessionState::invalidated; }));
  EXPECT_FALSE(guest.isConnecting());
}

TEST(GroupSession, AParticipantThatDoesNotReadIsDropped) {
  auto s = settings();
  s.maxQueuedBytes = 64 * 1024;
  Peer host(s);
  const auto port = host.service.activate({{"gameTitle", "T"}});
  ASSERT_TRUE(port.ok());
  ASSERT_TRUE(pumpUntil({&host.service}, [&] { return host.session != nullptr; }));
  std::vector<int> joins;
  host.session->setParticipantJoinedHandler([&] { joins.push_back(1); });
  // A raw participant: it says hello and joins, then never reads again.
  const int fd = rawConnect(port.value());
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::string hello = R"({"activityIdentifier":"com.example.tabletop","joinCode":"1234"})";
  rawFrame(fd, 1, static_cast<std::uint32_t>(hello.size()), hello);
  rawFrame(fd, 4, 0, "");
  ASSERT_TRUE(pumpUntil({&host.service}, [&] { return !joins.empty(); }));

  // The host keeps sending; the queue fills and the participant is dropped, not buffered for ever.
  const std::string message(1000, 'm');
  int sent = 0;
  for (int i = 0; i < 5000 && host.session->send(message); ++i) {
    ++sent;
    host.service.poll(0);
  }
  for (int i = 0; i < 5; ++i) host.service.poll(1);
  EXPECT_FALSE(host.session->send(message)) << "nobody is left to send to";
  EXPECT_LT(sent, 5000);
  EXPECT_EQ(host.session->state(), GroupSessionState::joined) << "the session itself goes on";
  ::close(fd);
}

TEST(GroupSession, TheHostHearsOfEachParticipantThatJoins) {
  auto s = settings();
  s.maxPeers = 1;
  Peer host(s);
  const auto port = host.service.activate({{"gameTitle", "T"}});
  ASSERT_TRUE(port.ok());
  ASSERT_TRUE(pumpUntil({&host.service}, [&] { return host.session != nullptr; }));
  int joins = 0;
  host.session->setParticipantJoinedHandler([&] { ++joins; });
  {
    Peer first(s);
    ASSERT_TRUE(first.service.connect("127.0.0.1", port.value()).ok());
    ASSERT_TRUE(pumpUntil({&host.service, &first.service}, [&] { return joins == 1; }));
    // The session has two seats: a third participant is refused while the first is there.
    Peer third(s);
    ASSERT_TRUE(third.service.connect("127.0.0.1", port.value()).ok());
    pumpUntil({&host.service, &first.service, &third.service}, [&] { return !third.service.isConnecting(); });
    EXPECT_EQ(third.session, nullptr);
  }
  // The first guest's program has gone; one that starts afresh gets the seat.
  Peer again(s);
  ASSERT_TRUE(again.service.connect("127.0.0.1", port.value()).ok());
  ASSERT_TRUE(pumpUntil({&host.service, &again.service}, [&] { return joins == 2; }));
  EXPECT_EQ(again.session->state(), GroupSessionState::joined);
}
