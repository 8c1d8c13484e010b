// Programs, compute dispatch, command buffer completion and the threading contract.

#include <cstring>
#include <thread>

#include "GpuTestSupport.h"

namespace gputest {
namespace {

using gpu::PixelFormat;

// Writes, for texel (x, y) of slice z, (x, y, z, 1) / 255 into an rgba8 array and counts every thread
// into a storage buffer.
constexpr const char* kKernel = R"GLSL(
#ifdef GLOAM_COMPUTE
layout(binding = GLOAM_IMAGE(0), rgba8) uniform writeonly image2DArray target;
layout(std430, binding = GLOAM_BUFFER(1)) buffer Counts { uint threadCount; uint values[]; };
layout(std140, binding = GLOAM_BUFFER(2)) uniform Params { uvec4 sizeAndSlices; };

void cs_fill() {
  uvec3 id = gl_GlobalInvocationID;
  if (id.x >= sizeAndSlices.x || id.y >= sizeAndSlices.y || id.z >= sizeAndSlices.z) {
    return;
  }
  imageStore(target, ivec3(id), vec4(vec3(id) / 255.0, 1.0));
  atomicAdd(threadCount, 1u);
  values[id.z * sizeAndSlices.x * sizeAndSlices.y + id.y * sizeAndSlices.x + id.x] = id.x * 1000u + id.y;
}
#endif
)GLSL";

// Runs one kernel over three slices and checks both of its outputs, the texture and the storage
// buffer, against values computed from the thread's position.
TEST_F(GpuTest, ComputeDispatchFillsATextureArrayAndABuffer) {
  auto lib = library(kKernel);
  ASSERT_NE(lib, nullptr);
  auto fn = lib->makeFunction("cs_fill");
  ASSERT_TRUE(fn);
  std::string log;
  auto pipeline = device->makeComputePipelineState(*fn, {16, 16, 1}, &log);
  ASSERT_NE(pipeline, nullptr) << log;
  EXPECT_EQ(pipeline->threadsPerThreadgroup().width, 16u);

  // 40 x 20 is not a multiple of the group size: the kernel's bounds check keeps the edge threads out.
  constexpr std::uint32_t kWidth = 40, kHeight = 20, kSlices = 3;
  gpu::TextureDescriptor desc;
  desc.type = gpu::TextureType::texture2DArray;
  desc.width = kWidth;
  desc.height = kHeight;
  desc.arrayLength = kSlices;
  desc.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
  auto texture = device->makeTexture(desc);
  // The buffer starts with the 4-byte thread counter, followed by one 4-byte value per texel: 4 +
  // 4 * 40 * 20 * 3 = 9604 bytes.
  const std::uint64_t valueBytes = 4 + 4ull * kWidth * kHeight * kSlices;
  auto counts = device->makeBuffer(valueBytes, gpu::StorageMode::shared);
  ASSERT_TRUE(texture && counts);
  // The kernel adds to the counter without resetting it, so the counter must be zero before the
  // dispatch.
  std::memset(counts->contents().data(), 0, valueBytes);
  // Fills the uvec4 of the uniform block, 16 bytes in all. The kernel does not read the fourth
  // number.
  const std::uint32_t params[4] = {kWidth, kHeight, kSlices, 0};

  auto commands = queue->makeCommandBuffer();
  auto encoder = commands->makeComputeCommandEncoder();
  ASSERT_NE(encoder, nullptr);
  // The slot numbers here must match the kernel's binding declarations: image 0, storage buffer 1
  // and uniform block 2.
  encoder->setComputePipelineState(*pipeline);
  encoder->setTexture(texture.get(), 0);
  encoder->setBuffer(counts.get(), 0, 1);
  encoder->setBytes(params, sizeof params, 2);
  // Counts groups, not threads. Width 40 needs three groups of 16 and height 20 needs two, so 48 x
  // 32 threads start per slice and 40 x 20 of them pass the kernel's check.
  encoder->dispatchThreadgroups(3, 2, kSlices);
  encoder->endEncoding();
  // No commit is made by hand; the reads below rely on this call to see the work through to its
  // end.
  commands->waitUntilCompleted();

  std::uint32_t threads = 0;
  std::memcpy(&threads, counts->contents().data(), 4);
  // 40 * 20 * 3 = 2400 threads. A higher count would mean that edge threads got past the check.
  EXPECT_EQ(threads, kWidth * kHeight * kSlices);
  for (std::uint32_t z = 0; z < kSlices; ++z) {
    const auto texels = readAll(*texture, 0, z);
    // Samples rows 0, 7 and 14 and columns 0, 9, 18, 27 and 36 of every slice.
    for (std::uint32_t y = 0; y < kHeight; y += 7) {
      for (std::uint32_t x = 0; x < kWidth; x += 9) {
        const std::size_t at = (std::size_t{y} * kWidth + x) * 4;
        // The kernel stored x / 255 in an 8-bit normalized channel, which reads back as exactly x
        // because every coordinate here is below 256.
        ASSERT_EQ(texels[at], x);
        ASSERT_EQ(texels[at + 1], y);
        ASSERT_EQ(texels[at + 2], z);
        ASSERT_EQ(texels[at + 3], 255);
        std::uint32_t value = 0;
        // Uses the kernel's own index formula, after the 4-byte counter. For x = 9, y = 7, z = 1
        // the index is (1 * 20 + 7) * 40 + 9 = 1089, at byte 4360, and the value there is 9007.
        std::memcpy(&value, counts->contents().data() + 4 + 4 * ((z * kHeight + y) * kWidth + x), 4);
        ASSERT_EQ(value, x * 1000 + y);
      }
    }
  }
}

// Creation failures are reported by an empty result plus text in the optional log, so a caller can
// go on. The test goes through libraries, functions, render pipelines and compute pipelines in
// that order.
TEST_F(GpuTest, BrokenSourcesAndUnknownFunctionsYieldNothing) {
  std::string log;
  EXPECT_EQ(
      device->makeLibrary("#ifdef GLOAM_VERTEX\nvoid vs_main() { gl_Position = vec4(1.0) }\n#endif\n", &log),
      nullptr);
  EXPECT_NE(log.find("2("), std::string::npos) << "the message points at the caller's line: " << log;
  // Cleared before each attempt, so that a message left by the previous failure cannot satisfy the
  // next check.
  log.clear();
  EXPECT_EQ(device->makeLibrary("void helper() {}\n", &log), nullptr) << "a source with no stage";
  EXPECT_FALSE(log.empty());
  log.clear();
  EXPECT_EQ(device->makeLibrary("#ifdef GLOAM_FRAGMENT\nvoid fs() { undefinedCall(); }\n#endif\n", &log),
            nullptr);
  EXPECT_NE(log.find("fragment"), std::string::npos) << log;

  auto lib = library(
      "#ifdef GLOAM_VERTEX\nvoid vs_a() { gl_Position = vec4(0.0); }\n#endif\n"
      "#ifdef GLOAM_FRAGMENT\nlayout(location = 0) out vec4 o;\nvoid fs_a() { o = vec4(1.0); }\n#endif\n"
      "void helper(int x) {}\n");
  ASSERT_NE(lib, nullptr);
  EXPECT_TRUE(lib->makeFunction("vs_a"));
  // Only the full name of a stage function is found. "vs_" is just the beginning of one, helper
  // exists but is no stage entry point, and a text that continues past the name with more code is
  // refused as well.
  for (const char* missing : {"vs_b", "vs_", "helper", "", "vs_a(); void x", "1abc"}) {
    EXPECT_FALSE(lib->makeFunction(missing)) << missing;
  }

  // A fragment function in the vertex slot does not link, nor does a missing vertex function.
  gpu::RenderPipelineDescriptor swapped;
  swapped.vertexFunction = lib->makeFunction("fs_a");
  swapped.fragmentFunction = lib->makeFunction("vs_a");
  swapped.colorAttachments[0].pixelFormat = PixelFormat::bgra8Unorm;
  log.clear();
  EXPECT_EQ(device->makeRenderPipelineState(swapped, &log), nullptr);
  EXPECT_FALSE(log.empty());
  gpu::RenderPipelineDescriptor noVertex;
  noVertex.fragmentFunction = lib->makeFunction("fs_a");
  EXPECT_EQ(device->makeRenderPipelineState(noVertex), nullptr);
  gpu::RenderPipelineDescriptor depthAsColour;
  depthAsColour.vertexFunction = lib->makeFunction("vs_a");
  depthAsColour.fragmentFunction = lib->makeFunction("fs_a");
  depthAsColour.colorAttachments[0].pixelFormat = PixelFormat::depth32Float;
  EXPECT_EQ(device->makeRenderPipelineState(depthAsColour), nullptr);

  // A depth-only pipeline has no fragment function.
  gpu::RenderPipelineDescriptor depthOnly;
  depthOnly.vertexFunction = lib->makeFunction("vs_a");
  depthOnly.depthAttachmentPixelFormat = PixelFormat::depth32Float;
  // The same vertex function failed above with a depth format in a colour slot; given as the depth
  // attachment format, it links without a fragment stage.
  EXPECT_NE(device->makeRenderPipelineState(depthOnly), nullptr);

  auto kernel = library(kKernel);
  ASSERT_NE(kernel, nullptr);
  auto fill = kernel->makeFunction("cs_fill");
  ASSERT_TRUE(fill);
  // Group sizes are checked on creation: a zero dimension is refused, and so is 4096 x 4096, more
  // than 16 million threads in one group. The last case has an ordinary size but a function of the
  // wrong stage.
  EXPECT_EQ(device->makeComputePipelineState(*fill, {0, 1, 1}), nullptr);
  EXPECT_EQ(device->makeComputePipelineState(*fill, {4096, 4096, 1}), nullptr);
  EXPECT_EQ(device->makeComputePipelineState(*lib->makeFunction("vs_a"), {1, 1, 1}), nullptr);
}

TEST_F(GpuTest, CompletionHandlersRunOnceInCommitOrder) {
  std::vector<int> order;
  std::vector<std::unique_ptr<gpu::CommandBuffer>> buffers;
  auto scratch = device->makeBuffer(1 << 20, gpu::StorageMode::gpuPrivate);
  auto other = device->makeBuffer(1 << 20, gpu::StorageMode::gpuPrivate);
  ASSERT_TRUE(scratch && other);
  for (int i = 0; i < 3; ++i) {
    auto commands = queue->makeCommandBuffer();
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::notCommitted);
    auto blit = commands->makeBlitCommandEncoder();
    blit->copyBuffer(*scratch, 0, *other, 0, 1 << 20);
    blit->endEncoding();
    commands->addCompletedHandler([&order, i] { order.push_back(i); });
    commands->commit();
    EXPECT_NE(commands->status(), gpu::CommandBufferStatus::notCommitted);
    buffers.push_back(std::move(commands));
  }
  buffers[2]->waitUntilCompleted();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (const auto& buffer : buffers) {
    EXPECT_EQ(buffer->status(), gpu::CommandBufferStatus::completed);
  }
  EXPECT_EQ(device->processCompletedWork(), 0u);
  EXPECT_EQ(order.size(), 3u);

