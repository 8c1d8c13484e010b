/*
 * Feeds hand-built body-part events to the anatomical auditor and compares its reports with exact
 * violation strings. One table sends single events through the origin, speed and size rules; a
 * second sends whole logs through the rules that count parts per actor. Both expect a report to
 * pass exactly when its violation list is empty, and both compare lists in order, so rule order
 * and number formatting are part of what is tested. The remaining tests cover the auditor's
 * built-in trap check and the JSON form of events and reports.
 */
#include "assetio/realism/KezAnatomicalRealismAuditorV1310.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Json.h"

namespace {

namespace auditor = KezAnatomicalRealismAuditorV1310;
using Event = KezAnatomicalEventRecordV1310;
using Texts = std::vector<std::string>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An event's fields with the kind as a plain literal: GCC 12 at -O3 misreads strings nested in a
// long table as uninitialized.
struct EventFields {
  std::int64_t actorID;
  // A plain literal here; it turns into the event's own string when the test builds the Event.
  const char* partKind;
  float originY;
  float speedMPS;
  float approximateDiameterM;
};

// An empty violations list also means that the report is expected to pass.
struct EventCase {
  const char* what;
  EventFields event;
  Texts violations;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EventCase. It makes a failing parameter print its description instead of raw bytes.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.what; }

class AnatomicalSingleEvent : public testing::TestWithParam<EventCase> {};

TEST_P(AnatomicalSingleEvent, AppliesOriginSpeedAndSizeRulesInThatOrder) {
  const EventCase& c = GetParam();
  const EventFields& e = c.event;
  // A log of one event cannot reach a per-actor limit, so the violations seen here come from the
  // event rules alone.
  const auto report =
      auditor::audit({Event{e.actorID, e.partKind, e.originY, e.speedMPS, e.approximateDiameterM}});
  // Vector equality checks the text, the number and the order of violations.
  EXPECT_EQ(report.violations, c.violations) << c.what;
  EXPECT_EQ(report.passed, c.violations.empty());
  EXPECT_EQ(report.totalEventsAudited, 1);
}

// Bounds are inclusive: speed 0.2 to 25, head diameter 0.14 to 0.42, shard diameter up to 0.16.
// The origin must be finite and not below zero; -0.0 passes because it compares equal to zero. NaN
// fails as origin or speed but passes as diameter. Origins print in shortest float form (-2,
// -0.1), speeds and sizes with two decimals, so 0.425f, stored slightly above 0.425, reads 0.43.
// NaN loses its sign in print while infinity keeps it. Head-scale messages carry no actor id.
INSTANTIATE_TEST_SUITE_P(
    Table, AnatomicalSingleEvent,
    testing::Values(
        EventCase{"plausible head", {7, "severedHead", 1.6f, 5.0f, 0.24f}, {}},
        EventCase{"head at the lower bounds", {7, "severedHead", 0.0f, 0.2f, 0.14f}, {}},
        EventCase{"head at the upper bounds", {7, "severedHead", 1.0f, 25.0f, 0.42f}, {}},
        EventCase{"shard at its bound", {7, "cranialShard", 1.0f, 5.0f, 0.16f}, {}},
        EventCase{"negative zero origin", {3, "severedLeg", -0.0f, 5.0f, 0.1f}, {}},
        EventCase{
            "too fast", {7, "severedArm", 1.0f, 25.01f, 0.1f}, {"UNPHYSICAL_BALLISTIC_SPEED_25.01_ACTOR_7"}},
        EventCase{
            "too slow", {7, "severedArm", 1.0f, 0.19f, 0.1f}, {"UNPHYSICAL_BALLISTIC_SPEED_0.19_ACTOR_7"}},
        EventCase{"below the floor",
                  {3, "severedLeg", -0.5f, 5.0f, 0.1f},
                  {"SUBTERRANEAN_OR_NAN_ORIGIN_Y_-0.5_ACTOR_3"}},
        EventCase{
            "NaN origin", {3, "severedLeg", kNaN, 5.0f, 0.1f}, {"SUBTERRANEAN_OR_NAN_ORIGIN_Y_nan_ACTOR_3"}},
        EventCase{"negative NaN origin",
                  {3, "severedLeg", -kNaN, 5.0f, 0.1f},
                  {"SUBTERRANEAN_OR_NAN_ORIGIN_Y_nan_ACTOR_3"}},
        EventCase{"infinite origin",
                  {3, "severedLeg", kInf, 5.0f, 0.1f},
                  {"SUBTERRANEAN_OR_NAN_ORIGIN_Y_inf_ACTOR_3"}},
        EventCase{"minus infinite origin",
                  {3, "x", -kInf, 5.0f, 0.1f},
                  {"SUBTERRANEAN_OR_NAN_ORIGIN_Y_-inf_ACTOR_3"}},
        EventCase{"origin in shortest float form",
                  {3, "x", -0.1f, 5.0f, 0.1f},
                  {"SUBTERRANEAN_OR_NAN_ORIGIN_Y_-0.1_ACTOR_3"}},
        EventCase{"tiny negative origin",
                  {3, "x", -1e-45f, 5.0f, 0.1f},
                  {"SUBTERRANEAN_OR_NAN_ORIGIN_Y_-1e-45_ACTOR_3"}},
        EventCase{"NaN speed", {3, "x", 1.0f, kNaN, 0.1f}, {"UNPHYSICAL_BALLISTIC_SPEED_nan_ACTOR_3"}},
        EventCase{"infinite speed", {3, "x", 1.0f, kInf, 0.1f}, {"UNPHYSICAL_BALLISTIC_SPEED_inf_ACTOR_3"}},
        EventCase{"small head", {5, "severedHead", 1.0f, 5.0f, 0.13f}, {"UNREALISTIC_HEAD_SCALE_0.13M"}},
        EventCase{"big head", {5, "severedHead", 1.0f, 5.0f, 0.425f}, {"UNREALISTIC_HEAD_SCALE_0.43M"}},
        EventCase{"NaN diameter passes", {5, "severedHead", 1.0f, 5.0f, kNaN}, {}},
        EventCase{"NaN shard diameter passes", {5, "cranialShard", 1.0f, 5.0f, kNaN}, {}},
        EventCase{"oversized shard",
                  {5, "cranialShard", 1.0f, 5.0f, 0.2f},
                  {"OVERSIZED_SHARD_LOOKS_LIKE_WHOLE_HEAD_0.20M_ACTOR_5"}},
        EventCase{"kinds are case-sensitive", {5, "SeveredHead", 1.0f, 5.0f, 0.9f}, {}},
        EventCase{"other kinds meet only the general rules",
                  {5, "severedTail", -2.0f, 30.0f, 3.0f},
                  {"SUBTERRANEAN_OR_NAN_ORIGIN_Y_-2_ACTOR_5", "UNPHYSICAL_BALLISTIC_SPEED_30.00_ACTOR_5"}},
        EventCase{"three violations of one event, no actor",
                  {0, "severedHead", -1.25f, 30.0f, 0.5f},
                  {"SUBTERRANEAN_OR_NAN_ORIGIN_Y_-1.25_ACTOR_0", "UNPHYSICAL_BALLISTIC_SPEED_30.00_ACTOR_0",
                   "UNREALISTIC_HEAD_SCALE_0.50M"}},
        EventCase{"negative actor id is printed as is",
                  {-4, "cranialShard", 1.0f, kNaN, 0.2f},
                  {"UNPHYSICAL_BALLISTIC_SPEED_nan_ACTOR_-4",
                   "OVERSIZED_SHARD_LOOKS_LIKE_WHOLE_HEAD_0.20M_ACTOR_-4"}}));

// Parentheses select the count-and-value constructor: count copies of one event.
std::vector<Event> repeated(const Event& event, int count) { return std::vector<Event>(count, event); }

// The first log is taken by value and extended, so the caller's vector is untouched and calls can
// be nested.
std::vector<Event> concat(std::vector<Event> a, const std::vector<Event>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// These four are plausible on their own. A log built from them breaks a rule only through how many
// parts one actor has, so keep their values inside the single-event bounds.
const Event kHead{1, "severedHead", 1.6f, 5.0f, 0.24f};
const Event kShard{1, "cranialShard", 1.6f, 5.0f, 0.1f};
const Event kArm{1, "severedArm", 1.2f, 4.0f, 0.1f};
const Event kLeg{1, "severedLeg", 0.8f, 4.0f, 0.15f};

// Works on a copy, leaving the shared constants at actor 1.
Event ofActor(Event event, std::int64_t actorID) {
  event.actorID = actorID;
  return event;
}

struct LogCase {
  const char* what;
  std::vector<Event> events;
  Texts violations;
  // Actor 0 stands for no actor: two heads with id 0 give a count of 0 here and no duplication
  // violation.
  std::int64_t uniqueActors;
  // The highest count for one actor, not a total: three heads of actor 2 and two of actor 5 give
  // 3.
  std::int64_t maxHeads;
  std::int64_t maxShards;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.what; }

class AnatomicalLogs : public testing::TestWithParam<LogCase> {};

TEST_P(AnatomicalLogs, AppliesThePerActorRules) {
  const LogCase& c = GetParam();
  const auto report = auditor::audit(c.events);
  EXPECT_EQ(report.violations, c.violations) << c.what;
  EXPECT_EQ(report.passed, c.violations.empty());
  // The total does include events without an actor, unlike the per-actor figures below.
  EXPECT_EQ(report.totalEventsAudited, static_cast<std::int64_t>(c.events.size()));
  EXPECT_EQ(report.uniqueActorsAudited, c.uniqueActors);
  EXPECT_EQ(report.maxWholeHeadsForAnyActor, c.maxHeads);
  EXPECT_EQ(report.maxShardsForAnyActor, c.maxShards);
}

// One actor may have one head, eight shards, two arms and two legs, and a whole head excludes
// shards. Violations of single events come first, then those of each actor in the order heads,
// exclusion, shards, arms, legs. Actors follow by numeric id, so 9 precedes 10, which text sorting
// would reverse. A head already reported for its origin still counts: two good heads and one at -1
// give HEADS_3.
INSTANTIATE_TEST_SUITE_P(
    Table, AnatomicalLogs,
    testing::Values(
        LogCase{"empty log", {}, {}, 0, 0, 0},
        LogCase{"two heads without an actor", repeated(ofActor(kHead, 0), 2), {}, 0, 0, 0},
        LogCase{"one head, one arm, one leg", {kHead, kArm, kLeg}, {}, 1, 1, 0},
        LogCase{"eight shards", repeated(kShard, 8), {}, 1, 0, 8},
        LogCase{"head and nine shards",
                concat({kHead}, repeated(kShard, 9)),
                {"ANATOMICAL_MUTUAL_EXCLUSION_WHOLE_HEAD_AND_SHARDS_ACTOR_1",
                 "EXCESSIVE_CRANIAL_SHARD_SPAM_9_ACTOR_1"},
                1,
                1,
                9},
        LogCase{"two arms and two legs", {kArm, kArm, kLeg, kLeg}, {}, 1, 0, 0},
        LogCase{"three arms", repeated(kArm, 3), {"ANATOMICAL_DUPLICATION_ARMS_3_FOR_1_ACTOR_1"}, 1, 0, 0},
        LogCase{"four legs", repeated(kLeg, 4), {"ANATOMICAL_DUPLICATION_LEGS_4_FOR_1_ACTOR_1"}, 1, 0, 0},
        LogCase{
            "actors in ascending order whatever the event order",
            {ofActor(kHead, 5), ofActor(kHead, 5), ofActor(kHead, 2), ofActor(kHead, 2), ofActor(kHead, 2)},
            {"ANATOMICAL_DUPLICATION_HEADS_3_FOR_1_ACTOR_2", "ANATOMICAL_DUPLICATION_HEADS_2_FOR_1_ACTOR_5"},
            2,
            3,
            0},
        LogCase{
            "ids sort as numbers",
            {ofActor(kArm, 10), ofActor(kArm, 10), ofActor(kArm, 10), ofActor(kArm, 9), ofActor(kArm, 9),
             ofActor(kArm, 9)},
            {"ANATOMICAL_DUPLICATION_ARMS_3_FOR_1_ACTOR_9", "ANATOMICAL_DUPLICATION_ARMS_3_FOR_1_ACTOR_10"},
            2,
            0,
            0},
        LogCase{"event violations come before actor violations",
                {kHead, ofActor(kHead, 1), Event{1, "severedHead", -1.0f, 5.0f, 0.24f}},
                {"SUBTERRANEAN_OR_NAN_ORIGIN_Y_-1_ACTOR_1", "ANATOMICAL_DUPLICATION_HEADS_3_FOR_1_ACTOR_1"},
                1,
                3,
                0},
        LogCase{"all rules of one actor in their order",
                concat(concat(repeated(kHead, 2), repeated(kShard, 9)),
                       concat(repeated(kArm, 3), repeated(kLeg, 3))),
                {"ANATOMICAL_DUPLICATION_HEADS_2_FOR_1_ACTOR_1",
                 "ANATOMICAL_MUTUAL_EXCLUSION_WHOLE_HEAD_AND_SHARDS_ACTOR_1",
                 "EXCESSIVE_CRANIAL_SHARD_SPAM_9_ACTOR_1", "ANATOMICAL_DUPLICATION_ARMS_3_FOR_1_ACTOR_1",
                 "ANATOMICAL_DUPLICATION_LEGS_3_FOR_1_ACTOR_1"},
                1,
                2,
                9}));

TEST(AnatomicalAuditor, TrapSelfTestCatchesBothDuplicationBugs) {
  const auto result = auditor::runHeadDuplicationTrapSelfTest();
  EXPECT_TRUE(result.caughtMultiHeadBug);
  EXPECT_TRUE(result.caughtMutualExclusionBug);
  // The summary quotes the violation each trap produced, so this also pins the ids and counts in
  // the synthetic logs: three heads for actor 42, and a head with shards for actor 99.
  EXPECT_EQ(result.summary,
            "multiHeadTrap=true (ANATOMICAL_DUPLICATION_HEADS_3_FOR_1_ACTOR_42) | mutualExclTrap=true "
            "(ANATOMICAL_MUTUAL_EXCLUSION_WHOLE_HEAD_AND_SHARDS_ACTOR_99)");
}

TEST(AnatomicalRecords, EncodeInFieldOrderAndDecodeBack) {
  const Event event{42, "cranialShard", 1.61f, 6.2f, 0.11f};
  // The compact form keeps the order of the fields instead of sorting keys. Floats appear as 1.61
  // and 6.2, without the extra digits they would show if widened to double.
  const auto text = platform::json::encodeCompact(toJson(event));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(
      *text,
      R"({"actorID":42,"partKind":"cranialShard","originY":1.61,"speedMPS":6.2,"approximateDiameterM":0.11})");
  const auto decoded = decodeAnatomicalEventRecord(platform::json::parse(*text).value());
  ASSERT_TRUE(decoded.ok());
  // The short decimal form must read back as the very same float, since the comparison is exact.
  EXPECT_EQ(decoded.value(), event);
  // JSON has no NaN: such an event cannot be encoded rather than turning into null.
  EXPECT_FALSE(platform::json::encodeCompact(toJson(Event{1, "x", kNaN, 1.0f, 1.0f})).has_value());

  // One head and nine shards break two rules, which puts a list of several violations through the
  // encoder: ten events, one actor.
  const auto report = auditor::audit(concat({kHead}, repeated(kShard, 9)));
  const auto reportText = platform::json::encodeCompact(toJson(report));
  ASSERT_TRUE(reportText.has_value());
  EXPECT_EQ(
      *reportText,
      R"({"totalEventsAudited":10,"uniqueActorsAudited":1,"maxWholeHeadsForAnyActor":1,"maxShardsForAnyActor":9,)"
      R"("violations":["ANATOMICAL_MUTUAL_EXCLUSION_WHOLE_HEAD_AND_SHARDS_ACTOR_1",)"
      R"("EXCESSIVE_CRANIAL_SHARD_SPAM_9_ACTOR_1"],"passed":false})");
  const auto decodedReport = decodeAnatomicalAuditReport(platform::json::parse(*reportText).value());
  ASSERT_TRUE(decodedReport.ok());
  EXPECT_EQ(decodedReport.value(), report);

  // A record whose actorID is 1.5 is refused instead of being decoded with the id cut to 1.
  EXPECT_FALSE(decodeAnatomicalEventRecord(platform::json::parse(R"({"actorID":1.5,"partKind":"x","originY":0,
      "speedMPS":1,"approximateDiameterM":0.1})")
                                               .value())
                   .ok());
  // A report with just one of its keys is refused; absent fields are not filled with defaults.
  EXPECT_FALSE(
      decodeAnatomicalAuditReport(platform::json::parse(R"({"totalEventsAudited":1})").value()).ok());
}

}  // namespace
