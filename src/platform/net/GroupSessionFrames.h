#pragma once

// The group-session service's wire format, apart from its sockets so it can be read, tested and
// fuzzed on its own: frames of one kind byte, a 32-bit big-endian payload length and the payload.
// The hello and session frames carry JSON objects; a message frame carries the sender's bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::net::frames {

// A joined link sends a keep-alive when it has nothing else to send for a while, so that silence
// means the other side is gone.
enum Kind : std::uint8_t {
  kHello = 1,
  kSession = 2,
  kRefused = 3,
  kJoin = 4,
  kMessage = 5,
  kLeave = 6,
  kKeepAlive = 7
};

inline constexpr std::size_t kHeaderBytes = 5;
// Handshake frames are small; anything larger before a peer is let in ends the connection.
inline constexpr std::uint64_t kMaxHandshakeBytes = 4096;

// Appends one frame. The payload must fit a 32-bit length (callers cap it far lower).
void append(std::string& out, std::uint8_t kind, std::string_view payload);

struct Frame {
  std::uint8_t kind = 0;
  std::string_view payload;  // points into the bytes given to read()
};

enum class ReadResult {
  frame,     // a whole frame was read; `consumed` bytes belong to it
  needMore,  // the bytes end inside a header or payload
  tooLong,   // the header announces more than `limitBytes`: the link must be ended
};

// Reads the frame at the start of `bytes`, refusing payloads longer than `limitBytes`.
ReadResult read(std::string_view bytes, std::uint64_t limitBytes, Frame& frame, std::size_t& consumed);

// What a joining peer presents.
struct Hello {
  std::string activityIdentifier;
  std::string joinCode;
};
std::string encodeHello(const Hello& hello);
// None unless the payload is a JSON object with both fields as strings.
std::optional<Hello> parseHello(std::string_view payload);

// The host's invitation: the activity's encoded fields.
std::string encodeSession(const nlohmann::json& activity);
// None unless the payload is a JSON object whose "activity" is an object.
std::optional<nlohmann::json> parseSession(std::string_view payload);

// Why the host refused a joiner. A refusal frame without a reason (an older host's) is `unknown`.
enum class Refusal {
  unknown,
  full,       // every seat is taken by a participant that is still there
  wrongCode,  // another activity or join code
  later,      // too many wrong codes lately, or a seat about to be freed: try again later
};
std::string encodeRefusal(Refusal reason);
Refusal parseRefusal(std::string_view payload);

}  // namespace platform::net::frames
