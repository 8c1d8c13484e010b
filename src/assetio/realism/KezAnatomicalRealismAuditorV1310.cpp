/*
 * Audits an event log in two passes. The first checks each event alone and adds its part to a
 * tally for its actor; the second walks the tallies and checks how many parts each actor lost.
 * Both append texts to one violation list, and the report passes only if that list stays empty.
 * The self-test feeds two fixed logs through the same audit to show that the head rules fire.
 */
#include "assetio/realism/KezAnatomicalRealismAuditorV1310.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>

#include "platform/foundation/NumberFormat.h"

namespace KezAnatomicalRealismAuditorV1310 {
namespace {

// The comparisons against these limits are strict, so a value equal to a limit passes: 0.2 and
// 25.0 are both accepted speeds.
constexpr float kMinSpeedMPS = 0.2f;
constexpr float kMaxSpeedMPS = 25.0f;
constexpr float kMinHeadDiameterM = 0.14f;
constexpr float kMaxHeadDiameterM = 0.42f;
// Lies above the smallest head diameter, so the two size ranges overlap. A 0.15 m part fits
// either, and the rule applied depends on the event's kind, not its size.
constexpr float kMaxShardDiameterM = 0.16f;
constexpr std::int64_t kMaxShardsPerActor = 8;
constexpr std::int64_t kMaxLimbsOfAKindPerActor = 2;

struct ActorParts {
  std::int64_t heads = 0;
  std::int64_t shards = 0;
  std::int64_t arms = 0;
  std::int64_t legs = 0;
};

// The shortest decimal text that reads back as the same float, "nan", "inf" or "-inf".
std::string shortestFloatText(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest text of a float takes about 15 characters at most, as in "-1.17549435e-38", so
  // the conversion cannot run out of room and its error code needs no check.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating NUL, so the end pointer must set the length.
  return std::string(buffer, result.ptr);
}

std::string actorSuffix(std::int64_t actorID) { return "_ACTOR_" + platform::formatDecimalInt(actorID); }

std::string decimal(std::int64_t value) { return platform::formatDecimalInt(value); }

// A substring match, so callers can leave out the variable tail of a violation, such as the actor
// ID.
bool contains(const std::vector<std::string>& violations, std::string_view needle) {
  return std::any_of(violations.begin(), violations.end(), [needle](const std::string& violation) {
    return violation.find(needle) != std::string::npos;
  });
}

std::string firstViolation(const KezAnatomicalAuditReportV1310& report) {
  return report.violations.empty() ? "none" : report.violations.front();
}

}  // namespace

KezAnatomicalAuditReportV1310 audit(const std::vector<KezAnatomicalEventRecordV1310>& events) {
  KezAnatomicalAuditReportV1310 report;
  // Ordered by ID, so that the actor rules report in ascending actor order.
  std::map<std::int64_t, ActorParts> actors;
  for (const KezAnatomicalEventRecordV1310& event : events) {
    const bool hasActor = event.actorID >= 1;
    // The first event of an actor inserts a zeroed tally, so an actor is counted even if its part
    // kind is unknown. Events with an ID of 0 or below get no tally: they skip the actor rules but
    // still meet the event checks.
    ActorParts* parts = hasActor ? &actors[event.actorID] : nullptr;
    // The finite test is needed because NaN < 0 is false and would let a NaN height through. A
    // height of exactly 0, on the floor, passes.
    if (!std::isfinite(event.originY) || event.originY < 0) {
      report.violations.push_back("SUBTERRANEAN_OR_NAN_ORIGIN_Y_" + shortestFloatText(event.originY) +
                                  actorSuffix(event.actorID));
    }
    if (!std::isfinite(event.speedMPS) || event.speedMPS < kMinSpeedMPS || event.speedMPS > kMaxSpeedMPS) {
      report.violations.push_back("UNPHYSICAL_BALLISTIC_SPEED_" + platform::formatFixed(event.speedMPS, 2) +
                                  actorSuffix(event.actorID));
    }
    // A NaN diameter fails neither comparison, so it passes both size rules.
    const float diameter = event.approximateDiameterM;
    if (event.partKind == "severedHead") {
      if (parts) ++parts->heads;
      // A 0.24 m head passes; one of 0.50 m adds "UNREALISTIC_HEAD_SCALE_0.50M". Unlike the other
      // event violations, this text carries no actor suffix.
      if (diameter < kMinHeadDiameterM || diameter > kMaxHeadDiameterM) {
        report.violations.push_back("UNREALISTIC_HEAD_SCALE_" + platform::formatFixed(diameter, 2) + "M");
      }
    } else if (event.partKind == "cranialShard") {
      if (parts) ++parts->shards;
      if (diameter > kMaxShardDiameterM) {
        report.violations.push_back("OVERSIZED_SHARD_LOOKS_LIKE_WHOLE_HEAD_" +
                                    platform::formatFixed(diameter, 2) + "M" + actorSuffix(event.actorID));
      }
    } else if (event.partKind == "severedArm") {
      if (parts) ++parts->arms;
    } else if (event.partKind == "severedLeg") {
      if (parts) ++parts->legs;
    }
  }

  for (const auto& [actorID, parts] : actors) {
    // Both maxima start at 0 and keep that value when no event names an actor.
    report.maxWholeHeadsForAnyActor = std::max(report.maxWholeHeadsForAnyActor, parts.heads);
    report.maxShardsForAnyActor = std::max(report.maxShardsForAnyActor, parts.shards);
    const std::string id = decimal(actorID);
    // One violation for each actor, however many heads: three heads give a single text containing
    // "HEADS_3".
    if (parts.heads > 1) {
      report.violations.push_back("ANATOMICAL_DUPLICATION_HEADS_" + decimal(parts.heads) + "_FOR_1_ACTOR_" +
                                  id);
    }
    // Independent of the rule above, so an actor with two heads and a shard gets both violations.
    if (parts.heads >= 1 && parts.shards >= 1) {
      report.violations.push_back("ANATOMICAL_MUTUAL_EXCLUSION_WHOLE_HEAD_AND_SHARDS_ACTOR_" + id);
    }
    // Eight shards pass; the ninth triggers the rule.
    if (parts.shards > kMaxShardsPerActor) {
      report.violations.push_back("EXCESSIVE_CRANIAL_SHARD_SPAM_" + decimal(parts.shards) + "_ACTOR_" + id);
    }
    // Losing both arms is possible, so only a third one is reported. Legs follow the same limit.
    if (parts.arms > kMaxLimbsOfAKindPerActor) {
      report.violations.push_back("ANATOMICAL_DUPLICATION_ARMS_" + decimal(parts.arms) + "_FOR_1_ACTOR_" +
                                  id);
    }
    if (parts.legs > kMaxLimbsOfAKindPerActor) {
      report.violations.push_back("ANATOMICAL_DUPLICATION_LEGS_" + decimal(parts.legs) + "_FOR_1_ACTOR_" +
                                  id);
    }
  }

  // Counts events without an actor too, while the next line counts only actors with an ID of 1 or
  // above.
  report.totalEventsAudited = static_cast<std::int64_t>(events.size());
  report.uniqueActorsAudited = static_cast<std::int64_t>(actors.size());
  // Must come after both passes, since either can add violations. An empty log has none and
  // passes.
  report.passed = report.violations.empty();
  return report;
}

HeadDuplicationTrapResult runHeadDuplicationTrapSelfTest() {
  // Heights, speeds and diameters are all within limits, so the head count is the only rule that
  // fires, with "ANATOMICAL_DUPLICATION_HEADS_3_FOR_1_ACTOR_42". Changing a value beyond its limit
  // would put another text first in the summary.
  const KezAnatomicalAuditReportV1310 multiHead = audit({
      {42, "severedHead", 1.62f, 5.4f, 0.24f},
      {42, "severedHead", 1.63f, 6.1f, 0.24f},
      {42, "severedHead", 1.61f, 4.8f, 0.24f},
  });
  // A single head does not trip the duplication rule, which leaves the head-and-shards rule as the
  // only violation.
  const KezAnatomicalAuditReportV1310 mutualExclusion = audit({
      {99, "severedHead", 1.60f, 5.0f, 0.24f},
      {99, "cranialShard", 1.61f, 6.2f, 0.11f},
  });
  HeadDuplicationTrapResult result;
  result.caughtMultiHeadBug =
      !multiHead.passed && contains(multiHead.violations, "ANATOMICAL_DUPLICATION_HEADS_3_FOR_1_ACTOR");
  result.caughtMutualExclusionBug =
      !mutualExclusion.passed && contains(mutualExclusion.violations, "ANATOMICAL_MUTUAL_EXCLUSION");
  result.summary = std::string("multiHeadTrap=") + (result.caughtMultiHeadBug ? "true" : "false") + " (" +
                   firstViolation(multiHead) +
                   ") | mutualExclTrap=" + (result.caughtMutualExclusionBug ? "true" : "false") + " (" +
                   firstViolation(mutualExclusion) + ")";
  return result;
}

}  // namespace KezAnatomicalRealismAuditorV1310