  // A handler of a buffer released right after commit still runs, once, from the owning thread's
  // polling.
  int ran = 0;
  {
    auto commands = queue->makeCommandBuffer();
    commands->addCompletedHandler([&ran] { ++ran; });
    commands->commit();
  }
  for (int i = 0; i < 60000 && ran == 0; ++i) {
    device->processCompletedWork();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ran, 1);
  device->waitUntilIdle();
  EXPECT_EQ(ran, 1);
}

// However fast the GPU finishes, a buffer's handlers never run inside its own commit: a later
// commit, a poll or a wait runs them.
TEST_F(GpuTest, ABuffersHandlersNeverRunInsideItsOwnCommit) {
  std::vector<int> ran;
  std::vector<std::unique_ptr<gpu::CommandBuffer>> buffers;
  for (int i = 0; i < 200; ++i) {
    auto commands = queue->makeCommandBuffer();
    commands->addCompletedHandler([&ran, i] { ran.push_back(i); });
    commands->commit();
    // Commit i may run handlers of earlier buffers, so the list may hold entries, but the last
    // must be below i. As handlers run in commit order, checking the last one covers the rest.
    ASSERT_TRUE(ran.empty() || ran.back() < i) << "buffer " << i << " ran its handler inside its commit";
    buffers.push_back(std::move(commands));
  }
  device->waitUntilIdle();
  ASSERT_EQ(ran.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

// Many small uniform blocks in flight at once reach their draws intact.
TEST_F(GpuTest, StagedBytesSurviveUntilTheirCommandsComplete) {
  auto lib = library(R"GLSL(
#ifdef GLOAM_VERTEX
layout(std140, binding = GLOAM_BUFFER(1)) uniform Where { vec4 where; };
layout(location = 0) out vec4 vWhere;
void vs_point() { gl_Position = vec4(where.xy, 0.5, 1.0); gl_PointSize = 1.0; vWhere = where; }
#endif
#ifdef GLOAM_FRAGMENT
layout(location = 0) in vec4 vWhere;
layout(location = 0) out vec4 o;
void fs_point() { o = vec4(vWhere.zw, 0.0, 1.0); }
#endif
)GLSL");
  ASSERT_NE(lib, nullptr);
  gpu::RenderPipelineDescriptor desc;
  desc.vertexFunction = lib->makeFunction("vs_point");
  desc.fragmentFunction = lib->makeFunction("fs_point");
  // Float channels hold the coordinates 0 to 63 exactly, so the final comparison needs no
  // tolerance.
  desc.colorAttachments[0].pixelFormat = PixelFormat::rgba32Float;
  auto pso = device->makeRenderPipelineState(desc);
  auto colour = target(PixelFormat::rgba32Float, 64, 64);
  ASSERT_TRUE(pso && colour);
  // 4096 points, one per block, over several command buffers in flight together: more blocks
  // than one staging chunk holds.
  std::vector<std::unique_ptr<gpu::CommandBuffer>> inFlight;
  for (int batch = 0; batch < 4; ++batch) {
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = colour.get();
    // Only the first batch clears; the later ones load, otherwise each would erase the points
    // drawn before it.
    pass.colorAttachments[0].loadAction = batch == 0 ? gpu::LoadAction::clear : gpu::LoadAction::load;
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(pass);
    ASSERT_NE(encoder, nullptr);
    encoder->setRenderPipelineState(*pso);
    for (int i = batch * 1024; i < (batch + 1) * 1024; ++i) {
      const int x = i % 64;
      const int y = i / 64;
      // Puts the point on the centre of pixel (x, y) and passes the coordinates along as its
      // colour. Clip y points up while rows count down, hence the flip. For i = 1027, x = 3 and y
      // = 16, which gives the clip position (-0.890625, 0.484375).
      const float where[4] = {(static_cast<float>(x) + 0.5f) / 32.0f - 1.0f,
                              1.0f - (static_cast<float>(y) + 0.5f) / 32.0f, static_cast<float>(x),
                              static_cast<float>(y)};
      // The array is reused for the next point long before the GPU draws this one, so the encoder
      // has to keep the bytes as they are now. If staging space were recycled too early, a point
      // would land on another's pixel or carry its colour.
      encoder->setVertexBytes(where, sizeof where, 1);
      encoder->drawPrimitives(gpu::PrimitiveType::point, 0, 1);
    }
    encoder->endEncoding();
    commands->commit();
    inFlight.push_back(std::move(commands));
  }
  device->waitUntilIdle();
  const auto bytes = readAll(*colour);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      float texel[2];
      // A texel has four floats, 16 bytes; the first two carry the coordinates that the vertex
      // stage passed on.
      std::memcpy(texel, &bytes[(static_cast<std::size_t>(y) * 64 + x) * 16], sizeof texel);
      ASSERT_EQ(texel[0], static_cast<float>(x)) << x << "," << y;
      ASSERT_EQ(texel[1], static_cast<float>(y)) << x << "," << y;
    }
  }
}

