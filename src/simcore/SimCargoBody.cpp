/*
 * Moves a carried or falling body through time and turns hard floor contacts into cracks and lost
 * value. Each step sums gravity and a spring-damper pull from the hands, updates velocity and then
 * position, and stops there unless the body ended below the floor. On contact it is put back on
 * the floor, the impact is measured from its downward speed, and the rebound is damped. Integrity
 * carries over between steps, so damage accumulates.
 */
#include "simcore/SimCargoBody.h"

#include <cmath>
#include <limits>

#include "simcore/SimText.h"

namespace {

constexpr double kMinStepSec = 1.0 / 240.0;
constexpr double kMaxStepSec = 0.05;
// Stiffness and damping are per hand; step multiplies both by the number of hands.
constexpr double kHandStiffness = 1450;
constexpr double kHandDamping = 92;
constexpr double kCarriedDrag = 1.85;
constexpr double kFreeDrag = 0.16;
// The impact measure divides by standard gravity whatever the step's gravity is.
constexpr double kStandardGravity = 9.81;
constexpr double kImpactScale = 0.12;
constexpr double kCrackBaseLoss = 0.14;
constexpr double kCrackLossPerG = 0.11;
constexpr double kCrackMaxLoss = 0.68;
constexpr double kBounceHorizontal = 0.72;
constexpr double kBounceVertical = 0.22;

// Maximum and minimum that keep the first argument whenever the comparison fails, so a NaN
// in the second argument is dropped and a NaN in the first one propagates.
double larger(double a, double b) { return b >= a ? b : a; }
double smaller(double a, double b) { return b < a ? b : a; }

}  // namespace

SimCargoBody::SimCargoBody(std::string label, SimVec3 position, double massKg, double valueUSD,
                           double impactThresholdG)
    : label(std::move(label)),
      position(position),
      velocity(SimVec3::zero),
      massKg(massKg >= 1 ? massKg : 1),
      initialValueUSD(valueUSD),
      currentValueUSD(valueUSD),
      integrity(1),
      crackCount(0),
      impactThresholdG(impactThresholdG) {}

double SimCargoBody::step(double dt, double gravityMPS2, std::span<const SimVec3> carryHands, double floorY) {
  // A NaN dt stays NaN: it is neither at most the minimum nor replaced by the maximum.
  const double h = dt <= kMinStepSec ? kMinStepSec : smaller(dt, kMaxStepSec);

  SimVec3 force{0, -massKg * gravityMPS2, 0};
  double drag = kFreeDrag;
  if (!carryHands.empty()) {
    const double n = static_cast<double>(carryHands.size());
    SimVec3 sum = SimVec3::zero;
    for (const SimVec3& hand : carryHands) sum = sum + hand;
    const SimVec3 centroid = sum * (1 / n);
    // The pull is toward the hands' mean position: two hands give 2900 per metre of offset and 184
    // per unit of velocity.
    force = force + ((centroid - position) * (kHandStiffness * n) - velocity * (kHandDamping * n));
    drag = kCarriedDrag;
  }

  // With h at most 0.05 and drag at most 1.85 this stays at 0.9075 or above, so the 0 below is
  // reached only for a NaN step.
  const double damping = 1 - h * drag;
  const double k = damping >= 0 ? damping : 0;  // also 0 for NaN

  velocity = (velocity + force * (1 / massKg) * h) * k;
  // Uses the velocity just computed, not the old one; swapping the two updates would change every
  // trajectory.
  position = position + velocity * h;

  // A body exactly at floor height, or with a NaN height, counts as no contact.
  if (!(position.y < floorY)) return 0;

  position.y = floorY;
  // Treats the downward speed as lost within one step: 3 m/s at h = 0.05 is 60 m/s², which gives
  // about 0.73. The same speed measures higher with a shorter step, and a body moving upward
  // measures 0.
  const double g = (larger(0, -velocity.y) / h) / kStandardGravity * kImpactScale;
  if (impactThresholdG <= g) {
    // An impact right at the threshold costs 0.14, and the cap of 0.68 is reached about 4.9 above
    // it.
    const double loss = smaller((g - impactThresholdG) * kCrackLossPerG + kCrackBaseLoss, kCrackMaxLoss);
    // A first crack at the threshold leaves 0.86, so a body first worth 1000 drops to round(0.7396
    // * 1000) = 740. The value is derived from the initial one, not from the last.
    integrity = larger(0, integrity - loss);
    // The count stops at its maximum because signed overflow is undefined.
    if (crackCount < std::numeric_limits<std::int64_t>::max()) ++crackCount;
    // Value falls with the square of integrity.
    currentValueUSD = larger(0, std::round(integrity * (integrity * initialValueUSD)));
  }
  velocity.x = velocity.x * kBounceHorizontal;
  // The rebound follows every contact, cracked or not: -3 m/s comes back as 0.66 m/s upward.
  velocity.y = std::fabs(velocity.y) * kBounceVertical;
  velocity.z = velocity.z * kBounceHorizontal;
  return g;
}

bool operator==(const SimCargoBody& a, const SimCargoBody& b) {
  return simTextEqual(a.label, b.label) && a.position == b.position && a.velocity == b.velocity &&
         a.massKg == b.massKg && a.initialValueUSD == b.initialValueUSD &&
         a.currentValueUSD == b.currentValueUSD && a.integrity == b.integrity &&
         a.crackCount == b.crackCount && a.impactThresholdG == b.impactThresholdG;
}

SimJsonValue SimJsonCoding<SimCargoBody>::encode(const SimCargoBody& body) {
  return SimJsonObjectBuilder()
      .add("label", body.label)
      .add("position", body.position)
      .add("velocity", body.velocity)
      .add("massKg", body.massKg)
      .add("initialValueUSD", body.initialValueUSD)
      .add("currentValueUSD", body.currentValueUSD)
      .add("integrity", body.integrity)
      .add("crackCount", body.crackCount)
      .add("impactThresholdG", body.impactThresholdG)
      .build();
}

SimCargoBody SimJsonCoding<SimCargoBody>::decode(const SimJsonValue& value, const std::string& path) {
  const SimJsonObjectReader reader(value, path);
  // Decoded values stand as written: no constructor rule is applied.
  SimCargoBody body(reader.read<std::string>("label"), reader.read<SimVec3>("position"), 1, 0, 0);
  // The constructor filled the remaining fields with placeholders or its own defaults, so a field
  // not read here would silently lose its stored value.
  body.velocity = reader.read<SimVec3>("velocity");
  body.massKg = reader.read<double>("massKg");
  body.initialValueUSD = reader.read<double>("initialValueUSD");
  body.currentValueUSD = reader.read<double>("currentValueUSD");
  body.integrity = reader.read<double>("integrity");
  body.crackCount = reader.read<std::int64_t>("crackCount");
  body.impactThresholdG = reader.read<double>("impactThresholdG");
  return body;
}
