// The dungeon board's meshes. Sizes follow how the game places them: tiles 1.95 apart with figures
// standing on the tiles' tops at 0.25, sconces fixed to pillars at 1.55 above the pillar's foot,
// doors on the edge between two tiles across x, figures facing +z, and a die of edge 0.96 centred
// on its origin with the face values +y 1, +z 2, +x 3, -x 4, -z 5, -y 6.

#include <algorithm>
#include <array>
#include <cmath>

#include "MeshBuilder.h"

namespace vaultbuilder {

namespace {

constexpr float kPi = 3.14159265f;

// Shared materials for parts that recur between meshes; colours used by a single mesh stay local
// to its function.
const Material kGrout = paint::matte({0.16f, 0.14f, 0.13f}, 0.95f);
const Material kBrass = paint::metal({0.95f, 0.68f, 0.28f}, 0.3f);
const Material kGold = paint::metal({1.0f, 0.78f, 0.3f}, 0.25f);
const Material kIron = paint::metal({0.42f, 0.43f, 0.46f}, 0.45f);
const Material kSteel = paint::metal({0.78f, 0.8f, 0.84f}, 0.25f);
const Material kDarkWood = paint::matte({0.32f, 0.17f, 0.09f}, 0.7f);
const Material kSkin = paint::matte({0.93f, 0.7f, 0.55f}, 0.6f);
const Material kBone = paint::matte({0.9f, 0.86f, 0.74f}, 0.65f);
const Material kBaseStone = paint::matte({0.2f, 0.19f, 0.2f}, 0.8f);

// The round plinth every figure stands on, with a coloured rim that tells the sides apart.
void figureBase(MeshBuilder& m, const Material& rim) {
  // The two discs stack from 0 to 0.06 and from 0.06 to 0.10, so a figure's feet must start at
  // 0.10. The paladin's foot, 0.08 high and centred at 0.14, does just that. A radius of 0.44
  // keeps the base well within a tile.
  m.prism({0, 0, 0}, 0.06f, 0.44f, 0.44f, 14, kBaseStone);
  m.prism({0, 0.06f, 0}, 0.04f, 0.44f, 0.4f, 14, rim);
}

// Draws a square bar between two points by building it upright at the origin and then turning and
// moving it into place. The two points must differ, since the length is a divisor. Bars that share
// an end point meet there, which is how necks, tails and bows are chained below.
void limb(MeshBuilder& m, float3 from, float3 to, float thickness, const Material& material) {
  const float3 d = to - from;
  const float len = length(d);
  m.push();
  m.translate((from + to) * 0.5f);
  // Turn the box's y axis onto the limb.
  const float yaw = std::atan2(d.x, d.z);
  // The angle between the limb and straight up. For the sconce's arm, from (0, 0.12, -0.1) to (0,
  // 0.3, 0.1), the yaw is 0 and the pitch is acos(0.18 / 0.269), about 48 degrees. The clamp
  // matters for vertical limbs, where rounding could carry the ratio just past 1 and make acos
  // return NaN.
  const float pitch = std::acos(std::clamp(d.y / len, -1.0f, 1.0f));
  // Yaw has to be set before pitch: the box first tips from +y towards +z, and that tilt is then
  // swung round to the limb's heading. A positive rotateX therefore leans a part forward, and a
  // negative one leans it back.
  m.rotateY(yaw);
  m.rotateX(pitch);
  m.box({0, 0, 0}, {thickness, len, thickness}, material);
  m.pop();
}

NamedMesh flagstoneTile() {
  NamedMesh out{"Dungeon_FlagstoneTile_V1.vhmesh", {}};
  auto& m = out.mesh;
  // At 1.84 wide on a spacing of 1.95, neighbouring tiles keep a gap of 0.11. The grout's top is
  // at 0.18, where the flagstones begin.
  m.box({0, 0.09f, 0}, {1.84f, 0.18f, 1.84f}, kGrout);
  // Four flagstones of slightly different size and shade, raised above the grout.
  const float shades[4] = {1.0f, 0.9f, 0.95f, 0.86f};
  // Only x and z are read from these two tables; the loop supplies the height. The first two
  // stones end at -0.04 and begin at 0.04, which leaves a joint of 0.08.
  const float3 centres[4] = {{-0.46f, 0, -0.44f}, {0.45f, 0, -0.47f}, {-0.44f, 0, 0.46f}, {0.47f, 0, 0.44f}};
  const float3 sizes[4] = {{0.84f, 0, 0.82f}, {0.82f, 0, 0.8f}, {0.86f, 0, 0.8f}, {0.8f, 0, 0.84f}};
  for (int i = 0; i < 4; ++i) {
    // Centred at 0.215 with a height of 0.07, the stones span 0.18 to 0.25, and 0.25 is the level
    // the figures stand on. Change either number and the figures float or sink.
    m.taperedBox({centres[i].x, 0.215f, centres[i].z}, {sizes[i].x, 0.07f, sizes[i].z}, 0.95f,
                 paint::stone(shades[i] * 1.25f));
  }
  return out;
}

NamedMesh stonePillar() {
  NamedMesh out{"Dungeon_StonePillar_V1.vhmesh", {}};
  auto& m = out.mesh;
  // The pillar is stacked without gaps: the foot ends at 0.22, the collar at 0.34, the shaft at
  // 2.54, the capital's two parts at 2.64 and 2.84, and the slab at 2.96. Changing one height
  // means moving everything above it.
  m.taperedBox({0, 0.11f, 0}, {0.8f, 0.22f, 0.8f}, 0.9f, paint::stone(0.95f));
  // The turn of kPi / 8 is half an octagon's 45 degree step. Each eight-sided part of the pillar
  // uses the same turn, so their edges line up.
  m.prism({0, 0.22f, 0}, 0.12f, 0.38f, 0.33f, 8, paint::stone(1.1f), kPi / 8);
  m.prism({0, 0.34f, 0}, 2.2f, 0.3f, 0.26f, 8, paint::stone(1.2f), kPi / 8);
  // The shaft has narrowed to a radius of about 0.284 at this height, so a band of 0.31 stands
  // clear of the stone.
  m.prism({0, 1.2f, 0}, 0.06f, 0.31f, 0.31f, 8, kIron, kPi / 8);  // an iron band where the sconce hangs
  m.prism({0, 2.54f, 0}, 0.1f, 0.3f, 0.36f, 8, paint::stone(1.1f), kPi / 8);
  m.taperedBox({0, 2.74f, 0}, {0.66f, 0.2f, 0.66f}, 1.2f, paint::stone(1.0f));
  m.box({0, 2.9f, 0}, {0.86f, 0.12f, 0.86f}, paint::stone(0.9f));
  return out;
}

NamedMesh brassArchDoor() {
  NamedMesh out{"Dungeon_BrassArchDoor_V1.vhmesh", {}};
  auto& m = out.mesh;
  const Material frame = paint::stone(1.15f);
  m.box({0, 0.04f, 0}, {1.9f, 0.08f, 0.46f}, paint::stone(0.8f));  // threshold
  for (float side : {-1.0f, 1.0f}) {
    // The inner faces lie at 0.82 - 0.13 = 0.69, exactly half the door leaf's width of 1.38.
    m.box({side * 0.82f, 0.95f, 0}, {0.26f, 1.8f, 0.4f}, frame);
    m.box({side * 0.82f, 1.88f, 0}, {0.32f, 0.1f, 0.44f}, kBrass);
  }
  // A round arch of seven stones with a brass keystone.
  for (int i = 0; i < 7; ++i) {
    // The half step centres each stone in its seventh of the half circle, which keeps the arch
    // symmetrical. Stone 3 gets kPi / 2 and so sits at the very top, which is why it is the brass
    // one.
    const float a = kPi * (static_cast<float>(i) + 0.5f) / 7.0f;
    m.push();
    // The arch springs from 1.93, the top of the brass capitals, and rises 0.6 over a half width
    // of 0.82. It is therefore flatter than a true half circle.
    m.translate({0.82f * std::cos(a), 1.93f + 0.6f * std::sin(a), 0});
    // Turns each stone's own y axis to the angle a; the keystone gets a turn of zero.
    m.rotateZ(a - kPi / 2);
    m.box({0, 0, 0}, {0.42f, 0.26f, 0.4f}, i == 3 ? kBrass : frame);
    m.pop();
  }
  // The door leaf: planks, brass bands and studs, a ring pull.
  m.box({0, 1.0f, 0}, {1.38f, 1.9f, 0.12f}, kDarkWood);
  for (int i = 0; i < 3; ++i) {
    const float x = -0.46f + 0.46f * static_cast<float>(i);
    // Dark strips stand in for the gaps between planks. They reach z 0.075, just past the leaf's
    // face at 0.06, and are made on the +z side only.
    m.box({x, 1.0f, 0.065f}, {0.02f, 1.86f, 0.02f}, paint::matte({0.2f, 0.1f, 0.05f}));
  }
  for (float y : {0.35f, 1.0f, 1.65f}) {
    // The bands are repeated on both faces of the leaf, while the studs below go on the +z face
    // alone.
    m.box({0, y, 0.07f}, {1.4f, 0.1f, 0.03f}, kBrass);
    m.box({0, y, -0.07f}, {1.4f, 0.1f, 0.03f}, kBrass);
    for (float x : {-0.55f, -0.18f, 0.18f, 0.55f}) {
      m.gem({x, y, 0.09f}, 0.035f, 0.05f, 4, kGold);
    }
  }
  for (float z : {0.1f, -0.1f}) {
    m.prism({0.42f, 1.0f, z}, 0.04f, 0.09f, 0.09f, 8, kBrass);
  }
  return out;
}

NamedMesh torchSconce() {
  NamedMesh out{"Prop_TorchSconce_V1.vhmesh", {}};
  auto& m = out.mesh;
  // The plate is at the back and the cup at z 0.1, so the sconce reaches out towards +z and its -z
  // side belongs against the pillar.
  m.box({0, 0.2f, -0.12f}, {0.18f, 0.4f, 0.05f}, kIron);  // plate against the pillar
  m.gem({0, 0.2f, -0.09f}, 0.05f, 0.08f, 4, kBrass);
  limb(m, {0, 0.12f, -0.1f}, {0, 0.3f, 0.1f}, 0.05f, kIron);
  m.prism({0, 0.3f, 0.1f}, 0.12f, 0.06f, 0.14f, 8, kBrass);  // cup
  m.prism({0, 0.38f, 0.1f}, 0.08f, 0.05f, 0.05f, 6, kDarkWood);
  // The flame: glowing embers, an orange tongue and a yellow core.
  m.gem({0, 0.45f, 0.1f}, 0.1f, 0.1f, 6, paint::glow({1.0f, 0.3f, 0.05f}));
  m.prism({0, 0.44f, 0.1f}, 0.26f, 0.09f, 0.0f, 6, paint::glow({1.0f, 0.5f, 0.1f}));
  // Shifted by 0.02 in x and z so the core is not swallowed by the tongue. At its tip, y 0.63, the
  // tongue's radius is down to about 0.024, while the core's tip is 0.028 off the axis and shows
  // through.
  m.prism({0.02f, 0.46f, 0.12f}, 0.17f, 0.05f, 0.0f, 5, paint::glow({1.0f, 0.88f, 0.4f}), 0.4f);
  return out;
}

NamedMesh gildedChest() {
  NamedMesh out{"Prop_GildedChest_V1.vhmesh", {}};
  auto& m = out.mesh;
  const Material wood = paint::matte({0.55f, 0.2f, 0.1f}, 0.6f);
  for (float x : {-0.38f, 0.38f}) {
    for (float z : {-0.22f, 0.22f}) m.box({x, 0.03f, z}, {0.1f, 0.06f, 0.1f}, kGold);
  }
  // The body spans 0.06 to 0.48, starting on top of the feet. The lid begins at 0.47, and the gold
  // rim covers the overlap.
  m.box({0, 0.27f, 0}, {0.92f, 0.42f, 0.6f}, wood);
  m.taperedBox({0, 0.57f, 0}, {0.94f, 0.2f, 0.62f}, 0.72f, wood);
  m.box({0, 0.7f, 0}, {0.72f, 0.06f, 0.24f}, kGold);
  for (float x : {-0.3f, 0.3f}) {  // gold straps over body and lid
    // The straps are 0.64 deep against 0.60 for the body and 0.62 for the lid, so they stand proud
    // at front and back. They are plain upright boxes and do not follow the lid's slope.
    m.box({x, 0.4f, 0}, {0.08f, 0.64f, 0.64f}, kGold);
  }
  m.box({0, 0.48f, 0}, {0.96f, 0.05f, 0.64f}, kGold);     // rim between body and lid
  m.box({0, 0.42f, 0.31f}, {0.2f, 0.22f, 0.04f}, kGold);  // lock plate
  m.gem({0, 0.44f, 0.35f}, 0.06f, 0.1f, 6, paint::glow({0.9f, 0.15f, 0.2f}));
  return out;
}

NamedMesh runeShrine() {
  NamedMesh out{"Prop_ArcaneRuneShrine_V1.vhmesh", {}};
  auto& m = out.mesh;
  const Material rune = paint::glow({0.3f, 0.8f, 1.0f});
  // The lower step, upper step, column and bowl meet at 0.14, 0.28 and 0.84, and the bowl ends at
  // 0.96, below the crystal.
  m.prism({0, 0, 0}, 0.14f, 0.62f, 0.6f, 8, paint::stone(0.85f), kPi / 8);
  m.prism({0, 0.14f, 0}, 0.14f, 0.46f, 0.44f, 8, paint::stone(1.0f), kPi / 8);
  m.prism({0, 0.28f, 0}, 0.56f, 0.22f, 0.18f, 6, paint::stone(1.15f));
  m.prism({0, 0.84f, 0}, 0.12f, 0.18f, 0.36f, 6, kBrass);
  // Rune stones on the lower step, one per side.
  for (int i = 0; i < 4; ++i) {
    const float a = kPi / 2 * static_cast<float>(i);
    m.push();
    // Both runes are placed once on the +z side, and the frame is turned by a quarter for each
    // copy. The push and pop keep the turns from adding up.
    m.rotateY(a);
    m.box({0, 0.2f, 0.5f}, {0.16f, 0.08f, 0.04f}, rune);
    m.box({0, 0.45f, 0.21f}, {0.06f, 0.22f, 0.02f}, rune);
    m.pop();
  }
  // The floating crystal and a ring of shards around it.
  m.gem({0, 1.3f, 0}, 0.2f, 0.66f, 6, paint::glow({0.45f, 0.9f, 1.0f}));
  for (int i = 0; i < 3; ++i) {
    const float a = 2 * kPi / 3 * static_cast<float>(i);
    // The shards are placed by angle instead of by turning the frame: the first is at +z and the
    // next, at 120 degrees, is near (0.31, 1.18, -0.18).
    m.gem({0.36f * std::sin(a), 1.18f, 0.36f * std::cos(a)}, 0.05f, 0.18f, 4, rune);
  }
  return out;
}

NamedMesh sunbladePaladin() {
  NamedMesh out{"Hero_SunbladePaladin_V1.vhmesh", {}};
  auto& m = out.mesh;
  const Material armour = paint::metal({0.85f, 0.82f, 0.78f}, 0.3f);
  const Material tabard = paint::matte({0.95f, 0.92f, 0.85f});
  figureBase(m, kGold);
  for (float x : {-0.12f, 0.12f}) {
    // Legs run from 0.10, the top of the base, to 0.62, and the torso starts at 0.59 so that no
    // gap shows at the hips.
    m.box({x, 0.36f, 0}, {0.15f, 0.52f, 0.18f}, armour);
    m.box({x, 0.14f, 0.03f}, {0.17f, 0.08f, 0.24f}, kIron);
  }
  m.taperedBox({0, 0.82f, 0}, {0.48f, 0.46f, 0.3f}, 1.15f, kGold);
  // The torso widens upwards, so its front moves from 0.15 to about 0.166 at the tabard's top
  // edge. The tabard's face at 0.17 stays just in front; a deeper torso would hide it.
  m.box({0, 0.66f, 0.16f}, {0.24f, 0.5f, 0.02f}, tabard);
  m.gem({0, 0.84f, 0.18f}, 0.07f, 0.12f, 4, paint::glow({1.0f, 0.8f, 0.3f}));
  for (float x : {-0.3f, 0.3f}) m.sphere({x, 1.04f, 0}, {0.13f, 0.1f, 0.13f}, 3, 6, kGold);
  // A crimson cape down the back.
  m.taperedBox({0, 0.7f, -0.17f}, {0.5f, 0.76f, 0.05f}, 0.75f, paint::matte({0.7f, 0.08f, 0.1f}));
  // Helmet with a gold crest.
  m.box({0, 1.2f, 0}, {0.24f, 0.26f, 0.26f}, armour);
  m.box({0, 1.2f, 0.13f}, {0.18f, 0.03f, 0.02f}, paint::matte({0.05f, 0.05f, 0.06f}));
  m.taperedBox({0, 1.38f, -0.02f}, {0.05f, 0.12f, 0.3f}, 0.6f, kGold);
  // Sword arm: raised blade that glows like the sun.
  limb(m, {0.3f, 1.0f, 0}, {0.38f, 0.78f, 0.12f}, 0.1f, armour);
  m.box({0.38f, 0.78f, 0.18f}, {0.2f, 0.05f, 0.06f}, kGold);
  // The blade spans 0.8 to 1.6 and starts inside the guard, whose top is at 0.805.
  m.box({0.38f, 1.2f, 0.18f}, {0.07f, 0.8f, 0.025f}, paint::glow({1.0f, 0.9f, 0.55f}));
  // Shield arm: a kite shield on the left.
  limb(m, {-0.3f, 1.0f, 0}, {-0.36f, 0.78f, 0.1f}, 0.1f, armour);
  m.push();
  // From here to the pop, positions are in the shield's own frame, with its face towards local +z.
  // The negative yaw turns that face outwards, towards -x.
  m.translate({-0.4f, 0.78f, 0.16f});
  m.rotateY(-0.35f);
  m.taperedBox({0, 0.06f, 0}, {0.44f, 0.42f, 0.06f}, 1.0f, paint::matte({0.15f, 0.3f, 0.75f}));
  // The negative height makes the point run downwards, from the board's lower edge at -0.15 to
  // -0.35.
  m.prism({0, -0.15f, 0}, -0.2f, 0.22f, 0.0f, 4, paint::matte({0.15f, 0.3f, 0.75f}), kPi / 4);
  m.box({0, 0.06f, 0.035f}, {0.06f, 0.34f, 0.02f}, kGold);
  m.box({0, 0.12f, 0.035f}, {0.3f, 0.06f, 0.02f}, kGold);
  m.pop();
  return out;
}

NamedMesh starfireMage() {
  NamedMesh out{"Hero_StarfireMage_V1.vhmesh", {}};
  auto& m = out.mesh;
  const Material robe = paint::matte({0.16f, 0.22f, 0.72f});
  const Material trim = paint::metal({0.9f, 0.75f, 0.35f});
  figureBase(m, paint::matte({0.3f, 0.6f, 1.0f}));
  // The robe stands in for the legs, a cone from the base at 0.10 up to 0.90, and overlaps the
  // torso, which starts at 0.86.
  m.prism({0, 0.1f, 0}, 0.8f, 0.36f, 0.16f, 8, robe);
  m.prism({0, 0.1f, 0}, 0.05f, 0.37f, 0.37f, 8, trim);
  m.taperedBox({0, 0.98f, 0}, {0.36f, 0.24f, 0.26f}, 1.1f, robe);
  for (float x : {-0.22f, 0.22f}) m.sphere({x, 1.04f, 0}, {0.1f, 0.08f, 0.1f}, 3, 6, robe);
  m.sphere({0, 1.2f, 0.02f}, {0.13f, 0.14f, 0.13f}, 4, 8, kSkin);
  m.taperedBox({0, 1.1f, 0.11f}, {0.16f, 0.2f, 0.06f}, 0.4f, paint::matte({0.92f, 0.92f, 0.95f}));  // beard
  // The tall pointed hat with a wide brim and golden stars.
  m.prism({0, 1.29f, 0}, 0.04f, 0.34f, 0.32f, 10, robe);
  m.push();
  m.translate({0, 1.33f, 0});
  // Tips the hat back: its point ends about 0.11 behind the hat's centre, at a height of about
  // 1.94.
  m.rotateX(-0.18f);
  m.prism({0, 0, 0}, 0.62f, 0.2f, 0.0f, 8, robe);
  m.pop();
  // The stars follow the cone as it narrows and leans: z is 0.16 for the lower one and 0.08 for
  // the upper. A change to the hat's tilt or radius needs this slope changed too.
  for (float y : {1.42f, 1.58f}) m.gem({0, y, 0.16f - (y - 1.42f) * 0.5f}, 0.04f, 0.08f, 4, trim);
  // The staff in the right hand, crowned with a burning star.
  limb(m, {0.22f, 1.0f, 0}, {0.34f, 0.82f, 0.1f}, 0.09f, robe);
  m.prism({0.36f, 0.12f, 0.12f}, 1.4f, 0.03f, 0.03f, 6, kDarkWood);
  // The staff ends at 1.52 and this sphere reaches down to 1.49, so the two join. The sparks below
  // circle it at 0.18, outside its radius of 0.13.
  m.sphere({0.36f, 1.62f, 0.12f}, {0.13f, 0.13f, 0.13f}, 4, 8, paint::glow({1.0f, 0.7f, 0.25f}));
  for (int i = 0; i < 4; ++i) {
    const float a = kPi / 2 * static_cast<float>(i) + kPi / 4;
    m.gem({0.36f + 0.18f * std::sin(a), 1.62f, 0.12f + 0.18f * std::cos(a)}, 0.04f, 0.1f, 4,
          paint::glow({1.0f, 0.95f, 0.6f}));
  }
  return out;
}

NamedMesh emeraldRanger() {
  NamedMesh out{"Hero_EmeraldRanger_V1.vhmesh", {}};
  auto& m = out.mesh;
  const Material tunic = paint::matte({0.16f, 0.58f, 0.28f});
  const Material cloak = paint::matte({0.08f, 0.34f, 0.16f});
  const Material leather = paint::matte({0.45f, 0.28f, 0.14f});
  figureBase(m, paint::matte({0.3f, 0.9f, 0.5f}));
  for (float x : {-0.11f, 0.11f}) {
    m.box({x, 0.36f, 0}, {0.13f, 0.52f, 0.15f}, leather);
  }
  m.taperedBox({0, 0.82f, 0}, {0.4f, 0.46f, 0.26f}, 1.1f, tunic);
  m.box({0, 0.64f, 0}, {0.42f, 0.06f, 0.28f}, leather);  // belt
  // Cloak down the back and a pointed hood.
  m.taperedBox({0, 0.72f, -0.16f}, {0.5f, 0.8f, 0.06f}, 0.8f, cloak);
  m.sphere({0, 1.18f, 0}, {0.15f, 0.16f, 0.15f}, 4, 8, cloak);
  // Set forward inside the hood: its front reaches 0.16 and the hood's 0.15, so the face shows at
  // the front alone.
  m.sphere({0, 1.16f, 0.06f}, {0.1f, 0.11f, 0.1f}, 3, 8, kSkin);
  m.push();
  m.translate({0, 1.28f, -0.06f});
  m.rotateX(-0.6f);
  m.prism({0, 0, 0}, 0.26f, 0.12f, 0.0f, 6, cloak);
  m.pop();
  // Quiver with fletched arrows.
  m.push();
  // The quiver is modelled upright in its own frame behind the back, then leaned towards +x. The
  // arrows start at 0.20, just below its rim at 0.22, and stick out to 0.36.
  m.translate({0.12f, 0.95f, -0.2f});
  m.rotateZ(-0.4f);
  m.prism({0, -0.2f, 0}, 0.42f, 0.07f, 0.08f, 6, leather);
  for (float x : {-0.03f, 0.03f})
    m.box({x, 0.28f, 0}, {0.02f, 0.16f, 0.06f}, paint::matte({0.9f, 0.9f, 0.85f}));
  m.pop();
  // The longbow held out to the left: a bent stave and a string.
  limb(m, {-0.24f, 1.0f, 0}, {-0.36f, 0.86f, 0.18f}, 0.08f, tunic);
  const float3 grip{-0.38f, 0.86f, 0.2f};
  // The bow's tips lie 0.6 above and below the grip and 0.12 behind it. That offset gives the
  // stave its bend and holds the string clear of the hand.
  const float3 upper{-0.42f, 1.46f, 0.08f}, lower{-0.42f, 0.26f, 0.08f};
  // Each half of the stave is two bars that share the point at z 0.2, so a change to that point
  // must be made in both calls.
  limb(m, grip, {-0.44f, 1.16f, 0.2f}, 0.05f, paint::matte({0.6f, 0.38f, 0.16f}));
  limb(m, {-0.44f, 1.16f, 0.2f}, upper, 0.045f, paint::matte({0.6f, 0.38f, 0.16f}));
  limb(m, grip, {-0.44f, 0.56f, 0.2f}, 0.05f, paint::matte({0.6f, 0.38f, 0.16f}));
  limb(m, {-0.44f, 0.56f, 0.2f}, lower, 0.045f, paint::matte({0.6f, 0.38f, 0.16f}));
  limb(m, upper, lower, 0.012f, paint::matte({0.95f, 0.95f, 0.9f}));
  m.gem({-0.38f, 0.86f, 0.24f}, 0.04f, 0.07f, 4, paint::glow({0.3f, 1.0f, 0.5f}));
  return out;
}

NamedMesh boneSentinel() {
  NamedMesh out{"Foe_BoneSentinel_V1.vhmesh", {}};
  auto& m = out.mesh;
  const Material rust = paint::metal({0.5f, 0.28f, 0.16f}, 0.6f);
  figureBase(m, paint::matte({0.65f, 0.12f, 0.1f}));
  for (float x : {-0.12f, 0.12f}) {
    // Scaling x by 0.9 and then 0.8 brings the legs together towards the pelvis, and the sign of x
    // mirrors them. The knee sphere covers the joint between the two bars.
    limb(m, {x, 0.1f, 0.02f}, {x * 0.9f, 0.36f, -0.02f}, 0.06f, kBone);
    limb(m, {x * 0.9f, 0.36f, -0.02f}, {x * 0.8f, 0.6f, 0}, 0.07f, kBone);
    m.sphere({x * 0.9f, 0.36f, -0.02f}, {0.05f, 0.05f, 0.05f}, 2, 6, kBone);
  }
  m.taperedBox({0, 0.63f, 0}, {0.3f, 0.1f, 0.16f}, 0.8f, kBone);  // pelvis
  m.prism({0, 0.64f, -0.03f}, 0.34f, 0.04f, 0.04f, 5, kBone);     // spine
  for (int i = 0; i < 4; ++i) {
    const float y = 0.74f + 0.08f * static_cast<float>(i);
    const float w = 0.3f + 0.03f * static_cast<float>(i);
    // Each rib is 0.08 higher and 0.03 wider than the one before, from a width of 0.30 at 0.74 to
    // 0.39 at 0.98, just under the shoulders.
    m.box({0, y, 0}, {w, 0.04f, 0.2f}, kBone);
  }
  m.box({0, 1.02f, 0}, {0.46f, 0.06f, 0.16f}, kBone);  // shoulders
  // Skull with dark sockets and ember eyes.
  m.sphere({0, 1.18f, 0.01f}, {0.14f, 0.15f, 0.15f}, 4, 8, kBone);
  m.box({0, 1.06f, 0.08f}, {0.14f, 0.06f, 0.1f}, kBone);
  for (float x : {-0.055f, 0.055f}) {
    m.box({x, 1.19f, 0.13f}, {0.06f, 0.05f, 0.04f}, paint::matte({0.03f, 0.02f, 0.02f}, 1.0f));
    // Centred at 0.155, just beyond the socket's front at 0.15, so the glow is not buried in the
    // dark box.
    m.gem({x, 1.19f, 0.155f}, 0.02f, 0.03f, 4, paint::glow({1.0f, 0.25f, 0.1f}));
  }
  // Spear in the right hand, round shield on the left.
  limb(m, {0.22f, 1.0f, 0}, {0.3f, 0.74f, 0.1f}, 0.05f, kBone);
  m.prism({0.32f, 0.1f, 0.12f}, 1.5f, 0.025f, 0.025f, 6, kDarkWood);
  // Begins at 1.6, exactly where the shaft ends.
  m.prism({0.32f, 1.6f, 0.12f}, 0.24f, 0.06f, 0.0f, 4, kSteel);
  limb(m, {-0.22f, 1.0f, 0}, {-0.3f, 0.76f, 0.08f}, 0.05f, kBone);
  m.push();
  m.translate({-0.34f, 0.8f, 0.14f});
  m.rotateY(-0.4f);
  // Prisms grow along y, and this quarter turn points that axis to the shield's front. The boss,
  // placed at y 0.06, therefore ends up on the face of the disc. The yaw above then swings the
  // whole shield outwards.
  m.rotateX(kPi / 2);
  m.prism({0, 0, 0}, 0.06f, 0.26f, 0.24f, 10, rust);
  m.prism({0, 0.06f, 0}, 0.04f, 0.08f, 0.0f, 6, kIron);
  m.pop();
  return out;
}

NamedMesh obsidianGargoyle() {
  NamedMesh out{"Foe_ObsidianGargoyle_V1.vhmesh", {}};
  auto& m = out.mesh;
  const Material body = paint::matte({0.36f, 0.3f, 0.46f}, 0.5f);
  const Material dark = paint::matte({0.18f, 0.15f, 0.24f}, 0.45f);
  const Material eye = paint::glow({0.85f, 0.4f, 1.0f});
  figureBase(m, paint::matte({0.65f, 0.12f, 0.1f}));
  // Crouched haunches and clawed feet.
  for (float x : {-0.18f, 0.18f}) {
    m.sphere({x, 0.3f, -0.05f}, {0.14f, 0.18f, 0.2f}, 3, 6, body);
    m.box({x, 0.14f, 0.12f}, {0.12f, 0.08f, 0.2f}, dark);
  }
  m.sphere({0, 0.62f, 0.02f}, {0.26f, 0.3f, 0.22f}, 4, 8, body);  // hunched torso
  for (float x : {-0.2f, 0.2f}) {
    limb(m, {x, 0.72f, 0.08f}, {x * 1.2f, 0.32f, 0.22f}, 0.08f, body);
    m.prism({x * 1.2f, 0.28f, 0.24f}, 0.08f, 0.06f, 0.0f, 4, dark);
  }
  // Head thrust forward with horns and glowing eyes.
  m.taperedBox({0, 0.92f, 0.16f}, {0.22f, 0.2f, 0.24f}, 0.85f, body);
  m.taperedBox({0, 0.86f, 0.3f}, {0.14f, 0.1f, 0.1f}, 0.8f, dark);
  for (float x : {-0.07f, 0.07f}) {
    m.gem({x, 0.96f, 0.28f}, 0.025f, 0.04f, 4, eye);
    m.push();
    m.translate({x * 1.4f, 1.0f, 0.1f});
    // The sign follows x so that both horns lean outwards; the turn after it sweeps them back.
    m.rotateZ(x > 0 ? -0.5f : 0.5f);
    m.rotateX(-0.5f);
    m.prism({0, 0, 0}, 0.26f, 0.05f, 0.0f, 5, dark);
    m.pop();
  }
  // Great bat wings raised behind, on bony spars.
  for (float side : {-1.0f, 1.0f}) {
    const float3 root{side * 0.16f, 0.82f, -0.12f};
    const float3 elbow{side * 0.62f, 1.3f, -0.22f};
    const float3 tip{side * 0.86f, 1.02f, -0.26f};
    const float3 low{side * 0.5f, 0.56f, -0.2f};
    limb(m, root, elbow, 0.05f, dark);
    limb(m, elbow, tip, 0.04f, dark);
    // Each wing panel is given twice, the second time with two corners swapped. A triangle's
    // winding decides which way it faces, so the pair makes the thin membrane visible from both
    // sides. It also covers the mirrored wing, where negating x reverses the winding.
    m.triangle(root, elbow, low, dark);
    m.triangle(elbow, tip, low, dark);
    m.triangle(root, low, elbow, dark);
    m.triangle(elbow, low, tip, dark);
  }
  m.push();
  m.translate({0, 0.2f, -0.24f});
  // More than a quarter turn back, so the tail points behind and slightly down. Its tip is near
  // (0, 0.07, -0.62), past the edge of the base.
  m.rotateX(-1.9f);
  m.prism({0, 0, 0}, 0.4f, 0.05f, 0.0f, 4, dark);  // tail
  m.pop();
  return out;
}

NamedMesh cinderWyrm() {
  NamedMesh out{"Boss_CinderWyrm_V1.vhmesh", {}};
  auto& m = out.mesh;
  const Material scales = paint::matte({0.7f, 0.16f, 0.08f}, 0.5f);
  const Material belly = paint::matte({0.95f, 0.55f, 0.18f}, 0.55f);
  const Material horn = paint::matte({0.22f, 0.16f, 0.14f}, 0.5f);
  const Material ember = paint::glow({1.0f, 0.5f, 0.1f});
  const Material membrane = paint::matte({0.42f, 0.08f, 0.06f}, 0.6f);
  // The boss has a wider base of its own instead of figureBase(), with its top at 0.12 and not
  // 0.10.
  m.prism({0, 0, 0}, 0.08f, 0.7f, 0.66f, 16, kBaseStone);
  m.prism({0, 0.08f, 0}, 0.04f, 0.66f, 0.62f, 16, ember);  // a ring of embers round the base
  // Body, with four stout legs.
  m.sphere({0, 0.62f, -0.05f}, {0.36f, 0.34f, 0.56f}, 4, 10, scales);
  m.sphere({0, 0.5f, 0.05f}, {0.26f, 0.22f, 0.44f}, 3, 8, belly);
  for (float x : {-0.28f, 0.28f}) {
    for (float z : {-0.32f, 0.26f}) {
      limb(m, {x, 0.6f, z}, {x * 1.25f, 0.14f, z + 0.06f}, 0.14f, scales);
      // The foot spans 0.11 to 0.17 and so sinks 0.01 into the base. It sits further forward than
      // the end of the leg.
      m.box({x * 1.25f, 0.14f, z + 0.12f}, {0.16f, 0.06f, 0.2f}, horn);
    }
  }
  // Neck rising forward to a horned head with glowing eyes and an open, burning maw.
  const float3 neck[4] = {{0, 0.8f, 0.36f}, {0, 1.1f, 0.52f}, {0, 1.4f, 0.58f}, {0, 1.62f, 0.66f}};
  // Three bars join four points, so the loop stops one short of the array. The thickness falls
  // from 0.26 to 0.18 towards the head.
  for (int i = 0; i < 3; ++i) {
    limb(m, neck[i], neck[i + 1], 0.26f - 0.04f * static_cast<float>(i), scales);
  }
  m.taperedBox({0, 1.7f, 0.84f}, {0.3f, 0.24f, 0.42f}, 0.85f, scales);
  m.taperedBox({0, 1.56f, 0.9f}, {0.24f, 0.08f, 0.36f}, 0.9f, scales);  // lower jaw
  // Fills the gap between the head and the lower jaw; its front at z 1.08 reaches past the upper
  // head's 1.05, so the fire can be seen from the front.
  m.box({0, 1.62f, 0.96f}, {0.2f, 0.06f, 0.24f}, ember);                // fire in the maw
  for (float x : {-0.09f, 0.09f}) {
    m.gem({x, 1.78f, 0.98f}, 0.035f, 0.05f, 4, paint::glow({1.0f, 0.9f, 0.3f}));
    m.push();
    m.translate({x * 1.3f, 1.82f, 0.7f});
    m.rotateX(-1.1f);
    m.rotateZ(x > 0 ? -0.3f : 0.3f);
    m.prism({0, 0, 0}, 0.4f, 0.06f, 0.0f, 5, horn);
    m.pop();
  }
  // Spines down the back and a tail sweeping round to the side.
  for (int i = 0; i < 5; ++i) {
    const float z = 0.3f - 0.2f * static_cast<float>(i);
    // The spines step 0.2 back and 0.02 down, from z 0.3 at a height of 0.90 to z -0.5 at 0.82,
    // with their feet close to the curve of the back.
    m.prism({0, 0.9f - 0.02f * static_cast<float>(i), z}, 0.2f, 0.06f, 0.0f, 4, horn);
  }
  const float3 tail[5] = {{0, 0.6f, -0.55f},
                          {0.1f, 0.45f, -0.85f},
                          {0.35f, 0.32f, -1.05f},
                          {0.65f, 0.24f, -1.05f},
                          {0.85f, 0.2f, -0.85f}};
  for (int i = 0; i < 4; ++i) {
    // Thins from 0.2 to 0.08 over the four bars. The path bends towards +x and then forward again,
    // which makes this the one part of the wyrm that is not mirrored.
    limb(m, tail[i], tail[i + 1], 0.2f - 0.04f * static_cast<float>(i), scales);
  }
  m.prism(tail[4], 0.12f, 0.1f, 0.0f, 4, ember);
  // Wings: spars and membranes raised high and wide.
  for (float side : {-1.0f, 1.0f}) {
    const float3 root{side * 0.26f, 0.92f, 0.0f};
    const float3 elbow{side * 0.9f, 1.7f, -0.2f};
    // The tips span 2.6 in x, more than the 1.95 between tiles, so the wings overhang the
    // neighbouring tiles.
    const float3 tip{side * 1.3f, 1.35f, -0.5f};
    const float3 mid{side * 0.95f, 0.95f, -0.5f};
    const float3 back{side * 0.32f, 0.82f, -0.4f};
    limb(m, root, elbow, 0.07f, horn);
    limb(m, elbow, tip, 0.05f, horn);
    limb(m, elbow, mid, 0.04f, horn);
    // Three triangles that all use the elbow and share edges, so the membrane has no gaps. The
    // loop below adds each one in both windings, as for the gargoyle.
    const std::array<std::array<float3, 3>, 3> panels = {
        {{root, elbow, back}, {elbow, mid, back}, {elbow, tip, mid}}};
    for (const auto& panel : panels) {
      m.triangle(panel[0], panel[1], panel[2], membrane);
      m.triangle(panel[0], panel[2], panel[1], membrane);
    }
  }
  m.gem({0, 0.7f, 0.5f}, 0.1f, 0.16f, 6, ember);  // the cinder heart in its chest
  return out;
}

NamedMesh carvedCombatDie() {
  NamedMesh out{"Die_CarvedCombat_V1.vhmesh", {}};
  auto& m = out.mesh;
  const Material ivory = paint::matte({0.94f, 0.88f, 0.74f}, 0.45f);
  const Material pip = paint::matte({0.12f, 0.04f, 0.03f}, 0.8f);
  const Material ace = paint::matte({0.75f, 0.06f, 0.05f}, 0.6f);
  // Three crossed boxes give a chamfered cube of edge 0.96.
  m.box({0, 0, 0}, {0.96f, 0.84f, 0.84f}, ivory);
  m.box({0, 0, 0}, {0.84f, 0.96f, 0.84f}, ivory);
  m.box({0, 0, 0}, {0.84f, 0.84f, 0.96f}, ivory);
  // Pip layouts on a face's own (u, v) grid of -1, 0, 1.
  const std::vector<std::pair<int, int>> layouts[7] = {
      {},
      {{0, 0}},
      {{-1, -1}, {1, 1}},
      {{-1, -1}, {0, 0}, {1, 1}},
      {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}},
      {{-1, -1}, {1, -1}, {0, 0}, {-1, 1}, {1, 1}},
      {{-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}},
  };
  struct Face {
    int value;
    float3 normal, u, v;
  };
  // The normals fix which value lies on which side. Opposite faces add up to 7, and this must stay
  // in step with the mapping the game expects.
  const Face faces[6] = {{1, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {2, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                         {3, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {4, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                         {5, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {6, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  for (const Face& face : faces) {
    for (auto [a, b] : layouts[face.value]) {
      // Pips sit 0.25 apart on the face's axes. The outermost reach 0.25 + 0.07 = 0.32, inside the
      // flat's 0.42. At 0.485 with a thickness of 0.02, they stand 0.015 above the surface at
      // 0.48.
      const float3 centre = face.normal * 0.485f + face.u * (0.25f * static_cast<float>(a)) +
                            face.v * (0.25f * static_cast<float>(b));
      const float size = face.value == 1 ? 0.22f : 0.14f;
      // Makes a square of the given size that is 0.02 thick along the normal: the ace on +y gets
      // (0.22, 0.02, 0.22). The absolute values matter for faces with a negative normal, where a
      // plain subtraction would make the pip thicker instead of flat.
      const float3 extent =
          float3{1, 1, 1} * size -
          float3{std::fabs(face.normal.x), std::fabs(face.normal.y), std::fabs(face.normal.z)} *
              (size - 0.02f);
      m.box(centre, extent, face.value == 1 ? ace : pip);
    }
  }
  return out;
}

}  // namespace

// The only way out of this file for the meshes, since their functions are local to it; a new mesh
// needs a line here. The functions take no input and share just constant materials, so the order
// of the calls affects nothing but the order of the list.
std::vector<NamedMesh> buildDungeonMeshes() {
  std::vector<NamedMesh> meshes;
  meshes.push_back(flagstoneTile());
  meshes.push_back(stonePillar());
  meshes.push_back(brassArchDoor());
  meshes.push_back(torchSconce());
  meshes.push_back(gildedChest());
  meshes.push_back(runeShrine());
  meshes.push_back(sunbladePaladin());
  meshes.push_back(starfireMage());
  meshes.push_back(emeraldRanger());
  meshes.push_back(boneSentinel());
  meshes.push_back(obsidianGargoyle());
  meshes.push_back(cinderWyrm());
  meshes.push_back(carvedCombatDie());
  return meshes;
}

}  // namespace vaultbuilder
