/*
 * Writes six JSON texts, each to its own NAME.json in the folder given as the only argument. Four
 * come from the packet encoder, one from the activity's toJSON, and one is a literal, so that it
 * can carry the key "note" beside gameAction. A wrong argument count ends with status 2, a failed
 * write with status 1.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "engine/core/VistrelSharePlayActivity.h"
#include "engine/core/VistrelSharePlayPacket.h"

// Usage: seeds_shareplay_packet FOLDER. Writes packets as the coordinator sends them (both cases,
// the extreme values) and an activity as the session service hands it over.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  // 0xE4BE20267711 is 251505234310929 in decimal, so the reset, action and activity seeds share
  // one number.
  const VistrelSharePlayActivity activity{"GLOAMHOLD", 0xE4BE20267711ULL, 0};
  const std::pair<const char*, std::string> seeds[] = {
      {"reset", VistrelSharePlayPacket::matchReset(0xE4BE20267711ULL, 0, 0).encodedJSON()},
      {"reset-max", VistrelSharePlayPacket::matchReset(18446744073709551615ULL, 3, -1).encodedJSON()},
      {"action", VistrelSharePlayPacket::gameAction(1, 0, 0, 251505234310929ULL).encodedJSON()},
      {"action-extremes",
       VistrelSharePlayPacket::gameAction(INT64_MAX, INT64_MIN, 4, 18446744073709551615ULL).encodedJSON()},
      {"action-extra-key",
       R"({"note":1,"gameAction":{"turnNumber":2,"seatIndex":1,"actionID":2,"rngStateBefore":7}})"},
      {"activity", activity.toJSON().dump()},
  };
  for (const auto& [name, text] : seeds) {
    std::ofstream file(folder / (std::string(name) + ".json"), std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed open has already put the stream in a failed state, so this one test covers both
    // opening and writing.
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
  }
  return 0;
}
