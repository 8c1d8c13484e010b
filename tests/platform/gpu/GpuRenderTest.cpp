// Render passes on a real headless device: orientation and depth conventions, draws, bindings,
// sampling, blending and load/store actions, read back as pixels.

#include <cstring>

#include "GpuTestSupport.h"

namespace gputest {
namespace {

using gpu::PixelFormat;

// One source serves both stages: it is compiled with either the vertex or the fragment symbol
// defined, and GLOAM_VARYING lets both share the declarations of the values passed between them.
// The fullscreen triangle reaches to 3 in x and y so that it covers the whole -1 to 1 square. Its
// texture coordinate flips y: clip y 1 gives v 0, the top row, and clip y -1 gives v 1.
constexpr const char* kShaders = R"GLSL(
struct Instance {
  vec4 offsetAndScale;
  vec4 colour;
};

layout(location = 0) GLOAM_VARYING vec4 vColour;
layout(location = 1) GLOAM_VARYING vec2 vUv;

#ifdef GLOAM_VERTEX
layout(std430, binding = GLOAM_BUFFER(0)) readonly buffer Positions { vec4 positions[]; };
layout(std140, binding = GLOAM_BUFFER(1)) uniform VertexTint { vec4 vertexTint; };
layout(std430, binding = GLOAM_BUFFER(2)) readonly buffer Instances { Instance instances[]; };

// Position and colour straight from the buffer: xyz position, w packs nothing.
void vs_plain() {
  vec4 p = positions[GLOAM_VERTEX_INDEX];
  gl_Position = vec4(p.xyz, 1.0);
  vColour = vertexTint;
  vUv = vec2(0.0);
}

void vs_instanced() {
  Instance instance = instances[GLOAM_INSTANCE_INDEX];
  vec4 p = positions[GLOAM_VERTEX_INDEX];
  gl_Position = vec4(p.xy * instance.offsetAndScale.z + instance.offsetAndScale.xy, p.z, 1.0);
  vColour = instance.colour;
  vUv = vec2(0.0);
}

void vs_fullscreen() {
  vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  vec2 p = corners[GLOAM_VERTEX_INDEX];
  gl_Position = vec4(p, 0.5, 1.0);
  vColour = vec4(1.0);
  vUv = vec2(0.5 * p.x + 0.5, 0.5 - 0.5 * p.y);
}
#endif

#ifdef GLOAM_FRAGMENT
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outSecond;
layout(std140, binding = GLOAM_BUFFER(1)) uniform FragmentTint { vec4 fragmentTint; };
layout(std430, binding = GLOAM_BUFFER(2)) readonly buffer Lights { vec4 lights[]; };
layout(binding = GLOAM_TEXTURE(0)) uniform sampler2D image;
layout(binding = GLOAM_TEXTURE(1)) uniform sampler2DShadow shadowMap;

void fs_colour() { outColour = vColour; }
void fs_tinted() { outColour = vColour * fragmentTint + lights[0]; }
void fs_image() { outColour = texture(image, vUv); }
void fs_shadow() { outColour = vec4(texture(shadowMap, vec3(vUv, 0.5))); }
void fs_two_targets() {
  outColour = vec4(1.0, 0.0, 0.0, 1.0);
  outSecond = vec4(0.0, 0.0, 1.0, 1.0);
}
void fs_translucent_red() { outColour = vec4(1.0, 0.0, 0.0, 0.9); }
#endif
)GLSL";

// Expected texels for the bgra8 targets. The tests clear to one of these colours and draw in
// another, so an undrawn pixel is easy to tell apart.
const std::array<int, 4> kRed{0, 0, 255, 255};  // B, G, R, A
const std::array<int, 4> kGreen{0, 255, 0, 255};
const std::array<int, 4> kBlue{255, 0, 0, 255};

// Adds the shared shader library and three small builders to the device fixture. The tests build a
// pipeline and buffers, encode one pass, wait for it and compare the pixels read back.
class RenderTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // A skip or fatal failure in the base set-up only returns from that function. Without this
    // check the code below would go on to use a device that may not exist.
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    lib = library(kShaders);
    ASSERT_NE(lib, nullptr);
  }

  // Builds a pipeline from function names. A null fragment name leaves the colour attachment unset
  // and the colour argument unused, which gives a depth-only pipeline. Fatal assertions cannot be
  // used in a function that returns a value, so a failure is logged here and the callers stop on
  // the null result.
  std::shared_ptr<gpu::RenderPipelineState> pipeline(const char* vertex, const char* fragment,
                                                     PixelFormat colour = PixelFormat::bgra8Unorm,
                                                     std::optional<PixelFormat> depth = std::nullopt) {
    gpu::RenderPipelineDescriptor desc;
    desc.vertexFunction = function(lib, vertex);
    if (fragment != nullptr) {
      desc.fragmentFunction = function(lib, fragment);
      desc.colorAttachments[0].pixelFormat = colour;
    }
    desc.depthAttachmentPixelFormat = depth;
    std::string log;
    auto made = device->makeRenderPipelineState(desc, &log);
    EXPECT_NE(made, nullptr) << log;
    return made;
  }

  // Widens each xyz triple to four floats, because the shader reads an array of vec4 with 16 bytes
  // per element. Nine floats for a triangle become twelve, 48 bytes. A trailing incomplete triple
  // is dropped.
  std::shared_ptr<gpu::Buffer> positions(const std::vector<float>& xyz) {
    std::vector<float> padded;
    for (std::size_t i = 0; i + 3 <= xyz.size(); i += 3) {
      padded.insert(padded.end(), {xyz[i], xyz[i + 1], xyz[i + 2], 1.0f});
    }
    return device->makeBuffer(
        std::span(reinterpret_cast<const std::uint8_t*>(padded.data()), padded.size() * sizeof(float)),
        gpu::StorageMode::shared);
  }

  // The pass stores the address of the texture and does not own it, so the texture must stay alive
  // for as long as the pass is in use.
  gpu::RenderPassDescriptor clearPass(const gpu::Texture& colour, gpu::ClearColor clear) {
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = &colour;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].clearColor = clear;
    return pass;
  }

  // Set by SetUp before every test body and read by the pipeline builders.
  std::shared_ptr<gpu::Library> lib;
};

