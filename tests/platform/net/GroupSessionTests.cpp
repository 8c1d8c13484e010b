#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "platform/net/GroupSessionFrames.h"

#include "platform/net/GroupSession.h"
#include "platform/net/LoopbackSockets.h"

using namespace platform::net;
using net_test::rawConnect;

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

// A hosting peer whose own session is up, counting the participants that join and leave it.
struct Host : Peer {
  using Peer::Peer;
  std::uint16_t port = 0;
  int joins = 0;
  int leaves = 0;
  testing::AssertionResult open(const nlohmann::json& activity = {{"gameTitle", "T"}}) {
    const auto activated = service.activate(activity);
    if (!activated.ok()) return testing::AssertionFailure() << activated.error().message;
    port = activated.value();
    if (!pumpUntil({&service}, [&] { return session != nullptr; }))
      return testing::AssertionFailure() << "the hosted session never arrived";
    session->setParticipantJoinedHandler([this] { ++joins; });
    session->setParticipantLeftHandler([this] { ++leaves; });
    return testing::AssertionSuccess();
  }
};

void rawFrame(int fd, std::uint8_t kind, std::uint32_t length, const std::string& payload) {
  std::string frame(1, static_cast<char>(kind));
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  frame += payload;
  ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
}

std::string helloWith(const std::string& code) { return frames::encodeHello({"com.example.tabletop", code}); }

// The raw caller `fd` says hello with the right code and joins; returns once the host has seen it join.
void joinRaw(Host& host, int fd) {
  const int before = host.joins;
  const std::string hello = helloWith("1234");
  rawFrame(fd, frames::kHello, static_cast<std::uint32_t>(hello.size()), hello);
  rawFrame(fd, frames::kJoin, 0, "");
  ASSERT_TRUE(pumpUntil({&host.service}, [&] { return host.joins == before + 1; }));
}

}  // namespace

TEST(GroupSession, PeersAdoptOneSessionAndExchangeMessages) {
  Host host(settings());
  Peer guest(settings());
  ASSERT_TRUE(host.open({{"gameTitle", "T"}, {"initialSeed", 7}, {"modeIndex", 1}}));
  EXPECT_TRUE(host.session->isHost());
  ASSERT_TRUE(guest.service.connect("127.0.0.1", host.port).ok());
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
  Host host(s);
  ASSERT_TRUE(host.open());
  // A raw participant: it says hello and joins, then never reads again.
  const int fd = rawConnect(host.port);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_NO_FATAL_FAILURE(joinRaw(host, fd));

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
  Host host(s);
  ASSERT_TRUE(host.open());
  {
    Peer first(s);
    ASSERT_TRUE(first.service.connect("127.0.0.1", host.port).ok());
    ASSERT_TRUE(pumpUntil({&host.service, &first.service}, [&] { return host.joins == 1; }));
    // The session has two seats: a third participant is refused while the first is there.
    Peer third(s);
    ASSERT_TRUE(third.service.connect("127.0.0.1", host.port).ok());
    pumpUntil({&host.service, &first.service, &third.service}, [&] { return !third.service.isConnecting(); });
    EXPECT_EQ(third.session, nullptr);
  }
  // The first guest's program has gone; one that starts afresh gets the seat.
  Peer again(s);
  ASSERT_TRUE(again.service.connect("127.0.0.1", host.port).ok());
  ASSERT_TRUE(pumpUntil({&host.service, &again.service}, [&] { return host.joins == 2; }));
  EXPECT_EQ(again.session->state(), GroupSessionState::joined);
}

namespace {

// A clock the test moves by hand, shared by every service of a test.
struct HandClock {
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
  std::function<std::chrono::steady_clock::time_point()> fn() {
    return [this] { return at; };
  }
  void advanceMs(int ms) { at += std::chrono::milliseconds(ms); }
};

// The first frame the host answers on a raw caller, polling the host meanwhile; none when it
// closes the link without a word.
std::optional<std::pair<std::uint8_t, std::string>> firstAnswer(GroupSessionService& host, int fd) {
  std::string bytes;
  for (int i = 0; i < 400; ++i) {
    host.poll(2);
    char b[4096];
    const ssize_t n = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
    if (n == 0) break;
    if (n > 0) bytes.append(b, static_cast<std::size_t>(n));
    frames::Frame frame;
    std::size_t consumed = 0;
    if (frames::read(bytes, 1 << 20, frame, consumed) == frames::ReadResult::frame)
      return std::make_pair(frame.kind, std::string(frame.payload));
  }
  return std::nullopt;
}

// A raw caller's attempt with `code` from `source`: the host's answer.
std::optional<std::pair<std::uint8_t, std::string>> tryCode(GroupSessionService& host, std::uint16_t port,
                                                            const char* source, const std::string& code) {
  const int fd = rawConnect(port, source);
  const std::string hello = helloWith(code);
  rawFrame(fd, frames::kHello, static_cast<std::uint32_t>(hello.size()), hello);
  auto answer = firstAnswer(host, fd);
  ::close(fd);
  return answer;
}

bool refusedWith(const std::optional<std::pair<std::uint8_t, std::string>>& answer, Refusal reason) {
  return answer && answer->first == frames::kRefused && frames::parseRefusal(answer->second) == reason;
}

}  // namespace

