#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "engine/shareplay/VistrelSharePlayCoordinator.h"
#include "engine/shareplay/VistrelSharePlaySettings.h"

namespace {

platform::net::GroupSessionSettings settings(std::string code = "table-code") {
  platform::net::GroupSessionSettings s;
  s.activityIdentifier = std::string(VistrelSharePlayActivity::activityIdentifier);
  s.joinCode = std::move(code);
  s.port = 0;
  s.maxMessageBytes = 4096;
  return s;
}

// The bound on the rounds (about a minute) only guards against a hang.
bool pumpUntil(std::vector<VistrelSharePlayCoordinator*> peers, const std::function<bool()>& done,
               int rounds = 12000) {
  // The condition is evaluated once per round, so a condition that sends is not run again.
  for (int i = 0; i < rounds; ++i) {
    if (done()) return true;
    for (auto* p : peers) p->poll(5);
  }
  return false;
}

}  // namespace

TEST(VistrelSharePlayCoordinator, SendsNothingWithoutASession) {
  VistrelSharePlayCoordinator idle(settings());
  idle.sendPacket(VistrelSharePlayPacket::gameAction(1, 0, 0, 5));
  EXPECT_EQ(idle.sentPacketCount(), 0u);
  EXPECT_FALSE(idle.isSharePlayActive());
  EXPECT_FALSE(idle.statusBanner().has_value());
}

TEST(VistrelSharePlayCoordinator, StatusTextsFollowTheActivationOutcome) {
  VistrelSharePlayCoordinator host(settings());
  host.startSharePlay("GLOAMHOLD", 42, 1);
  EXPECT_EQ(host.statusBanner(), VistrelSharePlayCoordinator::kStatusLive);
  // A second host on the same fixed port cannot listen: the activation fails.
  auto sa = settings();
  sa.port = 47699;
  VistrelSharePlayCoordinator first(sa), second(sa);
  first.startSharePlay("T", 1, 0);
  second.startSharePlay("T", 1, 0);
  EXPECT_EQ(first.statusBanner(), VistrelSharePlayCoordinator::kStatusLive);
  EXPECT_EQ(second.statusBanner(), VistrelSharePlayCoordinator::kStatusActivationFailed);
  auto disabled = settings();
  disabled.activityIdentifier.clear();
  VistrelSharePlayCoordinator off(disabled);
  off.startSharePlay("T", 1, 0);
  EXPECT_EQ(off.statusBanner(), VistrelSharePlayCoordinator::kStatusDisabled);
}