// The upper-left half triangle (y >= x in clip space) lands in the top-left of the image: clip y up
// is image row 0, and read-back returns rows top first.
TEST_F(RenderTest, ATriangleLandsWithRowZeroAtTheTop) {
  auto colour = target(PixelFormat::bgra8Unorm, 16, 16);
  auto pso = pipeline("vs_plain", "fs_colour");
  auto vertices = positions({-1, 1, 0.5f, -1, -1, 0.5f, 1, 1, 0.5f});
  ASSERT_TRUE(colour && pso && vertices);
  const float red[4] = {1, 0, 0, 1};

  auto commands = queue->makeCommandBuffer();
  auto encoder = commands->makeRenderCommandEncoder(clearPass(*colour, {0, 0, 1, 1}));
  ASSERT_NE(encoder, nullptr);
  encoder->setRenderPipelineState(*pso);
  encoder->setVertexBuffer(vertices.get(), 0, 0);
  encoder->setVertexBytes(red, sizeof red, 1);
  encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
  encoder->endEncoding();
  commands->waitUntilCompleted();

  const auto pixels = readAll(*colour);
  struct Case {
    std::uint32_t x, y;
    std::array<int, 4> expected;
  };
  // With 16 pixels a side, the centre of pixel (x, y) is inside the triangle when x + y is at most
  // 15. (13, 1) adds up to 14 and is red; (14, 12) adds up to 26 and keeps the blue clear colour.
  // No case has a sum of exactly 15, where the edge runs through the centre.
  for (const Case& c : {Case{0, 0, kRed}, Case{13, 1, kRed}, Case{1, 13, kRed}, Case{15, 15, kBlue},
                        Case{14, 12, kBlue}, Case{12, 2, kRed}}) {
    EXPECT_EQ(texelBGRA(pixels, 16, c.x, c.y), c.expected) << c.x << "," << c.y;
  }
}