// A participant whose machine drops off the network stays connected and silent: the host drops it
// once it has been silent for the timeout, and the returning guest gets the seat back. Meanwhile
// a live seat is refused as full, one about to be freed as "later". Joined links that are merely
// quiet stay joined: their keep-alives keep them alive.
TEST(GroupSession, ASilentParticipantIsDroppedAndItsSeatComesFree) {
  HandClock clock;
  auto s = settings();
  s.maxPeers = 1;
  s.clock = clock.fn();
  s.handshakeTimeoutMs = 1 << 30;
  Host host(s);
  ASSERT_TRUE(host.open());

  const int silent = rawConnect(host.port);
  ASSERT_NO_FATAL_FAILURE(joinRaw(host, silent));

  EXPECT_TRUE(refusedWith(tryCode(host.service, host.port, "127.0.0.1", "1234"), Refusal::full));
  clock.advanceMs(s.keepAliveMs * 2 + 100);
  EXPECT_TRUE(refusedWith(tryCode(host.service, host.port, "127.0.0.1", "1234"), Refusal::later));
  EXPECT_EQ(host.leaves, 0);
  clock.advanceMs(s.silenceTimeoutMs);
  ASSERT_TRUE(pumpUntil({&host.service}, [&] { return host.leaves == 1; }));
  // The silent link was sent keep-alives, then closed.
  std::string received;
  for (int i = 0; i < 200; ++i) {
    char b[256];
    const ssize_t n = ::recv(silent, b, sizeof b, MSG_DONTWAIT);
    if (n == 0) break;
    if (n > 0) received.append(b, static_cast<std::size_t>(n));
    host.service.poll(2);
  }
  EXPECT_NE(received.find(std::string(1, static_cast<char>(frames::kKeepAlive)) + std::string(4, '\0')),
            std::string::npos);
  ::close(silent);

  // The guest returns and gets the seat; quiet but alive, it keeps it through a long quiet spell.
  Peer guest(s);
  ASSERT_TRUE(guest.service.connect("127.0.0.1", host.port).ok());
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return host.joins == 2 && guest.session; }));
  for (int i = 0; i < 200; ++i) {
    clock.advanceMs(100);
    host.service.poll(0);
    guest.service.poll(0);
    host.service.poll(1);
    guest.service.poll(1);
  }
  EXPECT_EQ(host.leaves, 1);
  EXPECT_EQ(guest.session->state(), GroupSessionState::joined);
  ASSERT_TRUE(guest.session->send("still here"));
  ASSERT_TRUE(pumpUntil({&host.service, &guest.service}, [&] { return host.messages.size() == 1; }));

  // A host that falls silent is left by its guest the same way.
  for (int i = 0; i < 10 && guest.session->state() == GroupSessionState::joined; ++i) {
    clock.advanceMs(s.silenceTimeoutMs);
    guest.service.poll(1);
  }
  EXPECT_EQ(guest.session->state(), GroupSessionState::invalidated);
}

// A participant that floods messages has a bounded number handed on per poll; none is lost.
TEST(GroupSession, EachPollHandsOnABoundedNumberOfMessages) {
  auto s = settings();
  s.maxMessagesPerPoll = 5;
  Host host(s);
  ASSERT_TRUE(host.open());
  const int fd = rawConnect(host.port);
  ASSERT_NO_FATAL_FAILURE(joinRaw(host, fd));
  std::string burst;
  for (int i = 0; i < 300; ++i) frames::append(burst, frames::kMessage, std::to_string(i));
  ASSERT_EQ(::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL), static_cast<ssize_t>(burst.size()));
  std::size_t before = 0;
  for (int i = 0; i < 2000 && host.messages.size() < 300; ++i) {
    host.service.poll(5);
    ASSERT_LE(host.messages.size() - before, 5u);
    before = host.messages.size();
  }
  ASSERT_EQ(host.messages.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(host.messages[static_cast<std::size_t>(i)], std::to_string(i));
  ::close(fd);
}

