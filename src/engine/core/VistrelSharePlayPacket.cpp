/*
 * Translates packets to and from their one-key JSON wire form. Encoding picks the key from the
 * case the variant holds. Decoding parses the text, insists on one of the two known keys and hands
 * the object under it to the matching decoder, which reads its fields in a fixed order and stops
 * at the first failure.
 */
#include "engine/core/VistrelSharePlayPacket.h"

#include <array>

#include <nlohmann/json.hpp>

#include "platform/foundation/Json.h"

namespace {

using PacketResult = platform::Result<VistrelSharePlayPacket>;

// Encoder and decoder share these names; peers that disagree on them cannot read each other's
// packets.
constexpr std::string_view kMatchResetKey = "matchReset";
constexpr std::string_view kGameActionKey = "gameAction";

// Reads one required integer field into `out`; on failure keeps the error in `error`.
template <class T>
bool readField(platform::Result<T> (*reader)(const nlohmann::json&, std::string_view),
               const nlohmann::json& inner, std::string_view key, T& out,
               std::optional<platform::Error>& error) {
  // T is deduced from both the reader and `out`, so a reader of the wrong signedness for its field
  // does not compile.
  auto value = reader(inner, key);
  if (!value) {
    error = value.error();
    return false;
  }
  out = value.value();
  return true;
}

PacketResult decodeMatchReset(const nlohmann::json& inner) {
  namespace json = platform::json;
  VistrelSharePlayPacket::MatchReset packet;
  std::optional<platform::Error> error;
  // The chain stops at the first failing field, so `error` is set whenever this branch is skipped
  // and the dereference below is valid. A half-filled packet is dropped with it.
  if (readField(json::requireUInt64, inner, "seed", packet.seed, error) &&
      readField(json::requireInt64, inner, "modeIndex", packet.modeIndex, error) &&
      readField(json::requireInt64, inner, "realmIndex", packet.realmIndex, error)) {
    return PacketResult::success(packet);
  }
  return PacketResult::failure(*error);
}

PacketResult decodeGameAction(const nlohmann::json& inner) {
  namespace json = platform::json;
  VistrelSharePlayPacket::GameAction packet;
  std::optional<platform::Error> error;
  // Only the form of the integers is checked: a seatIndex of -1 decodes, while an rngStateBefore
  // of -1 fails because that field is unsigned.
  if (readField(json::requireInt64, inner, "turnNumber", packet.turnNumber, error) &&
      readField(json::requireInt64, inner, "seatIndex", packet.seatIndex, error) &&
      readField(json::requireInt64, inner, "actionID", packet.actionID, error) &&
      readField(json::requireUInt64, inner, "rngStateBefore", packet.rngStateBefore, error)) {
    return PacketResult::success(packet);
  }
  return PacketResult::failure(*error);
}

}  // namespace

std::string VistrelSharePlayPacket::encodedJSON() const {
  nlohmann::ordered_json inner = nlohmann::ordered_json::object();
  std::string_view key;
  if (const MatchReset* reset = asMatchReset()) {
    key = kMatchResetKey;
    inner["seed"] = reset->seed;
    inner["modeIndex"] = reset->modeIndex;
    inner["realmIndex"] = reset->realmIndex;
  } else {
    // With two cases in the variant, a packet that is not a reset holds an action, so std::get
    // does not throw.
    const GameAction& action = std::get<GameAction>(value_);
    key = kGameActionKey;
    inner["turnNumber"] = action.turnNumber;
    inner["seatIndex"] = action.seatIndex;
    inner["actionID"] = action.actionID;
    inner["rngStateBefore"] = action.rngStateBefore;
  }
  nlohmann::ordered_json outer = nlohmann::ordered_json::object();
  outer[std::string(key)] = std::move(inner);
  // Integers only: the checked encoder cannot refuse this value.
  return outer.dump();
}

platform::Result<VistrelSharePlayPacket> VistrelSharePlayPacket::decodeJSON(std::string_view json) {
  auto parsed = GLOAM_TRY(platform::json::parse(json));
  const nlohmann::json& outer = parsed;
  // Tested before the key lookups, so that an array or a number is reported as the wrong type and
  // not as a wrong key count.
  if (!outer.is_object()) {
    return PacketResult::failure(platform::makeError(
        std::string(platform::json::kDomain), static_cast<int>(platform::json::ErrorCode::notAnObject),
        "VistrelSharePlayPacket: expected an object, found " + std::string(outer.type_name())));
  }

  const bool hasReset = outer.contains(kMatchResetKey);
  const bool hasAction = outer.contains(kGameActionKey);
  // Equal flags mean neither key or both. An empty object fails here; one case key beside an
  // unknown key passes.
  if (hasReset == hasAction) {
    // The coding path of the outer object is empty, so the message is the description alone.
    return PacketResult::failure(platform::makeError(std::string(kErrorDomain), kTypeMismatch,
                                                     std::string(kInvalidKeyCountDescription)));
  }

  const std::string_view key = hasReset ? kMatchResetKey : kGameActionKey;
  // The value under the key must itself be an object, so {"matchReset":5} ends here with an error.
  auto inner = GLOAM_TRY(platform::json::requireObject(outer, key));
  return hasReset ? decodeMatchReset(inner) : decodeGameAction(inner);
}

platform::Result<VistrelSharePlayPacket> VistrelSharePlayPacket::decodeJSON(
    std::span<const std::uint8_t> json) {
  return decodeJSON(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}
