#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "engine/shareplay/VistrelSharePlayCoordinator.h"

namespace {

platform::net::GroupSessionSettings settings(std::string code = "table-code") {
  platform::net::GroupSessionSettings s;
  s.activityIdentifier = std::string(VistrelSharePlayActivity::activityIdentifier);
  s.joinCode = std::move(code);
  s.port = 0;
  s.maxMessageBytes = 4096;
  return s;
}

bool pumpUntil(std::vector<VistrelSharePlayCoordinator*> peers, const std::function<bool()>& done,
               int rounds = 600) {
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
  };
  guest.onPacketReceived = [&](const VistrelSharePlayPacket& p) { guestLog.push_back(p.encodedJSON()); };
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
