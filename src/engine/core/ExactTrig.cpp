#include "engine/core/ExactTrig.h"

#include <cmath>
#include <limits>

namespace exact_trig {
namespace {

constexpr double kPi = 3.14159265358979311600e+00;
constexpr double kHalfPi = 1.57079632679489655800e+00;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// pi/2 split in two: the first part has few enough bits that k * kHalfPiHigh is exact for the
// quadrant counts that arise, so the reduced argument keeps its precision.
constexpr double kHalfPiHigh = 1.57079632673412561417e+00;
constexpr double kHalfPiLow = 6.07710050650619224932e-11;
constexpr double kPiOverSix = 5.23598775598298815658e-01;
constexpr double kTanPiOverTwelve = 2.67949192431122695760e-01;
constexpr double kSqrtThree = 1.73205080756887719318e+00;

// Taylor series on |r| <= pi/4, to well below a double's precision.
double sinReduced(double r) {
  const double r2 = r * r;
  double p = 1.0 / 355687428096000.0;  // 1/17!
  p = p * r2 - 1.0 / 1307674368000.0;  // 1/15!
  p = p * r2 + 1.0 / 6227020800.0;     // 1/13!
  p = p * r2 - 1.0 / 39916800.0;       // 1/11!
  p = p * r2 + 1.0 / 362880.0;         // 1/9!
  p = p * r2 - 1.0 / 5040.0;           // 1/7!
  p = p * r2 + 1.0 / 120.0;            // 1/5!
  p = p * r2 - 1.0 / 6.0;              // 1/3!
  return r + r * r2 * p;
}

double cosReduced(double r) {
  const double r2 = r * r;
  double p = 1.0 / 6402373705728000.0;  // 1/18!
  p = p * r2 - 1.0 / 20922789888000.0;  // 1/16!
  p = p * r2 + 1.0 / 87178291200.0;     // 1/14!
  p = p * r2 - 1.0 / 479001600.0;       // 1/12!
  p = p * r2 + 1.0 / 3628800.0;         // 1/10!
  p = p * r2 - 1.0 / 40320.0;           // 1/8!
  p = p * r2 + 1.0 / 720.0;             // 1/6!
  p = p * r2 - 1.0 / 24.0;              // 1/4!
  p = p * r2 + 0.5;                     // 1/2!
  return 1.0 - r2 * p;
}

// x = k * pi/2 + r with |r| <= pi/4 (about); the quadrant is k modulo 4.
double reduce(double x, int& quadrant) {
  const double k = std::floor(x * kTwoOverPi + 0.5);
  quadrant = static_cast<int>(std::fmod(k, 4.0));
  if (quadrant < 0) quadrant += 4;
  return (x - k * kHalfPiHigh) - k * kHalfPiLow;
}

// atan on [0, 1]: above tan(pi/12) the angle is moved down by pi/6, so the series sees
// |u| <= tan(pi/12).
double atanUnit(double t) {
  double offset = 0.0;
  if (t > kTanPiOverTwelve) {
    t = (t * kSqrtThree - 1.0) / (kSqrtThree + t);
    offset = kPiOverSix;
  }
  const double t2 = t * t;
  double p = 0.0;
  for (int n = 31; n >= 3; n -= 2) p = p * t2 + ((n / 2) % 2 == 0 ? 1.0 : -1.0) / n;
  return offset + (t + t * t2 * p);
}

// atan2 in double for the signs and magnitudes of the float arguments.
double atan2Double(double y, double x) {
  const double ay = std::fabs(y), ax = std::fabs(x);
  double angle;
  if (ax == 0.0 && ay == 0.0) {
    angle = 0.0;
  } else if (std::isinf(ax) && std::isinf(ay)) {
    angle = kHalfPi / 2.0;
  } else if (ay <= ax) {
    angle = atanUnit(ay / ax);
  } else {
    angle = kHalfPi - atanUnit(ax / ay);
  }
  if (std::signbit(x)) angle = kPi - angle;
  return std::signbit(y) ? -angle : angle;
}

}  // namespace

float sin(float x) {
  if (!std::isfinite(x)) return std::numeric_limits<float>::quiet_NaN();
  int quadrant = 0;
  const double r = reduce(x, quadrant);
  const double values[4] = {sinReduced(r), cosReduced(r), -sinReduced(r), -cosReduced(r)};
  return static_cast<float>(values[quadrant]);
}

float cos(float x) {
  if (!std::isfinite(x)) return std::numeric_limits<float>::quiet_NaN();
  int quadrant = 0;
  const double r = reduce(x, quadrant);
  const double values[4] = {cosReduced(r), -sinReduced(r), -cosReduced(r), sinReduced(r)};
  return static_cast<float>(values[quadrant]);
}

float atan2(float y, float x) {
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(atan2Double(y, x));
}

float acos(float x) {
  if (!(x >= -1.0f && x <= 1.0f)) return std::numeric_limits<float>::quiet_NaN();
  const double d = x;
  return static_cast<float>(atan2Double(std::sqrt((1.0 - d) * (1.0 + d)), d));
}

}  // namespace exact_trig
