/*
 * Builds, compares and serialises world snapshots. The public JSON functions delegate to the
 * generic helpers, which work through the SimJsonCoding specialisation at the end, so a new field
 * has to be added to its encode and decode as well as to the constructor and operator==.
 */
#include "simcore/SimWorldSnapshot.h"

#include "simcore/SimText.h"

SimWorldSnapshot::SimWorldSnapshot(std::int64_t schemaVersion, std::string gameID, std::uint64_t tick,
                                   std::vector<SimCargoBody> cargo, std::vector<SimPlacedChip> chips)
    : schemaVersion(schemaVersion),
      gameID(std::move(gameID)),
      tick(tick),
      cargo(std::move(cargo)),
      chips(std::move(chips)) {}

std::string SimWorldSnapshot::encodeDeterministicJSON() const { return encodeSimJson(*this); }

SimWorldSnapshot SimWorldSnapshot::decodeDeterministicJSON(std::string_view bytes) {
  return decodeSimJson<SimWorldSnapshot>(bytes);
}

SimWorldSnapshot SimWorldSnapshot::decodeDeterministicJSON(std::span<const std::uint8_t> bytes) {
  // Views the same bytes as characters without copying them, so both overloads share one decoding
  // path.
  return decodeDeterministicJSON(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Written by hand because a defaulted comparison would compare gameID byte by byte and tell
// precomposed from decomposed spellings.
bool operator==(const SimWorldSnapshot& a, const SimWorldSnapshot& b) {
  return a.schemaVersion == b.schemaVersion && simTextEqual(a.gameID, b.gameID) && a.tick == b.tick &&
         a.cargo == b.cargo && a.chips == b.chips;
}

SimJsonValue SimJsonCoding<SimWorldSnapshot>::encode(const SimWorldSnapshot& snapshot) {
  return SimJsonObjectBuilder()
      .add("schemaVersion", snapshot.schemaVersion)
      .add("gameID", snapshot.gameID)
      .add("tick", snapshot.tick)
      .add("cargo", snapshot.cargo)
      .add("chips", snapshot.chips)
      .build();
}

SimWorldSnapshot SimJsonCoding<SimWorldSnapshot>::decode(const SimJsonValue& value, const std::string& path) {
  const SimJsonObjectReader reader(value, path);
  // Constructor arguments in parentheses have no fixed evaluation order, so with several bad
  // fields the one reported first may vary.
  return SimWorldSnapshot(reader.read<std::int64_t>("schemaVersion"), reader.read<std::string>("gameID"),
                          reader.read<std::uint64_t>("tick"), reader.read<std::vector<SimCargoBody>>("cargo"),
                          reader.read<std::vector<SimPlacedChip>>("chips"));
}
