#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simcore/SimCargoBody.h"
#include "simcore/SimCircuitCascadeKernel.h"
#include "simcore/SimJson.h"

// The frozen state of a portable simulation, with JSON whose bytes depend only on the snapshot.
struct SimWorldSnapshot {
  std::int64_t schemaVersion;
  std::string gameID;
  std::uint64_t tick;
  std::vector<SimCargoBody> cargo;
  std::vector<SimPlacedChip> chips;

  SimWorldSnapshot(std::int64_t schemaVersion, std::string gameID, std::uint64_t tick,
                   std::vector<SimCargoBody> cargo, std::vector<SimPlacedChip> chips);

  // Compact JSON with every object's keys in ascending byte order and numbers that read back
  // exactly. Throws SimJsonError(invalidValue) when a floating-point field is not finite.
  std::string encodeDeterministicJSON() const;

  // Every key is required, unknown keys are ignored and values are taken as they stand (no
  // constructor rule is applied). Throws SimJsonError for anything else.
  static SimWorldSnapshot decodeDeterministicJSON(std::string_view bytes);
  static SimWorldSnapshot decodeDeterministicJSON(std::span<const std::uint8_t> bytes);

  // Identifier as canonically equivalent text, the lists element by element in order.
  friend bool operator==(const SimWorldSnapshot& a, const SimWorldSnapshot& b);
};

template <>
struct SimJsonCoding<SimWorldSnapshot> {
  static SimJsonValue encode(const SimWorldSnapshot& snapshot);
  static SimWorldSnapshot decode(const SimJsonValue& value, const std::string& path);
};
