#pragma once

// The only message between SharePlay peers. Its wire form is a JSON object with exactly one key,
// the case name, whose value holds the associated values under their labels:
//   {"matchReset":{"seed":S,"modeIndex":M,"realmIndex":R}}
//   {"gameAction":{"turnNumber":T,"seatIndex":S,"actionID":A,"rngStateBefore":G}}
// All values are JSON integers; the two unsigned 64-bit values are written exactly.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/Result.h"

class VistrelSharePlayPacket {
 public:
  // Start this match on every peer.
  struct MatchReset {
    std::uint64_t seed = 0;
    std::int64_t modeIndex = 0;
    std::int64_t realmIndex = 0;
    friend bool operator==(const MatchReset&, const MatchReset&) = default;
  };
  // Replay one accepted action from the sender's generator state just before it. `turnNumber`
  // counts the sender's accepted actions and is informational.
  struct GameAction {
    std::int64_t turnNumber = 0;
    std::int64_t seatIndex = 0;
    std::int64_t actionID = 0;
    std::uint64_t rngStateBefore = 0;
    friend bool operator==(const GameAction&, const GameAction&) = default;
  };

  // Error domain and the one code this type adds to the JSON layer's own: the outer object does
  // not hold exactly one of the two case keys.
  static constexpr std::string_view kErrorDomain = "VistrelSharePlayPacket";
  static constexpr int kTypeMismatch = 1;
  static constexpr std::string_view kInvalidKeyCountDescription =
      "Invalid number of keys found, expected one.";

  VistrelSharePlayPacket(MatchReset value) : value_(value) {}
  VistrelSharePlayPacket(GameAction value) : value_(value) {}

  static VistrelSharePlayPacket matchReset(std::uint64_t seed, std::int64_t modeIndex,
                                           std::int64_t realmIndex) {
    return MatchReset{seed, modeIndex, realmIndex};
  }
  static VistrelSharePlayPacket gameAction(std::int64_t turnNumber, std::int64_t seatIndex,
                                           std::int64_t actionID, std::uint64_t rngStateBefore) {
    return GameAction{turnNumber, seatIndex, actionID, rngStateBefore};
  }

  // The case held, or null when the packet is the other case.
  const MatchReset* asMatchReset() const { return std::get_if<MatchReset>(&value_); }
  const GameAction* asGameAction() const { return std::get_if<GameAction>(&value_); }
  const std::variant<MatchReset, GameAction>& value() const { return value_; }

  // Same case and every associated value equal.
  friend bool operator==(const VistrelSharePlayPacket&, const VistrelSharePlayPacket&) = default;

  // Compact JSON in the wire form above (cannot fail: every value is an integer).
  std::string encodedJSON() const;

  // Strict decode: extra outer and inner keys are ignored; a missing field, a value that is not
  // an integer in range for its field (fractional, negative where unsigned, too large) or an
  // outer object without exactly one case key fails.
  static platform::Result<VistrelSharePlayPacket> decodeJSON(std::string_view json);
  static platform::Result<VistrelSharePlayPacket> decodeJSON(std::span<const std::uint8_t> json);

 private:
  std::variant<MatchReset, GameAction> value_;
};