TEST_F(RenderTest, ClipDepthRunsFromZeroToOne) {
  auto colour = target(PixelFormat::bgra8Unorm, 8, 8);
  auto depth = target(PixelFormat::depth32Float, 8, 8);
  auto pso = pipeline("vs_plain", "fs_colour", PixelFormat::bgra8Unorm, PixelFormat::depth32Float);
  // Passes fragments that are as near as the stored depth or nearer, and writes their depth.
  auto lessEqual = device->makeDepthStencilState({gpu::CompareFunction::lessEqual, true});
  ASSERT_TRUE(colour && depth && pso && lessEqual);
  // Three full-screen triangles at depths 0.25, 0.75 and 0.1: the first and last pass the test.
  auto vertices = positions({-1,    -1, 0.25f, 3,     -1, 0.25f, -1,   3, 0.25f, -1,   -1, 0.75f, 3,   -1,
                             0.75f, -1, 3,     0.75f, -1, -1,    0.1f, 3, -1,    0.1f, -1, 3,     0.1f});
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};

  // Repeats the scene with one, two and then three draws, each time from a fresh clear, so that
  // the result after every draw can be read back.
  for (int drawn = 1; drawn <= 3; ++drawn) {
    auto pass = clearPass(*colour, {0, 0, 0, 1});
    pass.depthAttachment.texture = depth.get();
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    // Cleared to the far end of the range, so the first triangle passes whatever its depth.
    pass.depthAttachment.clearDepth = 1.0;
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(pass);
    ASSERT_NE(encoder, nullptr);
    encoder->setRenderPipelineState(*pso);
    encoder->setDepthStencilState(*lessEqual);
    encoder->setVertexBuffer(vertices.get(), 0, 0);
    for (int i = 0; i < drawn; ++i) {
      // The tint is set again before every draw, so several values of the same slot live in one
      // encoder.
      encoder->setVertexBytes(colours[i], sizeof colours[i], 1);
      // Triangle i starts at vertex 3 * i of the shared buffer.
      encoder->drawPrimitives(gpu::PrimitiveType::triangle, static_cast<std::uint32_t>(3 * i), 3);
    }
    encoder->endEncoding();
    commands->waitUntilCompleted();

    // After two draws the green triangle has failed, as 0.75 is not <= 0.25, so red and 0.25
    // remain. The third passes with 0.1 and leaves blue. If clip depth ran from -1 to 1, the
    // stored depths would differ from these.
    const std::array<int, 4> expected[] = {kRed, kRed, kBlue};
    const float expectedDepth[] = {0.25f, 0.25f, 0.1f};
    EXPECT_EQ(texelBGRA(readAll(*colour), 8, 4, 4), expected[drawn - 1]) << drawn;
    const auto depthBytes = readAll(*depth);
    float stored = 0;
    // Texel (4, 4) of an 8-wide depth target with 4 bytes per texel starts at byte 144.
    std::memcpy(&stored, &depthBytes[(4 * 8 + 4) * 4], 4);
    EXPECT_NEAR(stored, expectedDepth[drawn - 1], 1e-6f) << drawn;
  }
}

// A shadow-map style pass: a depth-only pipeline into a depth texture with no colour target, and a
// depth bias that pushes the stored depth away from the light.
TEST_F(RenderTest, DepthOnlyPassesWriteDepthWithBias) {
  gpu::TextureDescriptor desc;
  desc.format = PixelFormat::depth32Float;
  desc.width = 16;
  desc.height = 16;
  desc.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
  desc.storageMode = gpu::StorageMode::gpuPrivate;
  auto depth = device->makeTexture(desc);
  // The colour format only fills the parameter in front of the depth format; with no fragment
  // function it is ignored.
  auto pso = pipeline("vs_plain", nullptr, PixelFormat::bgra8Unorm, PixelFormat::depth32Float);
  auto write = device->makeDepthStencilState({gpu::CompareFunction::lessEqual, true});
  auto vertices = positions({-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f});
  ASSERT_TRUE(depth && pso && write && vertices);
  // The vertex function still reads its tint block although nothing shows the colour, so slot 1
  // has to be filled.
  const float unused[4] = {0, 0, 0, 0};
  for (float bias : {0.0f, 2000.0f}) {
    gpu::RenderPassDescriptor pass;
    pass.depthAttachment.texture = depth.get();
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(pass);
    ASSERT_NE(encoder, nullptr);
    encoder->setRenderPipelineState(*pso);
    encoder->setDepthStencilState(*write);
    encoder->setCullMode(gpu::CullMode::none);
    // Set for both rounds, so that the round with zero gives the unbiased depth to compare with.
    encoder->setDepthBias(bias, 0.0f, 0.0f);
    encoder->setVertexBuffer(vertices.get(), 0, 0);
    encoder->setVertexBytes(unused, sizeof unused, 1);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->waitUntilCompleted();
    const auto bytes = readAll(*depth);
    float stored = 0;
    std::memcpy(&stored, &bytes[(8 * 16 + 8) * 4], 4);
    if (bias == 0.0f) {
      EXPECT_FLOAT_EQ(stored, 0.5f);
    } else {
      // The range leaves room for the size of a bias unit. If one unit is the float step at 0.5,
      // 2^-24, then 2000 units add about 0.00012, which is well inside both bounds.
      EXPECT_GT(stored, 0.5f + 1e-5f) << "the bias moves depth away";
      EXPECT_LT(stored, 0.51f);
    }
  }
}

