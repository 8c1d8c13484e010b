#pragma once

#include <span>
#include <string>
#include <string_view>

#include "telemetry/CompressedSessionSignal.h"
#include "telemetry/VornhollowTelemetryEvent.h"

namespace VornhollowSessionDistiller {

// 1 to 48 characters of lower-cased letters, numbers, "_" and "-"; "unknown" when nothing is left.
std::string sanitizeToken(std::string_view text);

// Among equally frequent hooks or frictions the one first in byte order is reported.
CompressedSessionSignal distill(std::string_view app, std::string_view version, std::string_view platform,
                                std::span<const VornhollowTelemetryEvent> events, double durationSeconds);

}  // namespace VornhollowSessionDistiller
