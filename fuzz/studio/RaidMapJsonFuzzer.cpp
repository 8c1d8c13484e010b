// Feeds arbitrary text to the raid-map decoder as a vault file or a cloud payload would reach it,
// and checks that every map it accepts survives the vault's encoding unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/Json.h"
#include "studio/raidmaps/KezUGCRaidMapRecordV1175.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json = platform::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json) return 0;
  const auto map = KezUGCRaidMapRecordV1175::fromJson(json.value());
  if (!map) return 0;

  // Decoded numbers are finite and strings valid, so the encode cannot fail.
  const auto text = platform::json::encodePrettySorted(nlohmann::json(map.value().toJson()));
  if (!text) __builtin_trap();
  const auto reparsed = platform::json::parse(*text);
  if (!reparsed) __builtin_trap();
  const auto again = KezUGCRaidMapRecordV1175::fromJson(reparsed.value());
  if (!again || !(again.value() == map.value())) __builtin_trap();
  return 0;
}
