#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/net/GroupSessionFrames.h"

// Usage: seeds_group_session_frames FOLDER. Writes the streams a joining peer and a host send in a
// session, whole and cut short.
using namespace platform::net::frames;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  std::string joiner;
  append(joiner, kHello, encodeHello({"com.vornhollow.vistrel.tabletop", "gloamhold-table"}));
  append(joiner, kJoin, "");
  append(joiner, kMessage,
         R"({"gameAction":{"turnNumber":1,"seatIndex":0,"actionID":0,"rngStateBefore":251505234310929}})");
  append(joiner, kKeepAlive, "");
  append(joiner, kLeave, "");

  std::string host;
  append(host, kSession,
         encodeSession({{"gameTitle", "GLOAMHOLD"}, {"initialSeed", 251505234310929ULL}, {"modeIndex", 0}}));
  append(host, kMessage, R"({"matchReset":{"seed":18446744073709551615,"modeIndex":3,"realmIndex":2}})");
  append(host, kKeepAlive, "");
  append(host, kRefused, encodeRefusal(Refusal::full));

  const std::pair<const char*, std::string> streams[] = {
      {"joiner", joiner},
      {"host", host},
      {"joiner-cut", joiner.substr(0, joiner.size() / 2)},
      {"hello-only", joiner.substr(0, joiner.find('\x04'))},
  };
  for (const auto& [name, bytes] : streams) {
    std::ofstream file(folder / (std::string(name) + ".frames"), std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
  }
  return 0;
}