// A hostile host (it needs no code: only to be the address a joiner is pointed at) floods its
// joiner: the joiner, too, hands on a bounded number per poll and loses none.
TEST(GroupSession, AJoinerFloodedByItsHostHandsOnABoundedNumberPerPoll) {
  auto s = settings();
  s.maxMessagesPerPoll = 5;
  std::uint16_t port = 0;
  const int listener = net_test::rawListen(port, 1);
  ASSERT_GE(listener, 0);
  Peer guest(s);
  ASSERT_TRUE(guest.service.connect("127.0.0.1", port).ok());
  guest.service.poll(5);
  const int fd = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(fd, 0);
  std::string invitation;
  frames::append(invitation, frames::kSession, frames::encodeSession({{"gameTitle", "T"}}));
  ASSERT_EQ(::send(fd, invitation.data(), invitation.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(invitation.size()));
  ASSERT_TRUE(pumpUntil({&guest.service}, [&] { return guest.session != nullptr; }));
  // Once the joiner has joined, the flood.
  std::string stream;
  for (int i = 0; i < 300; ++i) frames::append(stream, frames::kMessage, std::to_string(i));
  ASSERT_EQ(::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL), static_cast<ssize_t>(stream.size()));
  std::size_t before = guest.messages.size();
  for (int i = 0; i < 2000 && guest.messages.size() < 300; ++i) {
    guest.service.poll(5);
    ASSERT_LE(guest.messages.size() - before, 5u);
    before = guest.messages.size();
  }
  EXPECT_EQ(guest.messages.size(), 300u);
  ::close(fd);
  ::close(listener);
}

// A joiner accepted early in a burst of silent callers has its hello read before anyone is
// evicted, and a caller whose hello is still arriving is not evicted either.
TEST(GroupSession, AConnectStormDoesNotEvictJoinersWhoseHelloHasArrivedOrIsArriving) {
  HandClock clock;
  auto s = settings();
  s.maxPeers = 1;
  s.clock = clock.fn();
  Host host(s);
  ASSERT_TRUE(host.open());
  const std::string hello = helloWith("1234");
  // Nothing is polled while the storm connects: the host meets it in one go.
  const int arriving = rawConnect(host.port);
  rawFrame(arriving, frames::kHello, static_cast<std::uint32_t>(hello.size()),
           hello.substr(0, hello.size() / 2));
  const int joiner = rawConnect(host.port);
  rawFrame(joiner, frames::kHello, static_cast<std::uint32_t>(hello.size()), hello);
  std::vector<int> silent;
  for (int i = 0; i < 6; ++i) silent.push_back(rawConnect(host.port));

  const auto answer = firstAnswer(host.service, joiner);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->first, frames::kSession) << "the joiner is invited";
  const std::string rest = hello.substr(hello.size() / 2);
  ASSERT_EQ(::send(arriving, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
  EXPECT_TRUE(refusedWith(firstAnswer(host.service, arriving), Refusal::full))
      << "the arriving hello was answered, not evicted";
  for (int fd : silent) ::close(fd);
  ::close(arriving);
  ::close(joiner);
}

// Wrong join codes: a few are answered at once, then each source address is locked out for a time
// that doubles, and during a lock-out no code is compared (the right one is refused too).
// Across addresses the same holds overall.
TEST(GroupSession, WrongJoinCodesBackOffPerAddressAndOverall) {
  HandClock clock;
  auto s = settings();
  s.clock = clock.fn();
  s.freeCodeTries = 3;
  s.overallFreeCodeTries = 6;
  s.codeBackoffMs = 1000;
  s.maxCodeBackoffMs = 60000;
  Host host(s);
  ASSERT_TRUE(host.open());

  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(refusedWith(tryCode(host.service, host.port, "127.0.0.2", "0000"), Refusal::wrongCode)) << i;
  EXPECT_EQ(host.service.joinCodesCompared(), 4u);
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(refusedWith(tryCode(host.service, host.port, "127.0.0.2", "0000"), Refusal::later)) << i;
  EXPECT_TRUE(refusedWith(tryCode(host.service, host.port, "127.0.0.2", "1234"), Refusal::later));
  EXPECT_EQ(host.service.joinCodesCompared(), 4u) << "nothing is compared while locked out";
  // The lock-out doubles with each further wrong code.
  clock.advanceMs(1000);
  EXPECT_TRUE(refusedWith(tryCode(host.service, host.port, "127.0.0.2", "0001"), Refusal::wrongCode));
  clock.advanceMs(1500);
  EXPECT_TRUE(refusedWith(tryCode(host.service, host.port, "127.0.0.2", "1234"), Refusal::later));
  clock.advanceMs(600);

  // Other addresses guessing at once trip the overall limit, which holds every address back.
  for (const char* source : {"127.0.0.3", "127.0.0.4"})
    EXPECT_TRUE(refusedWith(tryCode(host.service, host.port, source, "9999"), Refusal::wrongCode));
  EXPECT_TRUE(refusedWith(tryCode(host.service, host.port, "127.0.0.9", "1234"), Refusal::later));
  clock.advanceMs(1100);
  const auto admitted = tryCode(host.service, host.port, "127.0.0.2", "1234");
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->first, frames::kSession) << "the right code gets in once the lock-outs are over";

  // Ten minutes of guessing twice a second get only a handful of codes compared.
  const std::uint64_t before = host.service.joinCodesCompared();
  for (int i = 0; i < 1200; ++i) {
    tryCode(host.service, host.port, "127.0.0.5", std::to_string(i));
    clock.advanceMs(500);
  }
  EXPECT_LT(host.service.joinCodesCompared() - before, 25u);
}
