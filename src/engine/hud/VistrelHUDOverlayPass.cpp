/*
 * Draws an uploaded image over a render target with one blended triangle. The constructor builds
 * the pipeline and sampler once, upload copies the pixels into a texture held between frames, and
 * encode records a render pass that samples it. Encode can run before the first upload: the pass
 * is then still recorded, but it only loads or clears the target.
 */
#include "engine/hud/VistrelHUDOverlayPass.h"

#include <cstdio>
#include <string>

namespace gpu = platform::gpu;

namespace {

// The corners reach out to 3, so one triangle covers the whole clip square from -1 to 1 and no
// vertex buffer is needed. The y axis is turned over for sampling: p.y = 1 gives v = 0, which puts
// the image's first row at the top of the target.
constexpr const char* kOverlaySource = R"(
#ifdef GLOAM_VERTEX
layout(location = 0) GLOAM_VARYING vec2 vUV;
void vs_hud() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  vec2 p = corners[GLOAM_VERTEX_INDEX % 3];
  gl_Position = vec4(p, 0.0, 1.0);
  vUV = vec2(0.5 * p.x + 0.5, 0.5 - 0.5 * p.y);
}
#endif
#ifdef GLOAM_FRAGMENT
layout(location = 0) GLOAM_VARYING vec2 vUV;
layout(binding = GLOAM_TEXTURE(0)) uniform sampler2D hudImage;
layout(location = 0) out vec4 fragColor;
void fs_hud() { fragColor = texture(hudImage, vUV); }
#endif
)";

}  // namespace

VistrelHUDOverlayPass::VistrelHUDOverlayPass(std::shared_ptr<gpu::Device> device)
    : device_(std::move(device)) {
  if (!device_) return;
  std::string log;
  auto library = device_->makeLibrary(kOverlaySource, &log);
  if (!library) {
    std::fprintf(stderr, "Gloamhold: the HUD overlay pass does not compile: %s\n", log.c_str());
    return;
  }
  gpu::RenderPipelineDescriptor d;
  d.vertexFunction = library->makeFunction("vs_hud");
  d.fragmentFunction = library->makeFunction("fs_hud");
  auto& color = d.colorAttachments[0];
  color.pixelFormat = gpu::PixelFormat::bgra8Unorm;
  color.blendingEnabled = true;
  // The source colour already carries its alpha, so its factor is one. White at half alpha is
  // stored as 0.5; over a target of 0.2 it gives 0.5 + 0.2 * (1 - 0.5) = 0.6.
  color.sourceRGBBlendFactor = gpu::BlendFactor::one;
  color.destinationRGBBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
  color.sourceAlphaBlendFactor = gpu::BlendFactor::one;
  color.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
  pipeline_ = device_->makeRenderPipelineState(d, &log);
  if (!pipeline_)
    std::fprintf(stderr, "Gloamhold: the HUD overlay pipeline cannot be made: %s\n", log.c_str());
  sampler_ = device_->makeSamplerState({});
}

void VistrelHUDOverlayPass::upload(const platform::canvas::Bitmap& image) {
  if (image.empty() || !device_) return;
  const auto w = static_cast<std::uint32_t>(image.width()), h = static_cast<std::uint32_t>(image.height());
  // The texture is kept while the size stays the same and replaced when either side changes. If
  // making one fails, texture_ is null and the next upload tries again.
  if (!texture_ || texture_->width() != w || texture_->height() != h) {
    gpu::TextureDescriptor t;
    t.format = gpu::PixelFormat::bgra8Unorm;
    t.width = w;
    t.height = h;
    t.usage = gpu::TextureUsage::shaderRead;
    texture_ = device_->makeTexture(t);
  }
  if (texture_)
    texture_->replaceRegion({0, 0, w, h}, 0, 0, image.bytes(), static_cast<std::uint64_t>(image.stride()));
}

void VistrelHUDOverlayPass::encode(gpu::CommandBuffer& commandBuffer, const gpu::Texture& target,
                                   bool clearFirst) const {
  gpu::RenderPassDescriptor pass;
  pass.colorAttachments[0].texture = &target;
  // The load action does the clearing, so the pass has to be encoded even when there is no image
  // to draw.
  pass.colorAttachments[0].loadAction = clearFirst ? gpu::LoadAction::clear : gpu::LoadAction::load;
  pass.colorAttachments[0].clearColor = kEmptyStageColor;
  auto encoder = commandBuffer.makeRenderCommandEncoder(pass);
  if (!encoder) return;
  if (isReady() && texture_) {
    encoder->setRenderPipelineState(*pipeline_);
    encoder->setFragmentTexture(texture_.get(), 0);
    encoder->setFragmentSamplerState(sampler_.get(), 0);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
  }
  encoder->endEncoding();
}
