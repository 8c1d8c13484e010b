/*
 * Turns the kernel's thermal zone files into one ThermalState and converts states to and from
 * text. readThermalState walks the zone folders, zoneState compares each temperature with that
 * zone's own trip points, and the most severe answer wins. Nothing is cached, so each call reads
 * the files again.
 */
#include "platform/foundation/Thermal.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

#include "platform/foundation/NumberFormat.h"

namespace platform {
namespace {

// Temperatures and trips are in thousandths of a degree Celsius, so this is 10 °C.
constexpr std::int64_t kFairMarginMilliC = 10'000;

std::optional<std::string> readLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::optional<std::int64_t> readMilliC(const std::filesystem::path& path) {
  auto line = readLine(path);
  if (!line) return std::nullopt;
  // Text that does not parse as an integer counts as no reading, like a missing file.
  return parseInt64(*line);
}

// Judges one thermal_zone folder; nullopt when it gives no usable reading.
std::optional<ThermalState> zoneState(const std::filesystem::path& zone) {
  auto temp = readMilliC(zone / "temp");
  if (!temp) return std::nullopt;

  std::optional<std::int64_t> lowestActive, lowestPassive, lowestHot;
  // Trip points are numbered from 0 without gaps; stop at the first missing one.
  for (int index = 0; index < 64; ++index) {
    const std::string prefix = "trip_point_" + std::to_string(index) + "_";
    auto type = readLine(zone / (prefix + "type"));
    if (!type) break;
    // An unusable temperature skips only this trip, whereas a missing type file ends the loop.
    auto trip = readMilliC(zone / (prefix + "temp"));
    // Disabled trips read as 0 or as a large negative number.
    if (!trip || *trip <= 0) continue;
    // Keeps the smallest trip of each kind, since the first threshold reached decides the state.
    auto lower = [&](std::optional<std::int64_t>& slot) { slot = slot ? std::min(*slot, *trip) : *trip; };
    if (*type == "active") {
      lower(lowestActive);
    } else if (*type == "passive") {
      lower(lowestPassive);
    } else if (*type == "hot" || *type == "critical") {
      lower(lowestHot);
    }
  }
  if (!lowestActive && !lowestPassive && !lowestHot) return std::nullopt;

  // Tested from most to least severe, so a temperature above several trips gets the highest state.
  if (lowestHot && *temp >= *lowestHot) return ThermalState::critical;
  if (lowestPassive && *temp >= *lowestPassive) return ThermalState::serious;
  if (lowestActive && *temp >= *lowestActive) return ThermalState::fair;
  // The maximum stands for "neither passive nor hot trip", in which case the margin test is
  // skipped.
  std::int64_t firstLimit = std::numeric_limits<std::int64_t>::max();
  if (lowestPassive) firstLimit = std::min(firstLimit, *lowestPassive);
  if (lowestHot) firstLimit = std::min(firstLimit, *lowestHot);
  // With the lowest passive trip at 85000, a temperature of 75000 is fair and 74999 is nominal,
  // unless an active trip has already been reached.
  if (firstLimit != std::numeric_limits<std::int64_t>::max() && *temp >= firstLimit - kFairMarginMilliC) {
    return ThermalState::fair;
  }
  return ThermalState::nominal;
}

}  // namespace

std::string_view thermalStateText(ThermalState state) {
  switch (state) {
    case ThermalState::nominal:
      return "nominal";
    case ThermalState::fair:
      return "fair";
    case ThermalState::serious:
      return "serious";
    case ThermalState::critical:
      return "critical";
  }
  // Reached only by a value outside the enumerators.
  return "nominal";
}

std::optional<ThermalState> thermalStateFromText(std::string_view text) {
  for (ThermalState state :
       {ThermalState::nominal, ThermalState::fair, ThermalState::serious, ThermalState::critical}) {
    // Compares against thermalStateText, so both directions share one set of names. A new state
    // must also be added to the list above.
    if (thermalStateText(state) == text) return state;
  }
  return std::nullopt;
}

ThermalState readThermalState(const std::filesystem::path& thermalRoot) {
  ThermalState worst = ThermalState::nominal;
  std::error_code error;
  // The error_code forms keep a missing or unreadable folder from throwing; a failure partway
  // through keeps the worst state found so far.
  std::filesystem::directory_iterator zones(thermalRoot, error);
  if (error) return worst;
  for (; zones != std::filesystem::directory_iterator(); zones.increment(error)) {
    if (error) break;
    const std::filesystem::path& zone = zones->path();
    // The same folder also holds cooling devices, which have no zone temperature.
    if (zone.filename().string().rfind("thermal_zone", 0) != 0) continue;
    // std::max relies on the enumerators being declared from mildest to most severe.
    if (auto state = zoneState(zone)) worst = std::max(worst, *state);
  }
  return worst;
}

ThermalState currentThermalState() { return readThermalState("/sys/class/thermal"); }

}  // namespace platform
