// Reads arbitrary bytes the way the peer service reads what a LAN neighbour sends before and after
// it is let in: as a stream of frames under the control and data limits, with every invitation,
// acceptance and probe reply parsed; and as a datagram, opened under a key and checked against a
// replay window. Parsed messages must write back to themselves, a datagram never opens under a key
// it was not sealed with unless unchanged, and the window never takes a number twice.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "platform/net/GroupSessionFrames.h"
#include "platform/net/PeerSessionFrames.h"

using namespace platform::net;
namespace pf = platform::net::peer_frames;

namespace {

void readStream(std::string_view bytes, std::uint64_t limit) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    frames::Frame frame;
    std::size_t consumed = 0;
    if (frames::read(bytes.substr(offset), limit, frame, consumed) != frames::ReadResult::frame) return;
    if (consumed < frames::kHeaderBytes || consumed > bytes.size() - offset || frame.payload.size() > limit)
      std::abort();
    switch (frame.kind) {
      case pf::kInvite:
        if (const auto invitation = pf::parseInvitation(frame.payload)) {
          const auto back = pf::parseInvitation(pf::encodeInvitation(*invitation));
          if (!back || !(back->peer == invitation->peer) ||
              back->peer.displayName != invitation->peer.displayName ||
              back->datagramPort != invitation->datagramPort)
            std::abort();
        }
        break;
      case pf::kAccept:
        if (const auto port = pf::parseAcceptance(frame.payload)) {
          if (pf::parseAcceptance(pf::encodeAcceptance(*port)) != port) std::abort();
        }
        break;
      case pf::kProbeReply:
        if (const auto reply = pf::parseProbeReply(frame.payload)) {
          const auto back = pf::parseProbeReply(pf::encodeProbeReply(*reply));
          // Keys or values JSON cannot carry are written as an empty object and do not come back.
          if (back && (!(back->peer == reply->peer) || back->info != reply->info)) std::abort();
        }
        break;
      default:
        break;
    }
    offset += consumed;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readStream(bytes, pf::kMaxControlBytes);
  readStream(bytes, 64 * 1024);

  const std::span<const std::uint8_t> datagram(data, size);
  pf::DatagramKey key{};
  key[0] = 1;
  if (const auto header = pf::parseDatagramHeader(datagram)) {
    const auto opened = pf::openDatagram(key, datagram);
    // Only bytes sealed under this key open; resealing what opened gives the same bytes.
    if (opened && pf::sealDatagram(key, header->token, header->seq, *opened) !=
                      std::vector<std::uint8_t>(datagram.begin(), datagram.end()))
      std::abort();
  }
  const auto sealed = pf::sealDatagram(key, 7, size + 1, datagram);
  if (pf::openDatagram(key, sealed) !=
      std::optional<std::vector<std::uint8_t>>(std::vector(datagram.begin(), datagram.end())))
    std::abort();

  // The input as sequence numbers: each is taken at most once, and never one 64 or more below the
  // highest taken.
  pf::ReplayWindow window;
  std::set<std::uint64_t> taken;
  for (std::size_t i = 0; i + 2 <= size; i += 2) {
    const std::uint64_t seq = (std::uint64_t{data[i]} << 8) | data[i + 1];
    const std::uint64_t highest = window.highest();
    if (window.accept(seq)) {
      if (!taken.insert(seq).second || seq == 0 || (highest >= 64 && seq <= highest - 64)) std::abort();
    }
  }
  return 0;
}
