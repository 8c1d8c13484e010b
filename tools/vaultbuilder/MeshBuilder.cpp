/*
 * Turns simple solids into one growing list of flat-shaded triangles and hands that list to the
 * VHMS encoder. The solids compute corners in local coordinates and pass them on, directly or
 * through quad, to triangle, which alone applies the transform and stores vertices. The top of the
 * stack therefore counts at the moment a solid is drawn, and later transform calls leave earlier
 * geometry where it is. Corners must run counter-clockwise as seen from outside, because the
 * normal comes from their order. Encoding and bounds only read what has been stored so far.
 */
#include "MeshBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vaultbuilder {

namespace paint {
// The shade scales the three channels alike, so it changes brightness and keeps the hue.
Material stone(float shade) { return {{0.58f * shade, 0.55f * shade, 0.50f * shade}, 0.85f, 0.0f, false}; }
Material metal(float3 color, float roughness) { return {color, roughness, 0.85f, false}; }
Material matte(float3 color, float roughness) { return {color, roughness, 0.0f, false}; }
Material glow(float3 color) { return {color, 0.3f, 0.0f, true}; }
}  // namespace paint

namespace {
constexpr float kPi = 3.14159265f;

// The braces hold columns, which is why the offset sits in the last group and apply() puts the
// point on the right of the product. Positive angles turn y towards z, z towards x and x towards y
// for the X, Y and Z rotations.
float4x4 translation(float3 t) { return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {t.x, t.y, t.z, 1}}; }
float4x4 rotationX(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}};
}
float4x4 rotationY(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}};
}
float4x4 rotationZ(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
}
}  // namespace

MeshBuilder::MeshBuilder() { stack_.push_back(float4x4::identity()); }

void MeshBuilder::push() { stack_.push_back(stack_.back()); }
void MeshBuilder::pop() {
  // The last matrix is never removed, so stack_.back() is valid even after an unmatched pop().
  if (stack_.size() > 1) stack_.pop_back();
}
// New transforms multiply on the right, so the call made last acts on the points first. After
// translate and then rotateZ, a point is turned about the local origin and then moved.
void MeshBuilder::translate(float3 offset) { stack_.back() = stack_.back() * translation(offset); }
void MeshBuilder::rotateX(float radians) { stack_.back() = stack_.back() * rotationX(radians); }
void MeshBuilder::rotateY(float radians) { stack_.back() = stack_.back() * rotationY(radians); }
void MeshBuilder::rotateZ(float radians) { stack_.back() = stack_.back() * rotationZ(radians); }
void MeshBuilder::scale(float3 f) { stack_.back() = stack_.back() * float4x4::diagonal({f.x, f.y, f.z, 1}); }

float3 MeshBuilder::apply(float3 p) const { return (stack_.back() * float4{p, 1.0f}).xyz(); }

void MeshBuilder::triangle(float3 a, float3 b, float3 c, const Material& material) {
  const float3 pa = apply(a), pb = apply(b), pc = apply(c);
  // The normal is taken from the transformed corners, so it stays right under uneven scaling. A
  // scale with an odd number of negative factors mirrors the solid and turns its normals inward.
  const float3 n = cross(pb - pa, pc - pa);
  const float len = length(n);
  // The length is twice the triangle's area. Writing the test as a negation also drops NaN
  // results, and returning before anything is stored keeps the division below away from zero. The
  // solids rely on this when corners coincide.
  if (!(len > 1e-9f)) {
    return;  // degenerate faces add nothing to the silhouette
  }
  const float3 normal = n / len;
  const float packed = packVHMSMaterial(material.roughness, material.metallic, material.emissive);
  for (const float3& p : {pa, pb, pc}) {
    VHMSVertex v;
    v.position = p;
    v.normal = normal;
    // Planar texture coordinates keep the detail maps moving with the surface.
    v.uv = {p.x + p.z * 0.5f, p.y + p.z * 0.5f};
    v.color = material.color;
    v.packedMaterial = packed;
    // The index is read before the vertex is added, so it names the vertex about to be stored.
    // With no sharing, indices simply count up, three per triangle.
    triangles_.push_back(static_cast<std::uint32_t>(vertices_.size()));
    vertices_.push_back(v);
  }
}

void MeshBuilder::quad(float3 a, float3 b, float3 c, float3 d, const Material& material) {
  // The split runs along a-c and each half computes its own normal, so the four corners should lie
  // in one plane or a crease shows.
  triangle(a, b, c, material);
  triangle(a, c, d, material);
}

