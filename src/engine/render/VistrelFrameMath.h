#pragma once

// The arithmetic of the renderer's frame loop, free of GPU objects so that it can be checked on its
// own: the world step's dt, the frame-target sizes, the smoothed frame rate, and the packing of
// the scene builder's batches into one frame's instance buffer, and which point lights can reach
// a draw's surfaces.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/core/VistrelGPURecords.h"
#include "engine/core/VistrelSceneBuilder.h"

class VistrelLoadedMesh;

// Frames in flight, and instance buffers in the ring.
inline constexpr std::size_t kVistrelFramesInFlight = 3;
// Instances one frame can draw.
inline constexpr std::size_t kVistrelInstanceCapacity = 3072;
// The smallest side of a frame target.
inline constexpr std::int64_t kVistrelMinTargetSide = 64;
// The frame rate the smoothing starts from.
inline constexpr double kVistrelInitialSmoothedFPS = 120.0;

// The world step for a frame interval: limited to 0.001-0.05 s (NaN gives the lower limit).
float vistrelFrameStepDt(double intervalSec);

struct VistrelTargetSize {
  std::int64_t width = 0;
  std::int64_t height = 0;

  friend bool operator==(const VistrelTargetSize&, const VistrelTargetSize&) = default;
};

// The whole part of a drawable's size in pixels, each side at least 64 (NaN and negative sides
// give 64; sides beyond what a texture could have are capped far above any device's limit).
VistrelTargetSize vistrelFrameTargetSize(double drawableWidth, double drawableHeight);

// Each side at least 64.
VistrelTargetSize vistrelAtLeastMinTarget(std::int64_t width, std::int64_t height);

// The bloom target of a frame target: half of each side, rounded down.
VistrelTargetSize vistrelBloomTargetSize(VistrelTargetSize frame);

// The frame rate after one completed frame that took `frameMs` (counted as at least 1 ms).
double vistrelSmoothedFPS(double previousFPS, double frameMs);

// One instanced draw of a frame.
struct VistrelDrawItem {
  const VistrelLoadedMesh* mesh = nullptr;
  std::uint32_t firstInstance = 0;
  std::uint32_t instanceCount = 0;

  friend bool operator==(const VistrelDrawItem&, const VistrelDrawItem&) = default;
};

// Copies the builder's instances into `ring`, stems in ascending text order and instances in push
// order, one draw item per stem that has a mesh (`meshFor(stem)` returns it, or null) and a
// non-empty batch. Packing stops when `ring` is full; the batch that overflows is cut. `items` is
// cleared first and reused, so the frame loop allocates nothing once it has warmed up. Returns the
// number of instances packed.
template <class MeshLookup>
std::size_t vistrelPackInstances(const VistrelSceneBuilder& builder, MeshLookup&& meshFor,
                                 std::span<VistrelInstanceGPU> ring, std::vector<VistrelDrawItem>& items) {
  items.clear();
  std::size_t packed = 0;
  for (const auto& [stem, batch] : builder.batchesByStem) {
    const VistrelLoadedMesh* mesh = meshFor(stem);
    if (mesh == nullptr || batch.empty()) {
      continue;
    }
    const std::size_t remaining = ring.size() - packed;
    if (remaining < 1) {
      break;
    }
    const std::size_t count = batch.size() < remaining ? batch.size() : remaining;
    std::memcpy(ring.data() + packed, batch.data(), count * sizeof(VistrelInstanceGPU));
    items.push_back({mesh, static_cast<std::uint32_t>(packed), static_cast<std::uint32_t>(count)});
    packed += count;
  }
  return packed;
}

// An axis-aligned box in world space.
struct VistrelWorldBox {
  float3 lo;
  float3 hi;
};

// The union of two boxes.
VistrelWorldBox vistrelUnion(const VistrelWorldBox& a, const VistrelWorldBox& b);

// A box holding every world position an instance of a mesh with the given local bounds can take,
// its vertex animation included.
VistrelWorldBox vistrelInstanceWorldBox(const VistrelInstanceGPU& instance, float3 meshMin, float3 meshMax);

// Bit i set for each of `lights` (at most 32) whose range can reach a point of `box`; a light left
// out is farther than its radius from all of the box, so it would light nothing there.
std::uint32_t vistrelLightsReaching(const VistrelWorldBox& box, std::span<const VistrelPointLightGPU> lights);

// The point lights one draw's fragment stage loops over, in scene order; the layout of the
// shader's per-draw light block.
struct VistrelDrawLightsGPU {
  std::int32_t count = 0;
  std::int32_t pad[3] = {0, 0, 0};
  VistrelPointLightGPU lights[VistrelSceneBuilder::kMaxPointLights];
};
static_assert(sizeof(VistrelDrawLightsGPU) == 16 + 32 * VistrelSceneBuilder::kMaxPointLights);

// The lights of `mask` (as vistrelLightsReaching gives it) in their order in `lights`.
void vistrelFillDrawLights(std::uint32_t mask, std::span<const VistrelPointLightGPU> lights,
                           VistrelDrawLightsGPU& into);
