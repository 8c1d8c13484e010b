/*
 * Provides a double-precision vector value with componentwise arithmetic and declares how it is
 * coded as JSON.
 */
#pragma once

#include <cmath>

#include "simcore/SimJson.h"

// A double-precision vector, y pointing up.
struct SimVec3 {
  double x = 0;
  double y = 0;
  double z = 0;

  static const SimVec3 zero;

  // The squares are summed directly, so components beyond about 1e154 overflow to an infinite
  // length.
  double length() const { return std::sqrt(x * x + y * y + z * z); }

  // Componentwise, so a vector holding NaN equals nothing.
  friend bool operator==(const SimVec3&, const SimVec3&) = default;
};

// Defined outside the struct because SimVec3 is still incomplete within its own body.
inline constexpr SimVec3 SimVec3::zero{0, 0, 0};

constexpr SimVec3 operator+(const SimVec3& a, const SimVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr SimVec3 operator-(const SimVec3& a, const SimVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr SimVec3 operator*(const SimVec3& v, double s) { return {v.x * s, v.y * s, v.z * s}; }

template <>
struct SimJsonCoding<SimVec3> {
  static SimJsonValue encode(const SimVec3& v);
  static SimVec3 decode(const SimJsonValue& value, const std::string& path);
};