TEST(VistrelSharePlayCoordinator, AdoptingASessionAppliesTheActivityMatchInRealmZeroFirst) {
  auto s = settings();
  s.port = 47698;
  VistrelSharePlayCoordinator host(s), guest(s);
  std::vector<std::string> hostLog, guestLog;
  host.onPacketReceived = [&](const VistrelSharePlayPacket& p) {
    hostLog.push_back(
        p.encodedJSON() +
        (host.groupSession()->state() == platform::net::GroupSessionState::waiting ? " before join" : ""));
    return true;
  };
  guest.onPacketReceived = [&](const VistrelSharePlayPacket& p) {
    guestLog.push_back(p.encodedJSON());
    return true;
  };
  host.startSharePlay("GLOAMHOLD", 18446744073709551615ull, 2);
  ASSERT_TRUE(pumpUntil({&host}, [&] { return host.isSharePlayActive(); }));
  ASSERT_EQ(hostLog.size(), 1u);
  EXPECT_EQ(hostLog[0],
            VistrelSharePlayPacket::matchReset(18446744073709551615ull, 2, 0).encodedJSON() + " before join");
  ASSERT_TRUE(guest.joinSharePlay("127.0.0.1", 47698));
  ASSERT_TRUE(pumpUntil({&host, &guest}, [&] { return guest.isSharePlayActive(); }));
  ASSERT_EQ(guestLog.size(), 1u);
  EXPECT_EQ(guestLog[0], VistrelSharePlayPacket::matchReset(18446744073709551615ull, 2, 0).encodedJSON());

  // A game action repeating an applied turn number is dropped; malformed packets too.
  ASSERT_TRUE(pumpUntil({&host, &guest}, [&] {
    host.sendPacket(VistrelSharePlayPacket::gameAction(1, 0, 3, 99));
    return host.sentPacketCount() > 0;
  }));
  host.groupSession()->send(VistrelSharePlayPacket::gameAction(1, 0, 3, 99).encodedJSON());
  host.groupSession()->send("{\"gameAction\":{\"turnNumber\":2}}");
  host.groupSession()->send("{\"matchReset\":{},\"gameAction\":{}}");
  host.sendPacket(VistrelSharePlayPacket::gameAction(2, 1, 0, 100));
  ASSERT_TRUE(pumpUntil({&host, &guest}, [&] { return guestLog.size() >= 3; }));
  for (int i = 0; i < 20; ++i) {
    host.poll(2);
    guest.poll(2);
  }
  ASSERT_EQ(guestLog.size(), 3u);
  EXPECT_EQ(guestLog[1], VistrelSharePlayPacket::gameAction(1, 0, 3, 99).encodedJSON());
  EXPECT_EQ(guestLog[2], VistrelSharePlayPacket::gameAction(2, 1, 0, 100).encodedJSON());

  // A newer session replaces the current one; the old one is left, so its host sees the guest go.
  auto other = settings();
  other.port = 47697;
  VistrelSharePlayCoordinator secondHost(other);
  secondHost.startSharePlay("OTHER", 5, 0);
  ASSERT_TRUE(pumpUntil({&secondHost}, [&] { return secondHost.isSharePlayActive(); }));
  const auto firstSession = guest.groupSession();
  ASSERT_TRUE(guest.joinSharePlay("127.0.0.1", 47697));
  ASSERT_TRUE(pumpUntil({&host, &guest, &secondHost}, [&] { return guest.groupSession() != firstSession; }));
  EXPECT_EQ(firstSession->state(), platform::net::GroupSessionState::invalidated);
  EXPECT_TRUE(guest.isSharePlayActive());
  EXPECT_EQ(guestLog.back(), VistrelSharePlayPacket::matchReset(5, 0, 0).encodedJSON());
}

