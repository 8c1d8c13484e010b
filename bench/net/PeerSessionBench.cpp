// Peer-session round trips on loopback: a 48-byte message out and echoed back, on the TLS link
// (reliable) and as datagrams (unreliable), handler to handler through the main queue.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/net/PeerSession.h"

namespace pn = platform::net;

namespace {

struct EchoPair {
  platform::MainQueue queue;
  std::shared_ptr<pn::PeerSession> a;
  std::shared_ptr<pn::PeerSession> b;
  std::size_t echoes = 0;

  explicit EchoPair(pn::SendMode mode) {
    a = pn::PeerSession::start(pn::PeerID::make("Bench A"), queue).value();
    b = pn::PeerSession::start(pn::PeerID::make("Bench B"), queue).value();
    b->setInvitationHandler([](const pn::PeerID&, std::function<void(bool)> reply) { reply(true); });
    b->setDataHandler([this, mode](const std::vector<std::uint8_t>& data, const pn::PeerID& from) {
      b->send(data, {from}, mode);
    });
    a->setDataHandler([this](const std::vector<std::uint8_t>&, const pn::PeerID&) { ++echoes; });
    a->invite(b->self(), {"127.0.0.1", b->port()}, 10.0);
  }
  bool connected() {
    return queue.runUntil([&] { return !a->connectedPeers().empty() && !b->connectedPeers().empty(); }, 20.0);
  }
};

void roundTrips(benchmark::State& state, pn::SendMode mode) {
  EchoPair pair(mode);
  if (!pair.connected()) {
    state.SkipWithError("the two sessions did not connect");
    return;
  }
  const std::vector<std::uint8_t> message(48, 0x5A);
  std::size_t lost = 0;
  for (auto _ : state) {
    const std::size_t before = pair.echoes;
    pair.a->send(message, {pair.b->self()}, mode);
    // A datagram that does not come back within the guard counts as lost.
    if (!pair.queue.runUntil([&] { return pair.echoes > before; }, 1.0)) ++lost;
  }
  state.counters["lost"] = static_cast<double>(lost);
}

void BM_ReliableRoundTrip(benchmark::State& state) { roundTrips(state, pn::SendMode::reliable); }
BENCHMARK(BM_ReliableRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DatagramRoundTrip(benchmark::State& state) { roundTrips(state, pn::SendMode::unreliable); }
BENCHMARK(BM_DatagramRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
