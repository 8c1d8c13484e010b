// Decodes arbitrary bytes as a SharePlay packet, as a peer's message reaches the coordinator, and
// as a session's activity. Whatever decodes must survive encoding unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "engine/core/VistrelSharePlayActivity.h"
#include "engine/core/VistrelSharePlayPacket.h"
#include "platform/foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto packet = VistrelSharePlayPacket::decodeJSON(std::span(data, size))) {
    const auto again = VistrelSharePlayPacket::decodeJSON(packet.value().encodedJSON());
    if (!again || !(again.value() == packet.value())) std::abort();
  }
  const auto json = platform::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json) return 0;
  if (const auto activity = VistrelSharePlayActivity::fromJSON(json.value())) {
    const auto text = platform::json::encodeCompact(activity.value().toJSON());
    if (!text) return 0;  // a title JSON cannot carry is not written
    const auto reparsed = platform::json::parse(*text);
    if (!reparsed) std::abort();
    const auto back = VistrelSharePlayActivity::fromJSON(reparsed.value());
    if (!back || !(back.value() == activity.value())) std::abort();
  }
  return 0;
}
