// The six hero-kit showcase meshes. Each stands on y = 0 and rises well above 0.2, as the kit
// loader's grounding check expects, at about the size of the showcase's placements.

#include <cmath>

#include "MeshBuilder.h"

namespace vaultbuilder {

namespace {

constexpr float kPi = 3.14159265f;

NamedMesh grandPiano() {
  NamedMesh out{"Hero_GrandPiano_V1040.vhmesh", {}};
  auto& m = out.mesh;
  const Material lacquer = paint::matte({0.04f, 0.04f, 0.05f}, 0.15f);
  const Material ivory = paint::matte({0.95f, 0.93f, 0.88f}, 0.3f);
  const Material brass = paint::metal({0.95f, 0.7f, 0.3f});
  for (auto [x, z] : {std::pair{-0.6f, 0.45f}, std::pair{0.6f, 0.45f}, std::pair{0.0f, -0.8f}}) {
    m.prism({x, 0, z}, 0.7f, 0.05f, 0.07f, 6, lacquer);
    m.prism({x, 0, z}, 0.05f, 0.08f, 0.08f, 6, brass);
  }
  // The curved case as a fan of boxes narrowing towards the tail.
  for (int i = 0; i < 5; ++i) {
    // The boxes are 0.3 apart but 0.32 deep, so neighbours overlap by 0.02 and leave no slit.
    const float z = 0.4f - 0.3f * static_cast<float>(i);
    // The width drops with the square of i: 1.5, 1.43, 1.22, 0.87, 0.38. The centre also moves
    // 0.05 a step towards +x, so most of the curve is on the -x side, whose edge runs from -0.75
    // to 0.01.
    const float w = 1.5f - 0.14f * static_cast<float>(i * i) * 0.5f;
    m.box({0.1f * static_cast<float>(i) * 0.5f, 0.86f, z}, {w, 0.3f, 0.32f}, lacquer);
  }
  m.box({0, 0.82f, 0.66f}, {1.5f, 0.14f, 0.22f}, lacquer);
  m.box({0, 0.9f, 0.7f}, {1.36f, 0.04f, 0.16f}, ivory);
  for (int k = 0; k < 10; ++k) {
    m.box({-0.6f + 0.13f * static_cast<float>(k), 0.93f, 0.66f}, {0.05f, 0.03f, 0.08f}, lacquer);
  }
  m.push();  // the lid propped open
  // Moving the origin to the hinge edge before turning keeps that edge in place, since the lid box
  // runs from x = 0 to 1.5 in this frame. At 0.55 radians the far edge ends near x = 0.53, y =
  // 1.80.
  m.translate({-0.75f, 1.02f, -0.2f});
  m.rotateZ(0.55f);
  m.box({0.75f, 0.02f, 0}, {1.5f, 0.03f, 1.3f}, lacquer);
  m.pop();
  // Drawn after pop(), so the prop does not follow the lid: a new lid angle needs a new height
  // here.
  m.prism({0.3f, 1.02f, -0.2f}, 0.62f, 0.015f, 0.015f, 4, brass);
  m.box({0, 0.25f, 1.2f}, {0.8f, 0.08f, 0.32f}, lacquer);  // bench
  for (float x : {-0.34f, 0.34f}) m.box({x, 0.11f, 1.2f}, {0.06f, 0.22f, 0.26f}, lacquer);
  return out;
}

NamedMesh crystalChandelier() {
  NamedMesh out{"Hero_CrystalChandelier_V1040.vhmesh", {}};
  auto& m = out.mesh;
  const Material gold = paint::metal({1.0f, 0.8f, 0.35f}, 0.2f);
  const Material crystal = paint::glow({0.75f, 0.9f, 1.0f});
  m.prism({0, 0, 0}, 0.08f, 0.5f, 0.45f, 12, gold);
  m.prism({0, 0.08f, 0}, 1.1f, 0.05f, 0.04f, 8, gold);
  for (int tier = 0; tier < 3; ++tier) {
    const float y = 1.2f + 0.3f * static_cast<float>(tier);
    const float r = 0.7f - 0.2f * static_cast<float>(tier);
    m.prism({0, y, 0}, 0.05f, r, r, 16, gold);
    // Radius and count shrink together (0.7, 0.5, 0.3 with 12, 9, 6), which keeps the drops about
    // 0.31 to 0.37 apart on each ring. A fifth tier would get radius -0.1 and no drops.
    const int drops = 12 - 3 * tier;
    for (int i = 0; i < drops; ++i) {
      const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(drops);
      // Gems are centred on their point, so this one reaches up to y, the underside of the ring.
      // The candle stands on the ring's top at y + 0.05 and ends at y + 0.17, exactly where the
      // lower tip of the flame gem begins.
      m.gem({r * std::sin(a), y - 0.1f, r * std::cos(a)}, 0.05f, 0.2f, 4, crystal);
      m.prism({r * std::sin(a), y + 0.05f, r * std::cos(a)}, 0.12f, 0.025f, 0.025f, 6,
              paint::matte({0.98f, 0.96f, 0.9f}));
      m.gem({r * std::sin(a), y + 0.2f, r * std::cos(a)}, 0.02f, 0.06f, 4, paint::glow({1.0f, 0.8f, 0.4f}));
    }
  }
  m.gem({0, 2.2f, 0}, 0.14f, 0.4f, 6, crystal);
  return out;
}

NamedMesh coopMoverBot() {
  NamedMesh out{"Hero_CoopMoverBot_V1040.vhmesh", {}};
  auto& m = out.mesh;
  const Material shell = paint::matte({0.95f, 0.6f, 0.12f}, 0.4f);
  const Material dark = paint::metal({0.2f, 0.21f, 0.24f}, 0.5f);
  const Material eye = paint::glow({0.3f, 0.9f, 1.0f});
  for (float x : {-0.38f, 0.38f}) m.box({x, 0.15f, 0}, {0.22f, 0.3f, 0.9f}, dark);  // tracks
  m.box({0, 0.55f, 0}, {0.7f, 0.5f, 0.7f}, shell);
  m.box({0, 0.84f, 0}, {0.5f, 0.08f, 0.5f}, dark);
  m.box({0, 1.08f, 0.05f}, {0.46f, 0.34f, 0.4f}, shell);
  for (float x : {-0.1f, 0.1f}) m.sphere({x, 1.1f, 0.26f}, {0.06f, 0.06f, 0.03f}, 3, 6, eye);
  m.prism({0, 1.25f, 0}, 0.25f, 0.015f, 0.015f, 4, dark);
  // The ball is centred 0.02 above the end of the mast at y = 1.5, so it swallows the tip.
  m.sphere({0, 1.52f, 0}, {0.04f, 0.04f, 0.04f}, 2, 6, paint::glow({1.0f, 0.3f, 0.2f}));
  for (float x : {-0.45f, 0.45f}) {  // arms holding a crate forward
    m.box({x, 0.66f, 0.3f}, {0.1f, 0.1f, 0.5f}, dark);
  }
  m.box({0, 0.66f, 0.62f}, {0.62f, 0.42f, 0.36f}, paint::matte({0.62f, 0.42f, 0.22f}));
  return out;
}

NamedMesh plasmaCoreTank() {
  NamedMesh out{"Hero_PlasmaCoreTank_V1040.vhmesh", {}};
  auto& m = out.mesh;
  const Material steel = paint::metal({0.7f, 0.73f, 0.78f}, 0.3f);
  const Material dark = paint::metal({0.25f, 0.26f, 0.3f}, 0.5f);
  const Material plasma = paint::glow({0.3f, 0.85f, 1.0f});
  // The solids on the axis are stacked by hand, each base being the previous base plus its height:
  // 0, 0.2, 0.32, 1.42, 1.58. A changed height must be carried into the bases above it.
  m.prism({0, 0, 0}, 0.2f, 0.8f, 0.75f, 12, dark);
  m.prism({0, 0.2f, 0}, 0.12f, 0.6f, 0.6f, 12, steel);
  m.prism({0, 0.32f, 0}, 1.1f, 0.42f, 0.42f, 12, plasma);
  for (int i = 0; i < 6; ++i) {  // cage bars round the core
    const float a = kPi / 3 * static_cast<float>(i);
    m.prism({0.5f * std::sin(a), 0.32f, 0.5f * std::cos(a)}, 1.1f, 0.04f, 0.04f, 6, steel);
  }
  for (float y : {0.6f, 1.0f}) m.prism({0, y, 0}, 0.05f, 0.52f, 0.52f, 12, steel);
  m.prism({0, 1.42f, 0}, 0.16f, 0.6f, 0.4f, 12, steel);
  m.prism({0, 1.58f, 0}, 0.2f, 0.16f, 0.08f, 8, dark);
  for (float side : {-1.0f, 1.0f}) {  // feed pipes
    m.push();
    m.translate({side * 0.7f, 0.8f, 0});
    // The pipe spans -0.5 to 0.5 about the pivot, so it tilts about its middle, and side mirrors
    // the tilt. For side = 1 the top leans in to about x = 0.46 and the foot goes out to 0.94.
    m.rotateZ(side * 0.5f);
    m.prism({0, -0.5f, 0}, 1.0f, 0.06f, 0.06f, 8, dark);
    m.pop();
  }
  return out;
}

NamedMesh golfProAvatar() {
  NamedMesh out{"Hero_GolfProAvatar_V1040.vhmesh", {}};
  auto& m = out.mesh;
  const Material shirt = paint::matte({0.9f, 0.2f, 0.3f});
  const Material trousers = paint::matte({0.92f, 0.9f, 0.84f});
  const Material skin = paint::matte({0.9f, 0.68f, 0.52f});
  const Material cap = paint::matte({0.1f, 0.2f, 0.55f});
  // This disc grounds the mesh. The shoes start at y = 0.05, which alone would fail the check's
  // limit of 0.025.
  m.prism({0, 0, 0}, 0.04f, 0.6f, 0.6f, 16, paint::matte({0.2f, 0.6f, 0.25f}, 0.9f));  // a patch of green
  for (float x : {-0.12f, 0.12f}) {
    m.box({x, 0.1f, 0.05f}, {0.16f, 0.1f, 0.3f}, paint::matte({0.95f, 0.95f, 0.95f}));
    m.box({x, 0.55f, 0}, {0.16f, 0.82f, 0.18f}, trousers);
  }
  m.taperedBox({0, 1.22f, 0}, {0.44f, 0.52f, 0.26f}, 1.15f, shirt);
  m.sphere({0, 1.64f, 0}, {0.15f, 0.17f, 0.15f}, 4, 8, skin);
  m.sphere({0, 1.74f, 0}, {0.16f, 0.09f, 0.16f}, 3, 8, cap);
  m.box({0, 1.7f, 0.16f}, {0.22f, 0.03f, 0.16f}, cap);
  for (float x : {-0.26f, 0.26f}) m.box({x, 1.2f, 0.12f}, {0.1f, 0.4f, 0.12f}, shirt);
  m.sphere({0, 0.98f, 0.22f}, {0.07f, 0.07f, 0.07f}, 2, 6, skin);
  m.push();  // the club, held down and forward
  // The origin goes to the centre of the hands first, so the grip stays there whatever the angle.
  m.translate({0, 0.98f, 0.22f});
  m.rotateX(0.5f);
  m.prism({0, -0.9f, 0}, 0.9f, 0.02f, 0.02f, 6, paint::metal({0.8f, 0.8f, 0.82f}));
  m.box({0.05f, -0.92f, 0}, {0.14f, 0.05f, 0.05f}, paint::metal({0.5f, 0.5f, 0.55f}));
  m.pop();
  m.sphere({0.35f, 0.09f, 0.6f}, {0.05f, 0.05f, 0.05f}, 3, 6, paint::matte({1, 1, 1}));
  return out;
}

NamedMesh siliconDiePackage() {
  NamedMesh out{"Hero_SiliconDiePackage_V1040.vhmesh", {}};
  auto& m = out.mesh;
  const Material substrate = paint::matte({0.1f, 0.35f, 0.2f}, 0.5f);
  const Material gold = paint::metal({1.0f, 0.78f, 0.3f}, 0.2f);
  m.box({0, 0.12f, 0}, {1.6f, 0.1f, 1.6f}, substrate);
  for (int i = 0; i < 12; ++i) {  // pins down all four sides
    // Twelve pins 0.12 apart run from -0.66 to 0.66, so a new count or spacing needs a new start
    // to stay centred. The pins also ground the mesh, as the substrate's underside is at 0.07.
    const float t = -0.66f + 0.12f * static_cast<float>(i);
    m.box({t, 0.05f, 0.85f}, {0.05f, 0.1f, 0.12f}, gold);
    m.box({t, 0.05f, -0.85f}, {0.05f, 0.1f, 0.12f}, gold);
    m.box({0.85f, 0.05f, t}, {0.12f, 0.1f, 0.05f}, gold);
    m.box({-0.85f, 0.05f, t}, {0.12f, 0.1f, 0.05f}, gold);
  }
  m.box({0, 0.24f, 0}, {1.1f, 0.14f, 1.1f}, paint::metal({0.75f, 0.76f, 0.8f}, 0.25f));  // heat spreader
  m.box({0, 0.33f, 0}, {0.6f, 0.04f, 0.6f}, paint::matte({0.25f, 0.25f, 0.35f}, 0.2f));
  // The layers touch at 0.17, 0.31 and 0.35 and end at 0.37, the lowest top in the kit and so the
  // nearest to the 0.2 limit.
  m.box({0, 0.36f, 0}, {0.4f, 0.02f, 0.4f}, paint::glow({0.4f, 0.7f, 1.0f}));
  m.sphere({-0.62f, 0.2f, 0.62f}, {0.05f, 0.02f, 0.05f}, 2, 6, gold);  // pin-one mark
  return out;
}

}  // namespace

// The order here is also the order in which the files are written and the encoded meshes reach the
// contact sheet.
std::vector<NamedMesh> buildHeroKitMeshes() {
  std::vector<NamedMesh> meshes;
  meshes.push_back(grandPiano());
  meshes.push_back(crystalChandelier());
  meshes.push_back(coopMoverBot());
  meshes.push_back(plasmaCoreTank());
  meshes.push_back(golfProAvatar());
  meshes.push_back(siliconDiePackage());
  return meshes;
}

}  // namespace vaultbuilder
