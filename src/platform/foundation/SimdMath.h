#pragma once

// Small single-precision vector maths shared by every module: two-, three- and four-lane vectors, a
// column-major 4 x 4 matrix and a quaternion stored as (ix, iy, iz, r).
//
// Conventions: world space is right-handed with +Y up; a matrix multiplies column vectors
// (m * v); a quaternion q rotates v as q v q^-1. `normalize` divides by the length exactly as
// written, so a zero vector gives NaN lanes; callers that can meet a zero vector use
// `normalizeOr`. float3 is three packed floats (12 bytes, no padding lane): records that reach
// the GPU are built from float4 and float4x4 only.

#include <array>
#include <cmath>
#include <cstddef>

struct float2 {
  float x = 0.0f;
  float y = 0.0f;

  friend constexpr bool operator==(const float2&, const float2&) = default;
};

struct float3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  friend constexpr bool operator==(const float3&, const float3&) = default;
};

struct alignas(16) float4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;

  constexpr float4() = default;
  constexpr float4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr float4(float3 v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

  constexpr float3 xyz() const { return {x, y, z}; }
  constexpr float& operator[](std::size_t i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
  constexpr float operator[](std::size_t i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

  friend constexpr bool operator==(const float4&, const float4&) = default;
};

static_assert(sizeof(float2) == 8 && sizeof(float3) == 12 && sizeof(float4) == 16);

// --- float2 -------------------------------------------------------------------------------------

constexpr float2 operator+(float2 a, float2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr float2 operator-(float2 a, float2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr float2 operator*(float2 a, float s) { return {a.x * s, a.y * s}; }

// --- float3 -------------------------------------------------------------------------------------

constexpr float3 operator+(float3 a, float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr float3 operator-(float3 a, float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr float3 operator-(float3 a) { return {-a.x, -a.y, -a.z}; }
constexpr float3 operator*(float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr float3 operator*(float s, float3 a) { return {a.x * s, a.y * s, a.z * s}; }
constexpr float3 operator*(float3 a, float3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
constexpr float3 operator/(float3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
constexpr float3& operator+=(float3& a, float3 b) { return a = a + b; }
constexpr float3& operator-=(float3& a, float3 b) { return a = a - b; }
constexpr float3& operator*=(float3& a, float s) { return a = a * s; }

constexpr float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr float3 cross(float3 a, float3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(float3 a) { return std::sqrt(dot(a, a)); }
inline float distance(float3 a, float3 b) { return length(a - b); }
inline float3 normalize(float3 a) { return a / length(a); }

// `a` scaled to unit length, or `fallback` when `a` is too short (or not finite) to have a
// direction.
inline float3 normalizeOr(float3 a, float3 fallback, float minLength = 1e-6f) {
  const float len = length(a);
  if (!(len > minLength) || !std::isfinite(len)) return fallback;
  return a / len;
}

// --- float4 -------------------------------------------------------------------------------------

constexpr float4 operator+(float4 a, float4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
constexpr float4 operator-(float4 a, float4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
constexpr float4 operator*(float4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr float dot(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// --- float4x4 (column-major) --------------------------------------------------------------------

struct float4x4 {
  std::array<float4, 4> columns{};

  constexpr float4x4() = default;
  constexpr float4x4(float4 c0, float4 c1, float4 c2, float4 c3) : columns{c0, c1, c2, c3} {}

  static constexpr float4x4 identity() { return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}; }
  static constexpr float4x4 diagonal(float4 d) {
    return {{d.x, 0, 0, 0}, {0, d.y, 0, 0}, {0, 0, d.z, 0}, {0, 0, 0, d.w}};
  }

  constexpr float4& operator[](std::size_t column) { return columns[column]; }
  constexpr const float4& operator[](std::size_t column) const { return columns[column]; }

  // Element at (row, column).
  constexpr float at(std::size_t row, std::size_t column) const { return columns[column][row]; }

  friend constexpr bool operator==(const float4x4&, const float4x4&) = default;
};

static_assert(sizeof(float4x4) == 64);

constexpr float4 operator*(const float4x4& m, float4 v) {
  return m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w;
}
constexpr float4x4 operator*(const float4x4& a, const float4x4& b) {
  return {a * b[0], a * b[1], a * b[2], a * b[3]};
}
constexpr float4x4 transpose(const float4x4& m) {
  return {{m[0].x, m[1].x, m[2].x, m[3].x},
          {m[0].y, m[1].y, m[2].y, m[3].y},
          {m[0].z, m[1].z, m[2].z, m[3].z},
          {m[0].w, m[1].w, m[2].w, m[3].w}};
}

// General inverse by cofactors. A singular matrix gives non-finite lanes, as a division by a zero
// determinant does.
float4x4 inverse(const float4x4& m);

// --- quaternion (ix, iy, iz, r) -----------------------------------------------------------------

struct quatf {
  float ix = 0.0f;
  float iy = 0.0f;
  float iz = 0.0f;
  float r = 1.0f;

  static constexpr quatf identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

  constexpr float3 imag() const { return {ix, iy, iz}; }
  constexpr float real() const { return r; }

  friend constexpr bool operator==(const quatf&, const quatf&) = default;
};

static_assert(sizeof(quatf) == 16);

// The rotation by `angleRad` about `axis`; the axis is used as given and should be unit length.
inline quatf quatFromAngleAxis(float angleRad, float3 axis) {
  const float s = std::sin(angleRad * 0.5f);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(angleRad * 0.5f)};
}

// Hamilton product: the rotation `b` followed by `a`.
constexpr quatf operator*(quatf a, quatf b) {
  return {a.r * b.ix + a.ix * b.r + a.iy * b.iz - a.iz * b.iy,
          a.r * b.iy - a.ix * b.iz + a.iy * b.r + a.iz * b.ix,
          a.r * b.iz + a.ix * b.iy - a.iy * b.ix + a.iz * b.r,
          a.r * b.r - a.ix * b.ix - a.iy * b.iy - a.iz * b.iz};
}
constexpr quatf operator-(quatf q) { return {-q.ix, -q.iy, -q.iz, -q.r}; }
constexpr quatf operator*(quatf q, float s) { return {q.ix * s, q.iy * s, q.iz * s, q.r * s}; }
constexpr quatf operator+(quatf a, quatf b) { return {a.ix + b.ix, a.iy + b.iy, a.iz + b.iz, a.r + b.r}; }
constexpr quatf operator-(quatf a, quatf b) { return {a.ix - b.ix, a.iy - b.iy, a.iz - b.iz, a.r - b.r}; }

constexpr float dot(quatf a, quatf b) { return a.ix * b.ix + a.iy * b.iy + a.iz * b.iz + a.r * b.r; }
inline float length(quatf q) { return std::sqrt(dot(q, q)); }
constexpr quatf conjugate(quatf q) { return {-q.ix, -q.iy, -q.iz, q.r}; }

// `q` scaled to unit length; a zero-length (or non-finite) quaternion becomes the identity.
inline quatf normalizeOrIdentity(quatf q) {
  const float len = length(q);
  if (!(len > 0.0f) || !std::isfinite(len)) return quatf::identity();
  return q * (1.0f / len);
}

// Rotates `v` by q v q^-1. For a quaternion that is not unit length this is still the pure
// rotation, since the inverse divides by the squared length.
inline float3 act(quatf q, float3 v) {
  const quatf p = q * quatf{v.x, v.y, v.z, 0.0f} * conjugate(q);
  const float n = dot(q, q);
  return float3{p.ix, p.iy, p.iz} / n;
}

// Rotation matrix of the quaternion as given (not normalised): for a quaternion of length L the
// upper 3 x 3 block is L^2 times the rotation.
constexpr float4x4 rotationMatrix(quatf q) {
  const float x = q.ix, y = q.iy, z = q.iz, w = q.r;
  const float x2 = x * x, y2 = y * y, z2 = z * z, w2 = w * w;
  const float xy = x * y, xz = x * z, xw = x * w, yz = y * z, yw = y * w, zw = z * w;
  return {{x2 - y2 - z2 + w2, 2.0f * (xy + zw), 2.0f * (xz - yw), 0.0f},
          {2.0f * (xy - zw), y2 - x2 - z2 + w2, 2.0f * (yz + xw), 0.0f},
          {2.0f * (xz + yw), 2.0f * (yz - xw), z2 - x2 - y2 + w2, 0.0f},
          {0.0f, 0.0f, 0.0f, 1.0f}};
}

// --- clamps that do not let NaN through ---------------------------------------------------------

// `value` clamped to [lo, hi]; NaN gives `fallback` (std::clamp would pass NaN on).
constexpr float clampOr(float value, float lo, float hi, float fallback) {
  if (value != value) return fallback;
  return value < lo ? lo : (value > hi ? hi : value);
}

// max(value, lo) where NaN gives `lo`: the floor is the fallback of a lower bound.
constexpr float atLeast(float value, float lo) { return value >= lo ? value : lo; }

// min(value, hi) where NaN gives `fallback`.
constexpr float atMostOr(float value, float hi, float fallback) {
  if (value != value) return fallback;
  return value < hi ? value : hi;
}