void MeshBuilder::taperedBox(float3 c, float3 s, float topScale, const Material& m) {
  const float hx = s.x / 2, hy = s.y / 2, hz = s.z / 2;
  // Only x and z are scaled; the height stays. A width of 0.44 with topScale 1.15 gives a top
  // about 0.51 wide. With topScale 0 the top corners coincide, the collapsed triangles are dropped
  // and a pyramid remains.
  const float tx = hx * topScale, tz = hz * topScale;
  const float3 b0{c.x - hx, c.y - hy, c.z - hz}, b1{c.x + hx, c.y - hy, c.z - hz},
      b2{c.x + hx, c.y - hy, c.z + hz}, b3{c.x - hx, c.y - hy, c.z + hz};
  const float3 t0{c.x - tx, c.y + hy, c.z - tz}, t1{c.x + tx, c.y + hy, c.z - tz},
      t2{c.x + tx, c.y + hy, c.z + tz}, t3{c.x - tx, c.y + hy, c.z + tz};
  quad(b0, b1, b2, b3, m);  // bottom, facing down
  quad(t3, t2, t1, t0, m);  // top, facing up
  quad(b3, b2, t2, t3, m);  // +z
  quad(b1, b0, t0, t1, m);  // -z
  quad(b2, b1, t1, t2, m);  // +x
  quad(b0, b3, t3, t0, m);  // -x
}

void MeshBuilder::box(float3 center, float3 size, const Material& material) {
  taperedBox(center, size, 1.0f, material);
}

void MeshBuilder::prism(float3 base, float height, float r0, float r1, int sides, const Material& m,
                        float phase) {
  const float3 top{base.x, base.y + height, base.z};
  for (int i = 0; i < sides; ++i) {
    const float a0 = phase + 2.0f * kPi * static_cast<float>(i) / static_cast<float>(sides);
    const float a1 = phase + 2.0f * kPi * static_cast<float>(i + 1) / static_cast<float>(sides);
    const float3 d0{std::sin(a0), 0, std::cos(a0)}, d1{std::sin(a1), 0, std::cos(a1)};
    const float3 p0 = base + d0 * r0, p1 = base + d1 * r0;
    const float3 q0 = top + d0 * r1, q1 = top + d1 * r1;
    // A zero top radius needs one triangle per side and no top cap. A zero bottom radius still
    // goes through quad, where the collapsed half is dropped.
    if (r1 > 0.0f) {
      quad(p0, p1, q1, q0, m);
      triangle(top, q0, q1, m);
    } else {
      triangle(p0, p1, top, m);
    }
    if (r0 > 0.0f) {
      triangle(base, p1, p0, m);
    }
  }
}

void MeshBuilder::sphere(float3 c, float3 r, int bands, int segments, const Material& m) {
  auto point = [&](int band, int segment) {
    const float theta = kPi * static_cast<float>(band) / static_cast<float>(bands);
    const float phi = 2.0f * kPi * static_cast<float>(segment) / static_cast<float>(segments);
    return float3{c.x + r.x * std::sin(theta) * std::sin(phi), c.y + r.y * std::cos(theta),
                  c.z + r.z * std::sin(theta) * std::cos(phi)};
  };
  for (int b = 0; b < bands; ++b) {
    for (int s = 0; s < segments; ++s) {
      const float3 p00 = point(b, s), p01 = point(b, s + 1), p10 = point(b + 1, s), p11 = point(b + 1, s + 1);
      // At the poles one edge of each patch shrinks to a point, so a single triangle replaces the
      // quad. At least two bands are needed: with one, each triangle would have two corners on the
      // same pole and vanish. The total is 2 * segments * (bands - 1), so 3 bands of 6 give 24.
      if (b == 0) {
        triangle(p00, p10, p11, m);
      } else if (b == bands - 1) {
        triangle(p00, p10, p01, m);
      } else {
        quad(p00, p10, p11, p01, m);
      }
    }
  }
}

void MeshBuilder::gem(float3 c, float radius, float height, int sides, const Material& m) {
  // The height is the full tip-to-tip distance, with the ring halfway.
  const float3 up{c.x, c.y + height / 2, c.z}, down{c.x, c.y - height / 2, c.z};
  for (int i = 0; i < sides; ++i) {
    const float a0 = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(sides);
    const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / static_cast<float>(sides);
    const float3 p0{c.x + radius * std::sin(a0), c.y, c.z + radius * std::cos(a0)};
    const float3 p1{c.x + radius * std::sin(a1), c.y, c.z + radius * std::cos(a1)};
    triangle(p0, p1, up, m);
    triangle(p1, p0, down, m);
  }
}

std::optional<std::vector<std::uint8_t>> MeshBuilder::encode() const {
  return encodeVHMSVersion2(vertices_, triangles_);
}

float3 MeshBuilder::minBounds() const {
  // With no vertices these starting values come back unchanged, leaving the minimum above the
  // maximum.
  float3 low{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
             std::numeric_limits<float>::max()};
  for (const auto& v : vertices_) {
    low = {std::min(low.x, v.position.x), std::min(low.y, v.position.y), std::min(low.z, v.position.z)};
  }
  return low;
}

float3 MeshBuilder::maxBounds() const {
  // The negated maximum is needed because min() for a float is the smallest positive normal value,
  // which would be wrong for meshes lying below zero.
  float3 high{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
              -std::numeric_limits<float>::max()};
  for (const auto& v : vertices_) {
    high = {std::max(high.x, v.position.x), std::max(high.y, v.position.y), std::max(high.z, v.position.z)};
  }
  return high;
}

}  // namespace vaultbuilder
