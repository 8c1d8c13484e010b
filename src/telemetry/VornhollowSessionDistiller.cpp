/*
 * Boils a session's events down to seven short strings. distill tallies core actions and frictions
 * under their sanitised names, takes the most frequent of each, and derives the stage and a coarse
 * duration from the rest. It keeps no state between calls, so the same input gives the same
 * signal.
 */
#include "telemetry/VornhollowSessionDistiller.h"

#include <map>

#include "platform/foundation/Unicode.h"

namespace VornhollowSessionDistiller {
namespace {

constexpr std::size_t kMaxTokenCharacters = 48;
constexpr std::size_t kMaxVersionCharacters = 20;

// The map is walked in byte order and a later entry must be strictly more frequent to win:
// "attack" and "build" at 2 each give "attack".
std::string mostFrequent(const std::map<std::string, int>& counts) {
  const std::pair<const std::string, int>* best = nullptr;
  for (const auto& entry : counts) {
    if (!best || entry.second > best->second) best = &entry;
  }
  return best ? best->first : "none";
}

// Lower bounds are inclusive, so exactly 60 is "1-5m"; a negative duration counts as "0-15s".
const char* durationBucket(double d) {
  if (d < 15) return "0-15s";
  if (d >= 15 && d < 60) return "15-60s";
  if (d >= 60 && d < 300) return "1-5m";
  if (d >= 300 && d < 900) return "5-15m";
  return "15m+";  // NaN fails every comparison above and lands here too.
}

}  // namespace

std::string sanitizeToken(std::string_view text) {
  namespace uc = platform::unicode;
  const std::string lowered = uc::lowercased(uc::trimmingWhitespace(text));

  std::string mapped;
  for (const std::string_view character : uc::graphemeClusters(lowered)) {
    // The first code point decides for the whole cluster, so a letter keeps its combining marks.
    const char32_t first = uc::codePoints(character).front();
    const bool keeps = uc::isLetter(first) || uc::isNumber(first) || character == "_" || character == "-";
    mapped += keeps ? std::string(character) : std::string("_");
  }
  // Outer underscores are trimmed: " Boss Fight! " maps to "boss_fight_" and ends as "boss_fight".
  const std::size_t begin = mapped.find_first_not_of('_');
  if (begin == std::string::npos) return "unknown";
  const std::size_t end = mapped.find_last_not_of('_');
  return uc::graphemePrefix(std::string_view(mapped).substr(begin, end - begin + 1), kMaxTokenCharacters);
}

CompressedSessionSignal distill(std::string_view app, std::string_view version, std::string_view platform,
                                std::span<const VornhollowTelemetryEvent> events, double durationSeconds) {
  using Kind = VornhollowTelemetryEvent::Kind;
  std::map<std::string, int> coreActions;
  std::map<std::string, int> frictions;
  bool onboardingSeen = false;
  for (const VornhollowTelemetryEvent& event : events) {
    switch (event.kind) {
      case Kind::coreAction:
        // Sanitising before counting lets "Build" and "build " share one tally.
        ++coreActions[sanitizeToken(event.name)];
        break;
      case Kind::friction:
        ++frictions[sanitizeToken(event.name)];
        break;
      case Kind::onboardingComplete:
        onboardingSeen = true;
        break;
      case Kind::screen:
        break;
    }
  }

  CompressedSessionSignal signal;
  signal.app = sanitizeToken(app);
  // The version is shortened but not sanitised, which would turn "1.0" into "1_0".
  signal.ver = platform::unicode::graphemePrefix(version, kMaxVersionCharacters);
  signal.platform = sanitizeToken(platform);
  // A core action outranks onboarding, whichever came first.
  signal.stage = !coreActions.empty() ? "core_used" : onboardingSeen ? "onboarded" : "opened";
  signal.hook = mostFrequent(coreActions);
  signal.friction = mostFrequent(frictions);
  signal.durBucket = durationBucket(durationSeconds);
  return signal;
}

}  // namespace VornhollowSessionDistiller
