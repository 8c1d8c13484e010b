#pragma once

// A small scene graph in place of SceneKit's: nodes with transforms, shadow and category flags and
// children; geometries of the primitive kinds with their tessellation parameters, geometry sources
// and materials; and flattened clones that merge a subtree into one geometry. Not thread-safe: a
// graph is used on one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/SimdMath.h"

enum class SceneBlendMode { alpha, add, subtract, multiply, screen, replace, max };

struct SceneMaterial {
  // 1 is opaque, as SceneKit's default.
  double transparency = 1.0;
  SceneBlendMode blendMode = SceneBlendMode::alpha;
  bool isDoubleSided = false;
};

enum class SceneGeometrySourceSemantic { vertex, normal, color, texcoord };

struct SceneGeometrySource {
  SceneGeometrySourceSemantic semantic = SceneGeometrySourceSemantic::vertex;
  std::int64_t vectorCount = 0;
};

enum class SceneGeometryKind { box, sphere, cylinder, cone, pyramid, plane, mesh };

class SceneGeometry;

// One geometry of a merged mesh, placed in the merged geometry's space.
struct SceneGeometryPart {
  std::shared_ptr<const SceneGeometry> geometry;
  float4x4 transform = float4x4::identity();
};

class SceneGeometry {
 public:
  static std::shared_ptr<SceneGeometry> box(float width, float height, float length, float chamferRadius = 0,
                                            std::int64_t chamferSegmentCount = 5);
  static std::shared_ptr<SceneGeometry> sphere(float radius, std::int64_t segmentCount = 48);
  static std::shared_ptr<SceneGeometry> cylinder(float radius, float height,
                                                 std::int64_t radialSegmentCount = 48);
  static std::shared_ptr<SceneGeometry> cone(float topRadius, float bottomRadius, float height,
                                             std::int64_t radialSegmentCount = 48);
  static std::shared_ptr<SceneGeometry> pyramid(float width, float height, float length);
  static std::shared_ptr<SceneGeometry> plane(float width, float height);
  // A mesh given by its sources (possibly none), such as an imported model.
  static std::shared_ptr<SceneGeometry> mesh(std::vector<SceneGeometrySource> sources);

  SceneGeometryKind kind() const { return kind_; }
  float chamferRadius() const { return chamferRadius_; }
  std::int64_t chamferSegmentCount() const { return chamferSegmentCount_; }
  std::int64_t segmentCount() const { return segmentCount_; }
  std::int64_t radialSegmentCount() const { return radialSegmentCount_; }
  const float3& size() const { return size_; }

  const std::vector<SceneGeometrySource>& sources() const { return sources_; }
  // The first source of that semantic, or null.
  const SceneGeometrySource* firstSource(SceneGeometrySourceSemantic semantic) const;

  // Materials are shared by the nodes that show this geometry; a flattened clone copies them.
  std::vector<std::shared_ptr<SceneMaterial>> materials;

  // Vertices of the triangle list this geometry tessellates into: box 24, or 24 + 48 per chamfer
  // segment when its chamfer radius is above 0.0001; sphere (max(segments, 3) + 1)^2; cylinder and
  // cone (max(radial segments, 3) + 1) x 4; pyramid 16; plane 4; a mesh its first vertex source's
  // count, or nothing when it has none. Saturates at the 64-bit maximum.
  std::optional<std::int64_t> vertexCount() const;

  // For a merged geometry, what was merged into it; empty otherwise.
  const std::vector<SceneGeometryPart>& parts() const { return parts_; }

 private:
  friend class SceneNode;
  explicit SceneGeometry(SceneGeometryKind kind) : kind_(kind) {}

  SceneGeometryKind kind_;
  float3 size_{1, 1, 1};
  float chamferRadius_ = 0;
  std::int64_t chamferSegmentCount_ = 0;
  std::int64_t segmentCount_ = 0;
  std::int64_t radialSegmentCount_ = 0;
  std::vector<SceneGeometrySource> sources_;
  std::vector<SceneGeometryPart> parts_;
};

class SceneNode : public std::enable_shared_from_this<SceneNode> {
 public:
  static std::shared_ptr<SceneNode> make(std::shared_ptr<SceneGeometry> geometry = nullptr);

  std::string name;
  // Relative to the parent.
  float4x4 transform = float4x4::identity();
  std::shared_ptr<SceneGeometry> geometry;
  bool castsShadow = true;
  std::int64_t categoryBitMask = 1;

  const std::vector<std::shared_ptr<SceneNode>>& childNodes() const { return children_; }
  std::shared_ptr<SceneNode> parent() const { return parent_.lock(); }

  // Adds `child` last, taking it from its former parent. Adding a node to itself or to one of its
  // own descendants is refused (false), as it would make a cycle.
  bool addChildNode(const std::shared_ptr<SceneNode>& child);
  void removeFromParentNode();

  // A new parentless node with this node's transform, name and flags and one geometry that merges
  // the geometries of this node and its whole subtree, placed in this node's space. Its materials
  // are copies, one per merged material in subtree order, so changing them leaves the originals
  // alone. No geometry when the subtree has none.
  std::shared_ptr<SceneNode> flattenedClone() const;

 private:
  SceneNode() = default;
  std::vector<std::shared_ptr<SceneNode>> children_;
  std::weak_ptr<SceneNode> parent_;
};
