// Reads arbitrary bytes as a stream from a session peer, the way the service reads a socket: whole
// frames under the limit of the link's stage, each handshake payload parsed as the service does.
// Every frame read must lie inside the bytes and read back identically once written again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/GroupSessionFrames.h"

using namespace platform::net::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A peer that has not been let in is held to the handshake limit, a participant to the packet
  // limit; the stream is read under both.
  for (const std::uint64_t limit : {kMaxHandshakeBytes, std::uint64_t{64 * 1024}}) {
    std::size_t offset = 0;
    while (offset <= bytes.size()) {
      Frame frame;
      std::size_t consumed = 0;
      const ReadResult result = read(bytes.substr(offset), limit, frame, consumed);
      if (result != ReadResult::frame) break;
      if (consumed < kHeaderBytes || consumed > bytes.size() - offset || frame.payload.size() > limit)
        std::abort();
      std::string again;
      append(again, frame.kind, frame.payload);
      if (again != bytes.substr(offset, consumed)) std::abort();
      if (frame.kind == kHello) {
        if (const auto hello = parseHello(frame.payload)) {
          const auto back = parseHello(encodeHello(*hello));
          // Names that JSON cannot carry are written as an empty object and so do not come back.
          if (back &&
              (back->activityIdentifier != hello->activityIdentifier || back->joinCode != hello->joinCode))
            std::abort();
        }
      } else if (frame.kind == kSession) {
        if (const auto activity = parseSession(frame.payload)) {
          if (!activity->is_object()) std::abort();
        }
      } else if (frame.kind == kRefused) {
        // A reason that parses reads back the same once written again.
        const Refusal reason = parseRefusal(frame.payload);
        if (reason != Refusal::unknown && parseRefusal(encodeRefusal(reason)) != reason) std::abort();
      }
      offset += consumed;
    }
  }
  return 0;
}