// Draws one of two triangles that cover the same pixels and differ only in vertex order, so that
// culling alone decides whether the target turns red.
TEST_F(RenderTest, CullingFollowsTheWinding) {
  auto colour = target(PixelFormat::bgra8Unorm, 8, 8);
  auto pso = pipeline("vs_plain", "fs_colour");
  // The same full-screen triangle wound counter-clockwise (first) and clockwise (second).
  auto vertices = positions({-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f, -1, -1, 0.5f, -1, 3, 0.5f, 3, -1, 0.5f});
  ASSERT_TRUE(colour && pso && vertices);
  const float red[4] = {1, 0, 0, 1};
  struct Case {
    std::uint32_t firstVertex;
    gpu::CullMode cull;
    gpu::Winding front;
    bool drawn;
  };
  // Whether a triangle is a front face depends on its own order and on the declared winding
  // together. The clockwise one, from vertex 3, is culled as a back face when counter-clockwise is
  // the front, and drawn when clockwise is. With culling off, the order does not matter.
  const Case cases[] = {
      {0, gpu::CullMode::back, gpu::Winding::counterClockwise, true},
      {3, gpu::CullMode::back, gpu::Winding::counterClockwise, false},
      {0, gpu::CullMode::front, gpu::Winding::counterClockwise, false},
      {3, gpu::CullMode::back, gpu::Winding::clockwise, true},
      {3, gpu::CullMode::none, gpu::Winding::counterClockwise, true},
  };
  for (const Case& c : cases) {
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(clearPass(*colour, {0, 0, 1, 1}));
    ASSERT_NE(encoder, nullptr);
    encoder->setRenderPipelineState(*pso);
    encoder->setCullMode(c.cull);
    encoder->setFrontFacingWinding(c.front);
    encoder->setVertexBuffer(vertices.get(), 0, 0);
    encoder->setVertexBytes(red, sizeof red, 1);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, c.firstVertex, 3);
    encoder->endEncoding();
    commands->waitUntilCompleted();
    // Both triangles cover the full target, so one pixel is enough: red if drawn, otherwise the
    // blue of the clear.
    EXPECT_EQ(texelBGRA(readAll(*colour), 8, 2, 2), c.drawn ? kRed : kBlue)
        << "first vertex " << c.firstVertex << " cull " << static_cast<int>(c.cull);
  }
}

// Instances 3 and 4 of six are drawn through a base instance, from vertices found through a base
// vertex, with 32-bit and 16-bit indices at an offset.
TEST_F(RenderTest, IndexedInstancedDrawsHonourBaseInstanceAndBaseVertex) {
  auto colour = target(PixelFormat::bgra8Unorm, 16, 16);
  auto pso = pipeline("vs_instanced", "fs_colour");
  ASSERT_TRUE(colour && pso);
  // Four far-away decoy vertices, then a quad of half-size 1 around the origin.
  auto vertices = positions(
      {9, 9, 0.5f, 9, 9, 0.5f, 9, 9, 0.5f, 9, 9, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f, 1, 1, 0.5f, -1, 1, 0.5f});
  // Six instances, each a quarter-size quad in one cell of a 4 x 4 grid of the image.
  struct Instance {
    float offsetAndScale[4];
    float colour[4];
  };
  std::vector<Instance> instances;
  for (int i = 0; i < 6; ++i) {
    // Computes the centre of cell i, row by row from the top left. Instance 5 is in column 1 of
    // row 1, with its centre at (-0.25, 0.25). The scale of 0.25 makes the quad half a clip unit
    // wide, which is 4 of the 16 pixels.
    const float cx = -0.75f + 0.5f * static_cast<float>(i % 4);
    const float cy = 0.75f - 0.5f * static_cast<float>(i / 4);
    // The red channel identifies the instance, and green without blue keeps every instance
    // different from the blue background.
    instances.push_back({{cx, cy, 0.25f, 0}, {static_cast<float>(i) / 5.0f, 1, 0, 1}});
  }
  auto instanceBuffer = device->makeBuffer(
      std::span(reinterpret_cast<const std::uint8_t*>(instances.data()), instances.size() * sizeof(Instance)),
      gpu::StorageMode::gpuPrivate);
  // The real indices begin after two 4-byte entries, so the 32-bit draw passes a byte offset of 8.
  // The 16-bit list has no padding and is drawn from offset 0.
  const std::uint32_t indices32[] = {7, 7, 0, 1, 2, 0, 2, 3};  // two padding indices first
  const std::uint16_t indices16[] = {0, 1, 2, 0, 2, 3};
  auto index32 =
      device->makeBuffer(std::span(reinterpret_cast<const std::uint8_t*>(indices32), sizeof indices32),
                         gpu::StorageMode::shared);
  auto index16 =
      device->makeBuffer(std::span(reinterpret_cast<const std::uint8_t*>(indices16), sizeof indices16),
                         gpu::StorageMode::shared);
  ASSERT_TRUE(vertices && instanceBuffer && index32 && index16);

  for (bool sixteen : {false, true}) {
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(clearPass(*colour, {0, 0, 1, 1}));
    ASSERT_NE(encoder, nullptr);
    encoder->setRenderPipelineState(*pso);
    encoder->setVertexBuffer(vertices.get(), 0, 0);
    encoder->setVertexBuffer(instanceBuffer.get(), 0, 2);
    if (sixteen) {
      // Six indices for two instances, with base vertex 4 and base instance 3. Index 0 thus
      // fetches vertex 4, the first corner of the quad, and the two copies use elements 3 and 4 of
      // the instance buffer.
      encoder->drawIndexedPrimitives(gpu::PrimitiveType::triangle, 6, gpu::IndexType::uint16, *index16, 0, 2,
                                     4, 3);
    } else {
      encoder->drawIndexedPrimitives(gpu::PrimitiveType::triangle, 6, gpu::IndexType::uint32, *index32, 8, 2,
                                     4, 3);
    }
    encoder->endEncoding();
    commands->waitUntilCompleted();

    const auto pixels = readAll(*colour);
    // Cell i of the grid has its centre at pixel (2 + 4 (i mod 4), 2 + 4 (i div 4)).
    for (int i = 0; i < 6; ++i) {
      const auto texel = texelBGRA(pixels, 16, 2 + 4 * (i % 4), 2 + 4 * (i / 4));
      if (i == 3 || i == 4) {
        // Red must be 153 for instance 3 and 204 for instance 4, within one step of rounding. A
        // draw that ignored the base instance would fill cells 0 and 1 instead.
        EXPECT_NEAR(texel[2], 255 * i / 5, 1) << "instance " << i;
        EXPECT_EQ(texel[1], 255) << "instance " << i;
      } else {
        EXPECT_EQ(texel, kBlue) << "instance " << i << (sixteen ? " (16-bit)" : " (32-bit)");
      }
    }
  }
}