TEST_F(GpuTest, TwoDevicesOnOneThreadKeepTheirOwnObjects) {
  auto second = gpu::createHeadlessDevice();
  ASSERT_NE(second, nullptr);
  const std::vector<std::uint8_t> a(256, 0xaa);
  const std::vector<std::uint8_t> b(256, 0xbb);
  auto first = device->makeBuffer(a, gpu::StorageMode::gpuPrivate);
  auto other = second->makeBuffer(b, gpu::StorageMode::gpuPrivate);
  ASSERT_TRUE(first && other);
  std::vector<std::uint8_t> back(256);
  // Alternating the reads makes the library change between the devices each time; a mix-up would
  // return the other fill byte.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(first->read(0, back));
    EXPECT_EQ(back, a);
    ASSERT_TRUE(other->read(0, back));
    EXPECT_EQ(back, b);
  }
  // The second device may go first; the first keeps working.
  other.reset();
  second.reset();
  ASSERT_TRUE(first->read(0, back));
  EXPECT_EQ(back, a);
}

TEST_F(GpuTest, UseOffTheOwningThreadIsABrokenContract) {
  // This style runs the test program afresh for the death check instead of continuing in a forked
  // copy, which matters once the process has several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto buffer = device->makeBuffer(16, gpu::StorageMode::gpuPrivate);
  ASSERT_NE(buffer, nullptr);
  // The braces keep the whole worker inside the statement that must die. The read on the worker
  // thread has to stop the process with a message that names the owning thread.
  EXPECT_DEATH(
      {
        std::thread worker([&] {
          std::vector<std::uint8_t> out(16);
          buffer->read(0, out);
        });
        worker.join();
      },
      "owning thread");
}

}  // namespace
}  // namespace gputest
