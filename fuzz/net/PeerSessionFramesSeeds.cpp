#include <string>
#include <utility>

#include "SeedWriter.h"
#include "platform/net/GroupSessionFrames.h"
#include "platform/net/PeerSessionFrames.h"

// Usage: seeds_peer_session_frames FOLDER. Writes what an inviter, an invited peer and a probed
// session send, whole and cut short, and sealed datagrams.
using namespace platform::net;
namespace pf = platform::net::peer_frames;

int main(int argc, char** argv) {
  const auto folder = fuzzseeds::folderFromArguments(argc, argv);
  if (!folder) return 2;
  const PeerID peer{"Mac A", "0123456789abcdef0123456789abcdef"};

  std::string inviter;
  frames::append(inviter, pf::kInvite, pf::encodeInvitation({peer, 40000}));
  frames::append(inviter, pf::kData, std::string(48, '\x11'));
  frames::append(inviter, pf::kUnreliableData, std::string(200, '\x22'));

  std::string invited;
  frames::append(invited, pf::kAccept, pf::encodeAcceptance(40001));
  frames::append(invited, pf::kData, "reliable");
  frames::append(invited, pf::kDecline, "");

  std::string probed;
  frames::append(probed, pf::kProbe, "");
  frames::append(probed, pf::kProbeReply, pf::encodeProbeReply({peer, {{"room", "NYC-6AVE"}}}));

  pf::DatagramKey key{};
  key[0] = 1;
  const std::string voice(160, '\x33');
  const auto datagram = pf::sealDatagram(key, 0x0102030405060708ull, 9,
                                         {reinterpret_cast<const std::uint8_t*>(voice.data()), voice.size()});
  const std::string sealed(datagram.begin(), datagram.end());

  const std::pair<const char*, std::string> seeds[] = {
      {"inviter", inviter}, {"invited", invited},
      {"probed", probed},   {"inviter-cut", inviter.substr(0, inviter.size() / 3)},
      {"datagram", sealed}, {"sequence", std::string("\x00\x01\x00\x03\x00\x02\x00\x02\x01\x00\x00\x05", 12)},
  };
  for (const auto& [name, bytes] : seeds) {
    if (!fuzzseeds::write(*folder / (std::string(name) + ".bin"),
                          {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
      return 1;
  }
  return 0;
}
