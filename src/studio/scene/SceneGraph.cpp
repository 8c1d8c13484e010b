/*
 * Builds scene geometries and node trees, and merges a subtree into one mesh geometry. The
 * factories only record a kind and its parameters; vertexCount() works out a number from them on
 * demand and produces no vertices. A parent owns its children while the link back up is weak, and
 * adding or removing a node updates both links together. flattenedClone gathers the subtree's
 * geometries with their transforms, sums their counts and keeps the gathered list as the parts of
 * the merged geometry.
 */
#include "studio/scene/SceneGraph.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which limit was passed.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? (b < 0 ? std::numeric_limits<std::int64_t>::min() : kMax) : sum;
}

// On overflow the signs decide the limit: unlike signs give the minimum, like signs the maximum.
std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) {
  std::int64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : kMax;
}

// Visits a node before its children, which fixes the order of parts and of the copied materials.
// Each child's transform is multiplied on the right, so it applies before those of its ancestors;
// the top node's own transform is left to the caller.
void collectParts(const SceneNode& node, const float4x4& toRoot, std::vector<SceneGeometryPart>& parts) {
  if (node.geometry) parts.push_back({node.geometry, toRoot});
  for (const auto& child : node.childNodes()) collectParts(*child, toRoot * child->transform, parts);
}

}  // namespace

std::shared_ptr<SceneGeometry> SceneGeometry::box(float width, float height, float length,
                                                  float chamferRadius, std::int64_t chamferSegmentCount) {
  // The constructor is private, which std::make_shared could not call, so the factories use new
  // directly.
  std::shared_ptr<SceneGeometry> geometry(new SceneGeometry(SceneGeometryKind::box));
  geometry->size_ = {width, height, length};
  geometry->chamferRadius_ = chamferRadius;
  geometry->chamferSegmentCount_ = chamferSegmentCount;
  return geometry;
}

std::shared_ptr<SceneGeometry> SceneGeometry::sphere(float radius, std::int64_t segmentCount) {
  std::shared_ptr<SceneGeometry> geometry(new SceneGeometry(SceneGeometryKind::sphere));
  // Round shapes keep radii in size_, not full widths as the box does.
  geometry->size_ = {radius, radius, radius};
  geometry->segmentCount_ = segmentCount;
  return geometry;
}

std::shared_ptr<SceneGeometry> SceneGeometry::cylinder(float radius, float height,
                                                       std::int64_t radialSegmentCount) {
  std::shared_ptr<SceneGeometry> geometry(new SceneGeometry(SceneGeometryKind::cylinder));
  geometry->size_ = {radius, height, radius};
  geometry->radialSegmentCount_ = radialSegmentCount;
  return geometry;
}

std::shared_ptr<SceneGeometry> SceneGeometry::cone(float topRadius, float bottomRadius, float height,
                                                   std::int64_t radialSegmentCount) {
  std::shared_ptr<SceneGeometry> geometry(new SceneGeometry(SceneGeometryKind::cone));
  // The wider radius comes first and the top radius last: top 0.2, bottom 0.5 and height 1 give
  // {0.5, 1, 0.2}.
  geometry->size_ = {std::max(topRadius, bottomRadius), height, topRadius};
  geometry->radialSegmentCount_ = radialSegmentCount;
  return geometry;
}

std::shared_ptr<SceneGeometry> SceneGeometry::pyramid(float width, float height, float length) {
  std::shared_ptr<SceneGeometry> geometry(new SceneGeometry(SceneGeometryKind::pyramid));
  geometry->size_ = {width, height, length};
  return geometry;
}

std::shared_ptr<SceneGeometry> SceneGeometry::plane(float width, float height) {
  std::shared_ptr<SceneGeometry> geometry(new SceneGeometry(SceneGeometryKind::plane));
  geometry->size_ = {width, height, 0};
  return geometry;
}

std::shared_ptr<SceneGeometry> SceneGeometry::mesh(std::vector<SceneGeometrySource> sources) {
  std::shared_ptr<SceneGeometry> geometry(new SceneGeometry(SceneGeometryKind::mesh));
  geometry->sources_ = std::move(sources);
  return geometry;
}