// Slot 1 and slot 2 of the vertex and fragment stages are separate bindings.
TEST_F(RenderTest, VertexAndFragmentSlotsAreSeparate) {
  // A float target keeps the sums below free of 8-bit rounding.
  auto colour = target(PixelFormat::rgba32Float, 4, 4);
  auto pso = pipeline("vs_plain", "fs_tinted", PixelFormat::rgba32Float);
  auto vertices = positions({-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f});
  // The shader adds only the first four numbers. The nines after them would show up clearly if the
  // buffer were read from the wrong offset.
  const float lights[8] = {0.125f, 0.25f, 0.0f, 0.0f, 9, 9, 9, 9};
  auto lightBuffer = device->makeBuffer(
      std::span(reinterpret_cast<const std::uint8_t*>(lights), sizeof lights), gpu::StorageMode::shared);
  ASSERT_TRUE(colour && pso && vertices && lightBuffer);
  const float vertexTint[4] = {0.5f, 0.5f, 1.0f, 1.0f};
  const float fragmentTint[4] = {0.5f, 0.25f, 0.75f, 1.0f};

  auto commands = queue->makeCommandBuffer();
  auto encoder = commands->makeRenderCommandEncoder(clearPass(*colour, {0, 0, 0, 0}));
  ASSERT_NE(encoder, nullptr);
  encoder->setRenderPipelineState(*pso);
  encoder->setVertexBuffer(vertices.get(), 0, 0);
  // Both stages use slot 1 for different bytes. Were the slot shared, the second call would
  // replace the first and both factors would be the fragment tint.
  encoder->setVertexBytes(vertexTint, sizeof vertexTint, 1);
  encoder->setFragmentBytes(fragmentTint, sizeof fragmentTint, 1);
  encoder->setFragmentBuffer(lightBuffer.get(), 0, 2);
  encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
  encoder->endEncoding();
  commands->waitUntilCompleted();

  const auto bytes = readAll(*colour);
  float texel[4];
  // Texel (2, 1) of a 4-wide target with 16 bytes per texel starts at byte 96.
  std::memcpy(texel, &bytes[(1 * 4 + 2) * 16], sizeof texel);
  // Vertex tint times fragment tint plus the first light. Red is 0.5 * 0.5 + 0.125 = 0.375; green
  // reaches the same value from different numbers.
  EXPECT_FLOAT_EQ(texel[0], 0.5f * 0.5f + 0.125f);
  EXPECT_FLOAT_EQ(texel[1], 0.5f * 0.25f + 0.25f);
  EXPECT_FLOAT_EQ(texel[2], 0.75f);
  EXPECT_FLOAT_EQ(texel[3], 1.0f);
}