// Two coordinators in two processes: the parent hosts, the child joins over loopback. The parent
// sends a match reset and game actions, the child echoes each game action back with its turn number
// plus 100, then the parent ends the session; the child must then stop sending.
TEST(VistrelSharePlayCoordinator, TwoProcessesPlayOneSessionOverLoopback) {
  auto s = settings("two-process");
  s.port = 47696;
  VistrelSharePlayCoordinator host(s);
  host.startSharePlay("GLOAMHOLD", 0xE4BE20267711ull, 1);
  ASSERT_EQ(host.statusBanner(), VistrelSharePlayCoordinator::kStatusLive);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    int code = 0;
    {
      VistrelSharePlayCoordinator guest(s);
      std::vector<VistrelSharePlayPacket> received;
      guest.onPacketReceived = [&](const VistrelSharePlayPacket& p) {
        received.push_back(p);
        if (const auto* a = p.asGameAction()) {
          guest.sendPacket(VistrelSharePlayPacket::gameAction(a->turnNumber + 100, a->seatIndex, a->actionID,
                                                              a->rngStateBefore));
        }
        return true;
      };
      guest.joinSharePlay("127.0.0.1", s.port);
      bool wasActive = false;
      for (int i = 0; i < 2000 && !(wasActive && !guest.isSharePlayActive()); ++i) {
        guest.poll(5);
        wasActive = wasActive || guest.isSharePlayActive();
      }
      const std::uint64_t sentBefore = guest.sentPacketCount();
      guest.sendPacket(VistrelSharePlayPacket::gameAction(999, 0, 0, 0));
      if (!wasActive) code |= 1;
      if (guest.isSharePlayActive()) code |= 2;
      if (guest.sentPacketCount() != sentBefore) code |= 4;
      // The activity's match, then the host's match reset and three actions.
      if (received.size() != 5) code |= 8;
      if (received.size() >= 2 &&
          !(received[0] == VistrelSharePlayPacket::matchReset(0xE4BE20267711ull, 1, 0) &&
            received[1] == VistrelSharePlayPacket::matchReset(77, 2, 1))) {
        code |= 16;
      }
      const std::string summary = std::to_string(received.size());
      (void)!::write(pipeFds[1], summary.data(), summary.size());
    }
    ::close(pipeFds[1]);
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  std::vector<VistrelSharePlayPacket> echoes;
  host.onPacketReceived = [&](const VistrelSharePlayPacket& p) {
    if (p.asGameAction()) echoes.push_back(p);
    return true;
  };
  // Wait until the guest has joined: the host's sends then reach someone.
  ASSERT_TRUE(pumpUntil(
      {&host},
      [&] {
        host.sendPacket(VistrelSharePlayPacket::matchReset(77, 2, 1));
        return host.sentPacketCount() == 1;
      },
      2000));
  for (std::int64_t turn = 1; turn <= 3; ++turn) {
    host.sendPacket(
        VistrelSharePlayPacket::gameAction(turn, turn % 2, turn, 1000 + static_cast<std::uint64_t>(turn)));
  }
  ASSERT_TRUE(pumpUntil(
      {&host}, [&] { return echoes.size() == 3; }, 2000));
  EXPECT_EQ(echoes[0], VistrelSharePlayPacket::gameAction(101, 1, 1, 1001));
  EXPECT_EQ(echoes[2], VistrelSharePlayPacket::gameAction(103, 1, 3, 1003));
  // End the session: the guest sees it invalidated and sends nothing more.
  host.groupSession()->leave();
  EXPECT_FALSE(host.isSharePlayActive());
  for (int i = 0; i < 40; ++i) host.poll(5);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  char buffer[32] = {};
  (void)!::read(pipeFds[0], buffer, sizeof buffer - 1);
  ::close(pipeFds[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "packets received by the guest: " << buffer;
  host.sendPacket(VistrelSharePlayPacket::gameAction(4, 0, 0, 0));
  EXPECT_EQ(host.sentPacketCount(), 4u);
}

namespace {

// A coordinator whose world applies every packet except the turn numbers listed in `refuse`, and
// records the turn numbers and match resets it applied.
struct Table {
  VistrelSharePlayCoordinator coordinator;
  std::vector<std::int64_t> applied;
  std::int64_t resets = 0;
  std::set<std::int64_t> refuse;
  explicit Table(platform::net::GroupSessionSettings s) : coordinator(std::move(s)) {
    coordinator.onPacketReceived = [this](const VistrelSharePlayPacket& p) {
      if (const auto* a = p.asGameAction()) {
        if (refuse.count(a->turnNumber)) return false;
        applied.push_back(a->turnNumber);
      } else {
        ++resets;
      }
      return true;
    };
  }
  void send(std::int64_t turn) { coordinator.sendPacket(VistrelSharePlayPacket::gameAction(turn, 0, 0, 1)); }
};

platform::net::GroupSessionSettings onPort(std::uint16_t port) {
  auto s = settings();
  s.port = port;
  return s;
}

// Joins `guest` to the session `host` hosts and waits until the host has heard of the join.
bool seat(Table& host, Table& guest, std::uint16_t port) {
  if (!pumpUntil({&host.coordinator}, [&] { return host.coordinator.isSharePlayActive(); })) return false;
  const std::int64_t resets = host.resets;
  return guest.coordinator.joinSharePlay("127.0.0.1", port) &&
         pumpUntil({&host.coordinator, &guest.coordinator},
                   [&] { return guest.coordinator.isSharePlayActive() && host.resets > resets; });
}

}  // namespace

TEST(VistrelSharePlayCoordinatorTurns, EachSessionCountsItsPeersTurnsFromTheStart) {
  Table host(onPort(47690)), guest(onPort(47691));
  host.coordinator.startSharePlay("T", 1, 0);
  ASSERT_TRUE(seat(host, guest, 47690));
  for (std::int64_t turn : {1, 2, 3}) guest.send(turn);
  ASSERT_TRUE(pumpUntil({&host.coordinator, &guest.coordinator}, [&] { return host.applied.size() == 3; }));

  // The host ends the session and opens a new one; a second guest program counts from 1 again.
  host.coordinator.groupSession()->leave();
  ASSERT_TRUE(pumpUntil({&host.coordinator, &guest.coordinator},
                        [&] { return !guest.coordinator.isSharePlayActive(); }));
  host.coordinator.startSharePlay("T", 2, 0);
  Table second(onPort(47692));
  ASSERT_TRUE(seat(host, second, 47690));
  for (std::int64_t turn : {1, 2}) second.send(turn);
  ASSERT_TRUE(pumpUntil({&host.coordinator, &second.coordinator}, [&] { return host.applied.size() == 5; }));
  EXPECT_EQ(host.applied, (std::vector<std::int64_t>{1, 2, 3, 1, 2}));

  // The guest side alike: a host that restarted starts at turn 1 in its new session.
  Table otherHost(onPort(47693));
  otherHost.coordinator.startSharePlay("T", 3, 0);
  ASSERT_TRUE(seat(otherHost, guest, 47693));
  otherHost.send(1);
  ASSERT_TRUE(
      pumpUntil({&otherHost.coordinator, &guest.coordinator}, [&] { return guest.applied.size() == 1; }));
}

TEST(VistrelSharePlayCoordinatorTurns, APeerThatRestartsAndRejoinsIsHeardAndBothMatchesStartAgain) {
  Table host(onPort(47694));
  host.coordinator.startSharePlay("T", 9, 1);
  {
    Table guest(onPort(47695));
    ASSERT_TRUE(seat(host, guest, 47694));
    for (std::int64_t turn : {1, 2, 3, 4}) guest.send(turn);
    ASSERT_TRUE(pumpUntil({&host.coordinator, &guest.coordinator}, [&] { return host.applied.size() == 4; }));
  }  // the guest's program ends
  const std::int64_t resets = host.resets;
  Table restarted(onPort(47695));
  ASSERT_TRUE(pumpUntil({&host.coordinator},
                        [&] { return restarted.coordinator.joinSharePlay("127.0.0.1", 47694); }));
  ASSERT_TRUE(pumpUntil({&host.coordinator, &restarted.coordinator},
                        [&] { return restarted.coordinator.isSharePlayActive() && host.resets > resets; }));
  // Both start the session's match afresh, and the restarted peer's first turns are played.
  EXPECT_EQ(restarted.resets, 1);
  restarted.send(1);
  restarted.send(2);
  ASSERT_TRUE(
      pumpUntil({&host.coordinator, &restarted.coordinator}, [&] { return host.applied.size() == 6; }));
  EXPECT_EQ(host.applied, (std::vector<std::int64_t>{1, 2, 3, 4, 1, 2}));
}

TEST(VistrelSharePlayCoordinatorTurns, OnlyAppliedTurnsCountAndAThirdCallerIsRefused) {
  auto many = onPort(47688);
  many.maxPeers = 7;  // the coordinator holds a session to two seats whatever it is given
  Table host(many), guest(onPort(47689));
  host.coordinator.startSharePlay("T", 1, 0);
  ASSERT_TRUE(seat(host, guest, 47688));
  // Turn 5 is refused by the world (say an AI seat's): the later ones still apply; replays of
  // applied turns do not.
  host.refuse = {5};
  for (std::int64_t turn : {4, 5, 6, 6, 3, 7}) guest.send(turn);
  ASSERT_TRUE(pumpUntil({&host.coordinator, &guest.coordinator}, [&] { return host.applied.size() == 3; }));
  for (int i = 0; i < 20; ++i) {
    host.coordinator.poll(2);
    guest.coordinator.poll(2);
  }
  EXPECT_EQ(host.applied, (std::vector<std::int64_t>{4, 6, 7}));

  Table third(onPort(47687));
  ASSERT_TRUE(third.coordinator.joinSharePlay("127.0.0.1", 47688));
  pumpUntil({&host.coordinator, &guest.coordinator, &third.coordinator},
            [&] { return !third.coordinator.service().isConnecting(); });
  EXPECT_FALSE(third.coordinator.isSharePlayActive());
  EXPECT_EQ(third.resets, 0);
}

// Joining and leaving are shown on the screens they concern: the host hears of each guest that
// joins (its match restarts) and leaves; a guest hears of the host leaving; a third copy is told
// the table is full and stops trying; a wrong code is told so and stops too.
TEST(VistrelSharePlayCoordinatorTurns, JoiningLeavingAndRefusalsAreAnnounced) {
  using C = VistrelSharePlayCoordinator;
  Table host(onPort(47680));
  host.coordinator.startSharePlay("T", 4, 0);
  const auto noticeOf = [](Table& t) { return t.coordinator.notice() ? t.coordinator.notice()->text : ""; };
  {
    Table guest(onPort(47679));
    ASSERT_TRUE(seat(host, guest, 47680));
    ASSERT_TRUE(pumpUntil({&host.coordinator, &guest.coordinator}, [&] { return noticeOf(host) != ""; }));
    EXPECT_EQ(noticeOf(host), C::kNoticeGuestJoined);
    EXPECT_EQ(host.coordinator.statusBanner(), C::kNoticeGuestJoined) << "the mode sheet shows it too";

    Table third(onPort(47678));
    third.coordinator.setAutoJoin(std::make_pair(std::string("127.0.0.1"), std::uint16_t{47680}));
    double now = 0;
    for (int i = 0; i < 600 && noticeOf(third) == ""; ++i) {
      host.coordinator.poll(2, now);
      guest.coordinator.poll(2, now);
      third.coordinator.poll(2, now += 0.01);
    }
    EXPECT_EQ(noticeOf(third), C::kNoticeTableFull);
    EXPECT_FALSE(third.coordinator.isAutoJoining());
    // Later polls, well past the retry interval, do not knock again.
    for (int i = 0; i < 20; ++i) {
      third.coordinator.poll(1, now += 5);
      EXPECT_FALSE(third.coordinator.service().isConnecting());
    }

    // The guest leaves (its program ends): the host says so.
  }
  ASSERT_TRUE(pumpUntil({&host.coordinator}, [&] { return noticeOf(host) == C::kNoticeGuestLeft; }));
  EXPECT_TRUE(host.coordinator.isSharePlayActive()) << "the host's session goes on for a returning guest";

  // A copy with another code is told so, and stops.
  Table stranger(onPort(47677));
  auto other = onPort(47676);
  other.joinCode = "not-the-code";
  Table wrong(other);
  wrong.coordinator.setAutoJoin(std::make_pair(std::string("127.0.0.1"), std::uint16_t{47680}));
  double now = 0;
  for (int i = 0; i < 600 && noticeOf(wrong) == ""; ++i) {
    host.coordinator.poll(2, now);
    wrong.coordinator.poll(2, now += 0.01);
  }
  EXPECT_EQ(noticeOf(wrong), C::kNoticeJoinRefused);
  EXPECT_FALSE(wrong.coordinator.isAutoJoining());

  // The host ends the session: its guest says so.
  ASSERT_TRUE(seat(host, stranger, 47680));
  host.coordinator.groupSession()->leave();
  ASSERT_TRUE(pumpUntil({&host.coordinator, &stranger.coordinator},
                        [&] { return noticeOf(stranger) == C::kNoticeHostLeft; }));
  EXPECT_FALSE(stranger.coordinator.isSharePlayActive());
}

TEST(VistrelSharePlaySettings, TheLanNeedsAJoinCodeOfThePlayersOwn) {
  struct Case {
    platform::Environment environment;
    bool allowLan;
    bool notice;
  };
  const Case cases[] = {
      {{}, false, false},
      {{{"GLOAMHOLD_SHAREPLAY_LAN", "1"}}, false, true},
      {{{"GLOAMHOLD_SHAREPLAY_LAN", "1"}, {"GLOAMHOLD_SHAREPLAY_CODE", ""}}, false, true},
      {{{"GLOAMHOLD_SHAREPLAY_LAN", "1"}, {"GLOAMHOLD_SHAREPLAY_CODE", VistrelSharePlaySettings::kJoinCode}},
       false,
       true},
      {{{"GLOAMHOLD_SHAREPLAY_LAN", "1"}, {"GLOAMHOLD_SHAREPLAY_CODE", "our-own-table"}}, true, false},
      {{{"GLOAMHOLD_SHAREPLAY_LAN", "0"}}, false, false},
  };
  for (const Case& c : cases) {
    std::string notice;
    const auto s = VistrelSharePlaySettings::fromEnvironment(c.environment, &notice);
    EXPECT_EQ(s.allowLan, c.allowLan) << c.environment.size();
    EXPECT_EQ(!notice.empty(), c.notice) << c.environment.size();
  }
}
