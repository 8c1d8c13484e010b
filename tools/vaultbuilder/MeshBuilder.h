#pragma once

// Flat-shaded low-poly meshes built from a few solids. Every face gets its own vertices and its
// face normal, so the facets read crisply at a distance, and carries a colour and a material.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/vault/VHMSFormat.h"
#include "platform/foundation/SimdMath.h"

namespace vaultbuilder {

struct Material {
  float3 color;
  float roughness = 0.6f;
  float metallic = 0.0f;
  bool emissive = false;
};

// Materials used across the set, chosen to read under a warm torch light.
namespace paint {
Material stone(float shade = 1.0f);
Material metal(float3 color, float roughness = 0.35f);
Material matte(float3 color, float roughness = 0.7f);
Material glow(float3 color);
}  // namespace paint

class MeshBuilder {
 public:
  MeshBuilder();
  // Solids are placed through the current transform (a stack; push() copies the top).
  void push();
  void pop();
  void translate(float3 offset);
  void rotateX(float radians);
  void rotateY(float radians);
  void rotateZ(float radians);
  void scale(float3 factors);

  void triangle(float3 a, float3 b, float3 c, const Material& material);
  void quad(float3 a, float3 b, float3 c, float3 d, const Material& material);

  // An axis-aligned box centred on `center` (in the current frame).
  void box(float3 center, float3 size, const Material& material);
  // A box whose top face is `topScale` times its bottom face, for tapered blocks.
  void taperedBox(float3 center, float3 size, float topScale, const Material& material);
  // A prism of `sides` around the y axis from y0 to y1, radius r0 at the bottom and r1 at the top
  // (r1 = 0 makes a cone), capped at both ends. `phase` turns the first corner.
  void prism(float3 base, float height, float r0, float r1, int sides, const Material& material,
             float phase = 0.0f);
  // A low-poly sphere (latitude bands x longitude segments).
  void sphere(float3 center, float3 radii, int bands, int segments, const Material& material);
  // An octahedron-like gem: a point up, a point down and a ring of `sides`.
  void gem(float3 center, float radius, float height, int sides, const Material& material);

  std::size_t triangleCount() const { return triangles_.size() / 3; }
  std::optional<std::vector<std::uint8_t>> encode() const;
  float3 minBounds() const;
  float3 maxBounds() const;

 private:
  float3 apply(float3 p) const;
  std::vector<float4x4> stack_;
  std::vector<VHMSVertex> vertices_;
  std::vector<std::uint32_t> triangles_;
};

// A named mesh of the set.
struct NamedMesh {
  std::string filename;  // with the ".vhmesh" extension
  MeshBuilder mesh;
};

// The thirteen meshes of the dungeon board, in the game's load order.
std::vector<NamedMesh> buildDungeonMeshes();
// The six hero-kit showcase meshes, in catalog order.
std::vector<NamedMesh> buildHeroKitMeshes();

}  // namespace vaultbuilder