// A bgra8 texture written as B, G, R, A bytes samples as the right colours, texture row 0 at the top
// and texture coordinate (0, 0) at the top-left texel.
TEST_F(RenderTest, SamplingKeepsTexelsInPlace) {
  gpu::TextureDescriptor desc;
  desc.format = PixelFormat::bgra8Unorm;
  desc.width = 2;
  desc.height = 2;
  auto image = device->makeTexture(desc);
  auto colour = target(PixelFormat::rgba8Unorm, 2, 2);
  auto pso = pipeline("vs_fullscreen", "fs_image", PixelFormat::rgba8Unorm);
  // The descriptor keeps its defaults. Image and target are both 2 x 2, so each pixel centre falls
  // on a texel centre, for example u = 0.25 for the left column.
  gpu::SamplerDescriptor nearest;
  auto sampler = device->makeSamplerState(nearest);
  ASSERT_TRUE(image && colour && pso && sampler);
  const std::vector<std::uint8_t> bgra{0,   0, 255, 255, 0,   255, 0,   255,   // red, green (top row)
                                       255, 0, 0,   255, 255, 255, 255, 255};  // blue, white
  // The whole image at level 0 and slice 0; the last number is the row length in bytes, 2 texels
  // of 4 bytes.
  ASSERT_TRUE(image->replaceRegion({0, 0, 2, 2}, 0, 0, bgra, 8));

  auto commands = queue->makeCommandBuffer();
  auto encoder = commands->makeRenderCommandEncoder(clearPass(*colour, {0, 0, 0, 0}));
  ASSERT_NE(encoder, nullptr);
  encoder->setRenderPipelineState(*pso);
  encoder->setFragmentTexture(image.get(), 0);
  encoder->setFragmentSamplerState(sampler.get(), 0);
  // No vertex buffer is bound, because this vertex function takes its corners from a table in the
  // shader.
  encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
  encoder->endEncoding();
  commands->waitUntilCompleted();
  // The target stores R, G, B, A while the image was written as B, G, R, A. The first texel goes
  // in as 0, 0, 255, 255 and comes out as 255, 0, 0, 255; any flip would also change the order of
  // the four colours.
  EXPECT_EQ(readAll(*colour),
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
}

TEST_F(RenderTest, CompareSamplersTestTheReferenceAgainstTheTexel) {
  gpu::TextureDescriptor desc;
  desc.format = PixelFormat::depth32Float;
  desc.width = 2;
  desc.height = 1;
  auto depth = device->makeTexture(desc);
  auto colour = target(PixelFormat::rgba8Unorm, 2, 1);
  auto pso = pipeline("vs_fullscreen", "fs_shadow", PixelFormat::rgba8Unorm);
  gpu::SamplerDescriptor compare;
  // Setting a compare function is what makes this a sampler for shadow lookups: it returns the
  // outcome of the test instead of the stored depth.
  compare.compareFunction = gpu::CompareFunction::lessEqual;
  auto sampler = device->makeSamplerState(compare);
  ASSERT_TRUE(depth && colour && pso && sampler);
  const float depths[2] = {0.3f, 0.7f};
  ASSERT_TRUE(depth->replaceRegion(
      {0, 0, 2, 1}, 0, 0, std::span(reinterpret_cast<const std::uint8_t*>(depths), sizeof depths), 8));
  auto commands = queue->makeCommandBuffer();
  // Mid-grey differs from both possible outcomes, 0 and 255, so a pixel that was never drawn
  // cannot pass.
  auto encoder = commands->makeRenderCommandEncoder(clearPass(*colour, {0.5, 0.5, 0.5, 0.5}));
  ASSERT_NE(encoder, nullptr);
  encoder->setRenderPipelineState(*pso);
  // Texture and sampler both go into slot 1, where the shader declares its shadow map; slot 0 is
  // for the plain image.
  encoder->setFragmentTexture(depth.get(), 1);
  encoder->setFragmentSamplerState(sampler.get(), 1);
  encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
  encoder->endEncoding();
  commands->waitUntilCompleted();
  // With 4 bytes per pixel, byte 0 is red of the left pixel and byte 4 is red of the right one.
  // The shader uses the fixed reference 0.5 for both.
  const auto pixels = readAll(*colour);
  EXPECT_EQ(pixels[0], 0);    // reference 0.5 is not <= 0.3
  EXPECT_EQ(pixels[4], 255);  // reference 0.5 <= 0.7
}

// Source over destination by the source's alpha, as the water pipeline blends.
TEST_F(RenderTest, BlendingMixesByTheSourceAlpha) {
  auto colour = target(PixelFormat::bgra8Unorm, 4, 4);
  gpu::RenderPipelineDescriptor desc;
  desc.vertexFunction = function(lib, "vs_fullscreen");
  desc.fragmentFunction = function(lib, "fs_translucent_red");
  // A reference, so the settings below go into the descriptor itself and not into a copy.
  auto& blend = desc.colorAttachments[0];
  blend.pixelFormat = PixelFormat::bgra8Unorm;
  blend.blendingEnabled = true;
  blend.sourceRGBBlendFactor = gpu::BlendFactor::sourceAlpha;
  blend.destinationRGBBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
  // Alpha has its own factors: the source alpha counts in full here, whereas the colours are
  // weighted by it.
  blend.sourceAlphaBlendFactor = gpu::BlendFactor::one;
  blend.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
  auto pso = device->makeRenderPipelineState(desc);
  ASSERT_TRUE(colour && pso);
  auto commands = queue->makeCommandBuffer();
  // The half-transparent background makes the alpha rule visible. The result is 0.9 + 0.1 * 0.5 =
  // 0.95; weighting the source alpha by itself would give 0.86.
  auto encoder = commands->makeRenderCommandEncoder(clearPass(*colour, {0, 0, 1, 0.5}));
  ASSERT_NE(encoder, nullptr);
  encoder->setRenderPipelineState(*pso);
  encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
  encoder->endEncoding();
  commands->waitUntilCompleted();
  const auto texel = texelBGRA(readAll(*colour), 4, 1, 1);
  EXPECT_NEAR(texel[0], 0.1 * 255, 1.0);                // blue: 0.1 of the destination
  EXPECT_EQ(texel[1], 0);                               // green
  EXPECT_NEAR(texel[2], 0.9 * 255, 1.0);                // red: 0.9 of the source
  EXPECT_NEAR(texel[3], (0.9 + 0.1 * 0.5) * 255, 1.0);  // alpha: source + 0.1 destination
}

// Load keeps, clear replaces, and a pass into one slice and level of an array leaves the rest.
TEST_F(RenderTest, LoadActionsAndArraySlices) {
  gpu::TextureDescriptor desc;
  desc.type = gpu::TextureType::texture2DArray;
  desc.format = PixelFormat::bgra8Unorm;
  desc.width = 8;
  desc.height = 8;
  desc.arrayLength = 3;
  desc.mipLevelCount = 2;
  desc.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
  auto array = device->makeTexture(desc);
  ASSERT_NE(array, nullptr);
  // Runs a pass without any draw on one slice and level, so only its load action can change the
  // texture. The wait at the end makes the passes take effect in the order of the calls.
  auto runPass = [&](std::uint32_t slice, std::uint32_t level, gpu::LoadAction load, gpu::ClearColor clear) {
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = array.get();
    pass.colorAttachments[0].slice = slice;
    pass.colorAttachments[0].level = level;
    pass.colorAttachments[0].loadAction = load;
    pass.colorAttachments[0].clearColor = clear;
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(pass);
    ASSERT_NE(encoder, nullptr);
    encoder->endEncoding();
    commands->waitUntilCompleted();
  };
  // First gives all six slice and level pairs a known green, so that a later write to the wrong
  // place shows.
  for (std::uint32_t slice = 0; slice < 3; ++slice) {
    for (std::uint32_t level = 0; level < 2; ++level) {
      runPass(slice, level, gpu::LoadAction::clear, {0, 1, 0, 1});
    }
  }
  runPass(2, 1, gpu::LoadAction::clear, {1, 0, 0, 1});
  runPass(2, 1, gpu::LoadAction::load, {0, 0, 1, 1});  // load ignores the clear colour
  struct Case {
    std::uint32_t slice, level;
    std::array<int, 4> expected;
  };
  // The first case is the changed level. The others differ from it in level, in slice and in both,
  // and must still be green.
  for (const Case& c : {Case{2, 1, kRed}, Case{2, 0, kGreen}, Case{1, 1, kGreen}, Case{0, 0, kGreen}}) {
    const auto pixels = readAll(*array, c.level, c.slice);
    // Level 1 is only 4 texels wide, so the row length has to come from the level that was read.
    // Texel (1, 1) is number 5 there but number 9 at level 0.
    EXPECT_EQ(texelBGRA(pixels, array->widthAtLevel(c.level), 1, 1), c.expected) << c.slice << "/" << c.level;
  }
}

TEST_F(RenderTest, TwoColourTargetsTakeTheirOwnOutputs) {
  auto first = target(PixelFormat::bgra8Unorm, 4, 4);
  auto second = target(PixelFormat::bgra8Unorm, 4, 4);
  gpu::RenderPipelineDescriptor desc;
  desc.vertexFunction = function(lib, "vs_fullscreen");
  desc.fragmentFunction = function(lib, "fs_two_targets");
  // Both formats are declared, one for each output location of the fragment function.
  desc.colorAttachments[0].pixelFormat = PixelFormat::bgra8Unorm;
  desc.colorAttachments[1].pixelFormat = PixelFormat::bgra8Unorm;
  auto pso = device->makeRenderPipelineState(desc);
  ASSERT_TRUE(first && second && pso);
  auto pass = clearPass(*first, {0, 0, 0, 1});
  // The helper only fills the first attachment, so the second is added by hand.
  pass.colorAttachments[1].texture = second.get();
  pass.colorAttachments[1].loadAction = gpu::LoadAction::clear;
  auto commands = queue->makeCommandBuffer();
  auto encoder = commands->makeRenderCommandEncoder(pass);
  ASSERT_NE(encoder, nullptr);
  encoder->setRenderPipelineState(*pso);
  encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
  encoder->endEncoding();
  commands->waitUntilCompleted();
  // One draw writes both targets. Red in the first and blue in the second shows that the outputs
  // are neither swapped nor copied to both.
  EXPECT_EQ(texelBGRA(readAll(*first), 4, 3, 3), kRed);
  EXPECT_EQ(texelBGRA(readAll(*second), 4, 3, 3), kBlue);
}

// An unusable pass gives a null encoder, and the command buffer can still be used afterwards:
// every attempt below is made on the same one.
TEST_F(RenderTest, PassesThatCannotRenderGiveNoEncoder) {
  auto colour = target(PixelFormat::bgra8Unorm, 8, 8);
  auto small = target(PixelFormat::depth32Float, 4, 4);
  // The usage is left at its default, without asking for a render target, and a pass into such a
  // texture is refused.
  gpu::TextureDescriptor readOnly;
  readOnly.width = 8;
  readOnly.height = 8;
  auto sampledOnly = device->makeTexture(readOnly);
  ASSERT_TRUE(colour && small && sampledOnly);
  auto commands = queue->makeCommandBuffer();

  gpu::RenderPassDescriptor empty;
  EXPECT_EQ(commands->makeRenderCommandEncoder(empty), nullptr);
  auto mismatched = clearPass(*colour, {});
  // The depth texture is 4 x 4 and the colour texture 8 x 8; attachments of one pass must agree in
  // size.
  mismatched.depthAttachment.texture = small.get();
  EXPECT_EQ(commands->makeRenderCommandEncoder(mismatched), nullptr);
  EXPECT_EQ(commands->makeRenderCommandEncoder(clearPass(*sampledOnly, {})), nullptr);
  EXPECT_EQ(commands->makeRenderCommandEncoder(clearPass(*small, {})), nullptr);  // depth as colour

  // One encoder of a device at a time.
  auto open = commands->makeRenderCommandEncoder(clearPass(*colour, {}));
  ASSERT_NE(open, nullptr);
  // While the render encoder is open, neither its own command buffer nor a new one from the queue
  // can start another encoder, as the next two checks show. Ending the encoder lifts the block, so
  // every encoder has to be ended before the next is made.
  EXPECT_EQ(commands->makeBlitCommandEncoder(), nullptr);
  EXPECT_EQ(queue->makeCommandBuffer()->makeComputeCommandEncoder(), nullptr);
  open->endEncoding();
  EXPECT_NE(commands->makeBlitCommandEncoder(), nullptr);
}

// A timer holds the GPU time of the last pass it was attached to, once that pass has run, and no
// other pass changes it.
TEST_F(RenderTest, PassTimersMeasureThePassesTheyAreAttachedTo) {
  auto first = device->makePassTimer();
  auto second = device->makePassTimer();
  ASSERT_TRUE(first && second) << "a GL 4.5 device has timer queries";
  EXPECT_FALSE(first->elapsedNanoseconds().has_value()) << "no pass timed yet";
  auto colour = target(PixelFormat::bgra8Unorm, 256, 256);
  auto draw = pipeline("vs_fullscreen", "fs_colour");
  ASSERT_TRUE(colour && draw);

  auto commands = queue->makeCommandBuffer();
  for (gpu::PassTimer* timer : {first.get(), second.get()}) {
    auto pass = clearPass(*colour, {0, 0, 0, 1});
    pass.timer = timer;
    auto encoder = commands->makeRenderCommandEncoder(pass);
    ASSERT_NE(encoder, nullptr);
    encoder->setRenderPipelineState(*draw);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
  }
  commands->waitUntilCompleted();
  const auto firstTime = first->elapsedNanoseconds();
  ASSERT_TRUE(firstTime.has_value());
  ASSERT_TRUE(second->elapsedNanoseconds().has_value());
  EXPECT_GT(*firstTime, 0u);

  auto untimed = queue->makeCommandBuffer();
  untimed->makeRenderCommandEncoder(clearPass(*colour, {1, 1, 1, 1}))->endEncoding();
  untimed->waitUntilCompleted();
  EXPECT_EQ(first->elapsedNanoseconds(), firstTime);
}

}  // namespace
}  // namespace gputest
