/*
 * Draws paths, text and bitmaps into a Bitmap's own memory through a Cairo context. Path calls
 * replay their path into the context, set a paint and let Cairo composite at once, under the
 * transform and clip built up by earlier calls. Points become pixels through one base scale that
 * the constructor applies and that setTransform and transform put in and take out again. Layers
 * redirect drawing to a Cairo group until endLayer composites it, with a blurred copy of its alpha
 * beneath it when a shadow is asked for.
 */
#include "platform/canvas/Canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/canvas/TextLayoutImpl.h"
#include "platform/foundation/Verify.h"

namespace platform::canvas {

struct Canvas::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  int layerDepth = 0;
  ~Impl() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

namespace {

// Starts from an empty path, since Cairo would otherwise add to whatever an earlier call left.
// Points are transformed as they are added, so the transform must be set before the replay.
void replay(cairo_t* cr, const Path& path) {
  cairo_new_path(cr);
  for (const Path::Element& e : path.elements()) {
    switch (e.verb) {
      case Path::Verb::move:
        cairo_move_to(cr, e.p[0].x, e.p[0].y);
        break;
      case Path::Verb::line:
        cairo_line_to(cr, e.p[0].x, e.p[0].y);
        break;
      case Path::Verb::cubic:
        cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
        break;
      case Path::Verb::close:
        cairo_close_path(cr);
        break;
    }
  }
}

// Sets the source; a gradient pattern is returned so the caller can release it after drawing.
cairo_pattern_t* setPaint(cairo_t* cr, const Paint& paint) {
  if (const Color* c = std::get_if<Color>(&paint)) {
    cairo_set_source_rgba(cr, c->red, c->green, c->blue, c->alpha);
    return nullptr;
  }
  const LinearGradient& g = std::get<LinearGradient>(paint);
  cairo_pattern_t* pattern = cairo_pattern_create_linear(g.start.x, g.start.y, g.end.x, g.end.y);
  for (const GradientStop& s : g.stops) {
    cairo_pattern_add_color_stop_rgba(pattern, s.offset, s.color.red, s.color.green, s.color.blue,
                                      s.color.alpha);
  }
  // Cairo takes its own reference to the pattern here, so the caller still has to drop the one it
  // is handed.
  cairo_set_source(cr, pattern);
  return pattern;
}

void releasePaint(cairo_pattern_t* pattern) {
  if (pattern) cairo_pattern_destroy(pattern);
}

// Blurs the alpha of `src` (premultiplied ARGB32) into an A8 buffer with three box passes, close to a
// Gaussian of standard deviation radius/2.
void blurAlpha(const std::uint8_t* src, int width, int height, int srcStride, std::vector<std::uint8_t>& out,
               double radiusPx) {
  out.assign(static_cast<std::size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      out[static_cast<std::size_t>(y) * width + x] = src[y * srcStride + x * 4 + 3];
  }
  // A 4-point shadow at scale 2 arrives as 8 pixels, giving box 4 and a window of 9 pixels. Radii
  // below 1 pixel round to 0 and leave the alpha sharp.
  const int box = std::max(0, static_cast<int>(std::lround(radiusPx / 2)));
  if (box == 0) return;
  std::vector<std::uint8_t> tmp(out.size());
  auto pass = [&](bool horizontal) {
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    for (int line = 0; line < lines; ++line) {
      auto at = [&](int i) -> std::size_t {
        return horizontal ? static_cast<std::size_t>(line) * width + i
                          : static_cast<std::size_t>(i) * width + line;
      };
      int sum = 0;
      for (int i = -box; i <= box; ++i) sum += (i >= 0 && i < length) ? out[at(i)] : 0;
      for (int i = 0; i < length; ++i) {
        tmp[at(i)] = static_cast<std::uint8_t>(sum / (2 * box + 1));
        // The window slides by one, so each pixel costs at most one subtraction and one addition
        // whatever the radius. With box 4 at i = 10, sample 6 leaves and 15 enters.
        const int leaving = i - box, entering = i + box + 1;
        if (leaving >= 0) sum -= out[at(leaving)];
        if (entering < length) sum += out[at(entering)];
      }
    }
    // Results go to tmp because the sum still needs the unblurred samples it will subtract later;
    // the swap makes them the next pass's input.
    out.swap(tmp);
  };
  for (int i = 0; i < 3; ++i) {
    pass(true);
    pass(false);
  }
}

}  // namespace

Canvas::Canvas(Bitmap& target, double scale) : impl_(std::make_unique<Impl>()), scale_(scale) {
  // Cairo draws straight into the target's bytes without a copy, so the bitmap must outlive the
  // canvas and keep its storage.
  impl_->surface = cairo_image_surface_create_for_data(target.data(), CAIRO_FORMAT_ARGB32, target.width(),
                                                       target.height(), target.stride());
  impl_->cr = cairo_create(impl_->surface);
  cairo_scale(impl_->cr, scale, scale);
}

Canvas::~Canvas() {
  GLOAM_VERIFY(impl_->layerDepth == 0, "every beginLayer needs an endLayer");
  cairo_surface_flush(impl_->surface);
}

Size Canvas::size() const {
  return {cairo_image_surface_get_width(impl_->surface) / scale_,
          cairo_image_surface_get_height(impl_->surface) / scale_};
}

void Canvas::save() { cairo_save(impl_->cr); }
void Canvas::restore() { cairo_restore(impl_->cr); }
void Canvas::translate(double dx, double dy) { cairo_translate(impl_->cr, dx, dy); }
void Canvas::rotate(double radians) { cairo_rotate(impl_->cr, radians); }
void Canvas::scaleBy(double sx, double sy) { cairo_scale(impl_->cr, sx, sy); }

void Canvas::concat(const Affine& t) {
  cairo_matrix_t m{t.xx, t.yx, t.xy, t.yy, t.x0, t.y0};
  cairo_transform(impl_->cr, &m);
}

void Canvas::setTransform(const Affine& t) {
  // The base scale has to be multiplied back in, as cairo_set_matrix drops it with the rest. At
  // scale 2 an x0 of 10 points becomes 20 pixels, and transform() divides it back to 10.
  cairo_matrix_t m{t.xx * scale_, t.yx * scale_, t.xy * scale_, t.yy * scale_, t.x0 * scale_, t.y0 * scale_};
  cairo_set_matrix(impl_->cr, &m);
}

Affine Canvas::transform() const {
  cairo_matrix_t m;
  cairo_get_matrix(impl_->cr, &m);
  return {m.xx / scale_, m.yx / scale_, m.xy / scale_, m.yy / scale_, m.x0 / scale_, m.y0 / scale_};
}

void Canvas::clip(const Path& path, FillRule rule) {
  replay(impl_->cr, path);
  cairo_set_fill_rule(impl_->cr,
                      rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // cairo_clip intersects with the clip in force, so clips can only shrink until a restore, and it
  // also consumes the path.
  cairo_clip(impl_->cr);
}

void Canvas::clear(Color color) {
  cairo_save(impl_->cr);
  // SOURCE replaces what is there, alpha included; the default operator would blend, and a
  // transparent colour would change nothing.
  cairo_set_operator(impl_->cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(impl_->cr, color.red, color.green, color.blue, color.alpha);
  cairo_paint(impl_->cr);
  cairo_restore(impl_->cr);
}

void Canvas::fill(const Path& path, const Paint& paint, FillRule rule) {
  replay(impl_->cr, path);
  cairo_set_fill_rule(impl_->cr,
                      rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_pattern_t* pattern = setPaint(impl_->cr, paint);
  cairo_fill(impl_->cr);
  releasePaint(pattern);
}

void Canvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
  replay(impl_->cr, path);
  cairo_set_line_width(impl_->cr, style.width);
  cairo_set_line_cap(impl_->cr, style.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                                : style.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                               : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(impl_->cr, style.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                 : style.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                 : CAIRO_LINE_JOIN_MITER);
  cairo_pattern_t* pattern = setPaint(impl_->cr, paint);
  cairo_stroke(impl_->cr);
  releasePaint(pattern);
}

void Canvas::drawText(const TextLayout& layout, Point origin, const Paint& paint) {
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_translate(cr, origin.x, origin.y);
  // Set after the translation, so gradient points are measured from the text's origin.
  cairo_pattern_t* pattern = setPaint(cr, paint);
  // The layout was shaped in a scale-free context; draw it without re-laying it out for this one.
  pango_cairo_show_layout(cr, layout.impl().layout);
  releasePaint(pattern);
  cairo_restore(cr);
}

void Canvas::drawBitmap(const Bitmap& bitmap, const Rect& dst, double opacity, bool smooth) {
  if (bitmap.empty() || dst.width <= 0 || dst.height <= 0) return;
  // The cast is only for Cairo's signature: the image serves as a source and is read, not written.
  cairo_surface_t* image =
      cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(bitmap.data()), CAIRO_FORMAT_ARGB32,
                                          bitmap.width(), bitmap.height(), bitmap.stride());
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_translate(cr, dst.x, dst.y);
  cairo_scale(cr, dst.width / bitmap.width(), dst.height / bitmap.height());
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, bitmap.width(), bitmap.height());
  // Painting covers the whole clip region, and the clip keeps filtered edge samples from spreading
  // past dst.
  cairo_clip(cr);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

void Canvas::erase(const Path& path, const std::optional<StrokeStyle>& stroke, FillRule rule) {
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  // DEST_OUT lowers the destination by the source's alpha, so alpha 1 removes it fully and the
  // black itself never shows.
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  replay(cr, path);
  if (stroke) {
    cairo_set_line_width(cr, stroke->width);
    cairo_set_line_cap(cr, stroke->cap == LineCap::round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, stroke->join == LineJoin::round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
  } else {
    cairo_set_fill_rule(cr, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void Canvas::beginLayer() {
  // The group saves the graphics state as well, so transforms and clips set inside the layer end
  // with it.
  cairo_push_group(impl_->cr);
  ++impl_->layerDepth;
}

void Canvas::endLayer(double opacity, const std::optional<Shadow>& shadow) {
  GLOAM_VERIFY(impl_->layerDepth > 0, "endLayer without beginLayer");
  --impl_->layerDepth;
  cairo_t* cr = impl_->cr;
  cairo_pattern_t* group = cairo_pop_group(cr);
  if (shadow && shadow->color.alpha > 0) {
    cairo_surface_t* groupSurface = nullptr;
    cairo_pattern_get_surface(group, &groupSurface);
    cairo_surface_t* image = cairo_surface_map_to_image(groupSurface, nullptr);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    // The blur reads alpha from byte 3 of each 4-byte pixel, so other formats are skipped; the
    // layer is still painted, without a shadow.
    if (w > 0 && h > 0 && cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
      std::vector<std::uint8_t> alpha;
      blurAlpha(cairo_image_surface_get_data(image), w, h, cairo_image_surface_get_stride(image), alpha,
                shadow->radius * scale_);
      // Cairo pads A8 rows to its own alignment, so a width of 5 takes 8 bytes, while alpha is
      // packed; hence the copy row by row.
      const int maskStride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
      cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      cairo_surface_flush(mask);
      std::uint8_t* maskData = cairo_image_surface_get_data(mask);
      for (int y = 0; y < h; ++y)
        std::copy_n(alpha.data() + static_cast<std::size_t>(y) * w, w, maskData + y * maskStride);
      cairo_surface_mark_dirty(mask);
      double ox = 0, oy = 0;
      cairo_surface_get_device_offset(groupSurface, &ox, &oy);
      // The mask takes over the group's device offset, or the shadow would land elsewhere whenever
      // the group surface does not start at the target's corner.
      cairo_surface_set_device_offset(mask, ox, oy);
      cairo_pattern_t* maskPattern = cairo_pattern_create_for_surface(mask);
      cairo_matrix_t m;
      cairo_pattern_get_matrix(group, &m);
      // The shadow's offset is in user space: shift the mask by it before the group's mapping.
      cairo_matrix_t shift;
      // A pattern matrix maps user space to the pattern, so the signs are reversed: with dy 3, the
      // point at y 13 samples the mask at y 10.
      cairo_matrix_init_translate(&shift, -shadow->dx, -shadow->dy);
      cairo_matrix_multiply(&m, &shift, &m);
      cairo_pattern_set_matrix(maskPattern, &m);
      cairo_set_source_rgba(cr, shadow->color.red, shadow->color.green, shadow->color.blue,
                            shadow->color.alpha * opacity);
      cairo_mask(cr, maskPattern);
      cairo_pattern_destroy(maskPattern);
      cairo_surface_destroy(mask);
    }
    cairo_surface_unmap_image(groupSurface, image);
  }
  // Painted after the shadow so that the layer lies on top of it.
  cairo_set_source(cr, group);
  cairo_paint_with_alpha(cr, opacity);
  cairo_pattern_destroy(group);
}

}  // namespace platform::canvas
