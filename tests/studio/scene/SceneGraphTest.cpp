/*
 * Checks scene nodes in two ways. One child is moved between two parents to show that a node has a
 * single parent and that the parent link and the child lists change together. A small tree is then
 * flattened and the clone compared with it: one geometry part per node that has geometry, and
 * materials that are separate objects with equal values.
 */
#include <gtest/gtest.h>

#include "studio/scene/SceneGraph.h"

namespace {

TEST(SceneGraph, AddingAChildTakesItFromItsFormerParentAndRefusesCycles) {
  auto a = SceneNode::make();
  auto b = SceneNode::make();
  auto child = SceneNode::make();
  EXPECT_TRUE(a->addChildNode(child));
  EXPECT_TRUE(b->addChildNode(child));
  EXPECT_TRUE(a->childNodes().empty());
  EXPECT_EQ(child->parent(), b);
  EXPECT_FALSE(child->addChildNode(b)) << "b is child's parent";
  EXPECT_FALSE(b->addChildNode(b));
  EXPECT_FALSE(b->addChildNode(nullptr));
  child->removeFromParentNode();
  EXPECT_TRUE(b->childNodes().empty());
  EXPECT_EQ(child->parent(), nullptr);
}

TEST(SceneGraph, AFlattenedCloneMergesTheSubtreeAndCopiesItsMaterials) {
  auto box = SceneGeometry::box(1, 1, 1);
  box->materials.push_back(std::make_shared<SceneMaterial>(SceneMaterial{0.5, SceneBlendMode::add, true}));
  auto root = SceneNode::make(box);
  root->name = "root";
  // The root is moved 9 along x. That offset belongs to the clone's node transform; if it were
  // also in the parts, it would be applied twice.
  root->transform = float4x4{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {9, 0, 0, 1}};
  auto child = SceneNode::make(SceneGeometry::sphere(1, 3));
  child->transform = float4x4{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 2, 0, 1}};
  root->addChildNode(child);
  root->addChildNode(SceneNode::make());

  const auto clone = root->flattenedClone();
  EXPECT_EQ(clone->name, "root");
  EXPECT_EQ(clone->transform, root->transform);
  EXPECT_TRUE(clone->childNodes().empty());
  ASSERT_NE(clone->geometry, nullptr);
  const auto& parts = clone->geometry->parts();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].transform, float4x4::identity()) << "in the clone's own space";
  EXPECT_EQ(parts[1].transform, child->transform);
  const auto* vertices = clone->geometry->firstSource(SceneGeometrySourceSemantic::vertex);
  ASSERT_NE(vertices, nullptr);
  // A box counts 24 vertices and a sphere of 3 segments (3 + 1) * (3 + 1) = 16, so the merged
  // source holds 40.
  EXPECT_EQ(vertices->vectorCount, 24 + 16);
  ASSERT_EQ(clone->geometry->materials.size(), 1u);
  EXPECT_NE(clone->geometry->materials[0], box->materials[0]);
  EXPECT_EQ(clone->geometry->materials[0]->transparency, 0.5);
  EXPECT_EQ(root->childNodes().size(), 2u) << "the original keeps its children";

  EXPECT_EQ(SceneNode::make()->flattenedClone()->geometry, nullptr);
}

}  // namespace