std::optional<std::int64_t> SceneGeometry::vertexCount() const {
  switch (kind_) {
    case SceneGeometryKind::box:
      // A chamfered box with the default 5 segments counts 24 + 48 x 5 = 264.
      return chamferRadius_ <= 0.0001f ? 24 : saturatingAdd(24, saturatingMultiply(48, chamferSegmentCount_));
    case SceneGeometryKind::sphere: {
      // 48 segments give 49 x 49 = 2401; a count of 2 is raised to 3 and gives 16.
      const std::int64_t side = saturatingAdd(std::max<std::int64_t>(segmentCount_, 3), 1);
      return saturatingMultiply(side, side);
    }
    case SceneGeometryKind::cylinder:
    case SceneGeometryKind::cone:
      return saturatingMultiply(saturatingAdd(std::max<std::int64_t>(radialSegmentCount_, 3), 1), 4);
    case SceneGeometryKind::pyramid:
      return 16;
    case SceneGeometryKind::plane:
      return 4;
    case SceneGeometryKind::mesh:
      break;
  }
  const SceneGeometrySource* vertices = firstSource(SceneGeometrySourceSemantic::vertex);
  if (vertices == nullptr) return std::nullopt;
  return vertices->vectorCount;
}

const SceneGeometrySource* SceneGeometry::firstSource(SceneGeometrySourceSemantic semantic) const {
  for (const auto& source : sources_) {
    if (source.semantic == semantic) return &source;
  }
  return nullptr;
}

std::shared_ptr<SceneNode> SceneNode::make(std::shared_ptr<SceneGeometry> geometry) {
  std::shared_ptr<SceneNode> node(new SceneNode());
  node->geometry = std::move(geometry);
  return node;
}

bool SceneNode::addChildNode(const std::shared_ptr<SceneNode>& child) {
  if (!child) return false;
  // The walk starts at this node itself, so adding a node to itself is caught by the same test as
  // adding an ancestor.
  for (const SceneNode* ancestor = this; ancestor != nullptr;) {
    if (ancestor == child.get()) return false;
    const auto up = ancestor->parent_.lock();
    ancestor = up.get();
  }
  // Detaching first keeps the node in a single child list; adding it again to its present parent
  // moves it to the end.
  child->removeFromParentNode();
  child->parent_ = weak_from_this();
  children_.push_back(child);
  return true;
}

void SceneNode::removeFromParentNode() {
  const auto parent = parent_.lock();
  if (!parent) return;
  auto& siblings = parent->children_;
  siblings.erase(
      std::remove_if(siblings.begin(), siblings.end(),
                     [this](const std::shared_ptr<SceneNode>& node) { return node.get() == this; }),
      siblings.end());
  parent_.reset();
}

std::shared_ptr<SceneNode> SceneNode::flattenedClone() const {
  auto clone = make();
  clone->name = name;
  clone->transform = transform;
  clone->castsShadow = castsShadow;
  clone->categoryBitMask = categoryBitMask;
  std::vector<SceneGeometryPart> parts;
  // Starts from identity because the clone already carries this node's transform; including it
  // here would apply it twice.
  collectParts(*this, float4x4::identity(), parts);
  if (parts.empty()) return clone;

  std::shared_ptr<SceneGeometry> merged(new SceneGeometry(SceneGeometryKind::mesh));
  std::int64_t vertices = 0;
  for (const auto& part : parts) {
    // A mesh without a vertex source has no count and adds 0, but it still becomes a part.
    vertices = saturatingAdd(vertices, part.geometry->vertexCount().value_or(0));
    for (const auto& material : part.geometry->materials) {
      // A null entry becomes a default material, so the copies keep the number and order of the
      // originals.
      merged->materials.push_back(std::make_shared<SceneMaterial>(material ? *material : SceneMaterial{}));
    }
  }
  merged->sources_ = {{SceneGeometrySourceSemantic::vertex, vertices},
                      {SceneGeometrySourceSemantic::normal, vertices}};
  // Moved only now, as the loop above still reads the list. The parts share the source geometries;
  // only materials are copied.
  merged->parts_ = std::move(parts);
  clone->geometry = std::move(merged);
  return clone;
}
