#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The machine's thermal pressure in four steps, mildest first.
enum class ThermalState { nominal, fair, serious, critical };

// "nominal", "fair", "serious", "critical".
std::string_view thermalStateText(ThermalState state);
// The exact (case-sensitive) text of a state, else nullopt.
std::optional<ThermalState> thermalStateFromText(std::string_view text);

// The thermal state read from the kernel's thermal zones under `thermalRoot` (normally
// /sys/class/thermal). Each zone is judged by its temperature against its own trip points:
//   critical  at or above a "hot" or "critical" trip (the kernel is about to shut down);
//   serious   at or above a "passive" trip (the kernel throttles the processor);
//   fair      at or above an "active" trip (fans run), or within 10 °C below the lowest passive,
//             hot or critical trip;
//   nominal   otherwise.
// The machine's state is that of its most pressed zone. Zones without a readable temperature or
// without trip points say nothing; a machine with no such zone (no sensor, a container, a virtual
// machine) reports nominal, so that it is never treated as overheating on no evidence.
ThermalState readThermalState(const std::filesystem::path& thermalRoot);
ThermalState currentThermalState();

}  // namespace platform
