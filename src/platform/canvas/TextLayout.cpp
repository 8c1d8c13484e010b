/*
 * Shapes and measures text with Pango, in points and independently of the device scale. The
 * constructor turns the font and options into settings on a PangoLayout made from the thread's
 * shared context, then stores it in a const Impl that copies of the TextLayout share. The
 * accessors query that layout and convert Pango's integer units to points. Pango does the line
 * breaking and shaping when a result is first asked for, so the settings must all be in place
 * before the constructor ends.
 */
#include "platform/canvas/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/canvas/TextLayoutImpl.h"

namespace platform::canvas {
namespace {

// One shaping context per thread, never freed: Pango's font maps are per thread, and building one
// costs a fontconfig scan. The options make measurement independent of the device scale.
PangoContext* sharedContext() {
  thread_local PangoContext* context = [] {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* ctx = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(ctx, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(ctx, 72.0);  // 1 point = 1 user unit
    // Keeps fractional glyph positions. With rounding on, the error would add up along a line and
    // the width would no longer scale evenly.
    pango_context_set_round_glyph_positions(ctx, FALSE);
    return ctx;
  }();
  return context;
}

// Pango lengths are integers with 1024 units to the point, so 1536 becomes 1.5.
double fromPango(int units) { return static_cast<double>(units) / PANGO_SCALE; }

}  // namespace

// Drops the one reference taken by pango_layout_new. Copies share the Impl, so this runs once,
// with the last of them. The layout is still null if construction fails before it is created.
TextLayout::Impl::~Impl() {
  if (layout) g_object_unref(layout);
}

TextLayout::TextLayout(std::string_view utf8, const FontSpec& font, const TextOptions& options) {
  auto impl = std::make_shared<Impl>();
  impl->text = std::string(utf8);
  impl->font = font;
  impl->layout = pango_layout_new(sharedContext());

  PangoFontDescription* desc = pango_font_description_new();
  const std::string families = font.familyList();
  pango_font_description_set_family(desc, families.c_str());
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(font.numericWeight()));
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size is not scaled by the context's resolution. Size 13 becomes 13312 units, and
  // zero or negative sizes are raised to half a point.
  pango_font_description_set_absolute_size(desc, std::max(0.5, font.size) * PANGO_SCALE);
  pango_layout_set_font_description(impl->layout, desc);
  // The layout keeps its own copy of the description, so this one can be freed.
  pango_font_description_free(desc);

  // The attribute has no explicit range and so covers the whole text. The list takes over the
  // attribute and the layout holds its own reference to the list, which leaves only this reference
  // to drop.
  if (options.tracking != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs,
                           pango_attr_letter_spacing_new(static_cast<int>(options.tracking * PANGO_SCALE)));
    pango_layout_set_attributes(impl->layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(impl->layout, impl->text.c_str(), static_cast<int>(impl->text.size()));
  // With Pango's default automatic direction, left and right swap in a paragraph that runs against
  // the context's direction, so leading falls on the right for right-to-left text.
  switch (options.alignment) {
    case TextAlignment::leading:
      pango_layout_set_alignment(impl->layout, PANGO_ALIGN_LEFT);
      break;
    case TextAlignment::center:
      pango_layout_set_alignment(impl->layout, PANGO_ALIGN_CENTER);
      break;
    case TextAlignment::trailing:
      pango_layout_set_alignment(impl->layout, PANGO_ALIGN_RIGHT);
      break;
  }
  if (options.maxWidth) {
    // Pango takes a negative width as no limit, so a negative maxWidth is raised to 0 to remain a
    // limit.
    const double width = std::max(0.0, *options.maxWidth);
    pango_layout_set_width(impl->layout, static_cast<int>(std::floor(width * PANGO_SCALE)));
    pango_layout_set_wrap(impl->layout, PANGO_WRAP_WORD_CHAR);
    if (options.maxLines > 0) {
      pango_layout_set_ellipsize(impl->layout, PANGO_ELLIPSIZE_END);
      // A negative height is a line count for each paragraph, not a length: maxLines 2 passes -2.
      // It takes effect only together with ellipsizing.
      pango_layout_set_height(impl->layout, -options.maxLines);
    }
  } else if (options.maxLines == 1) {
    // Line breaks in the text no longer start a new paragraph, which keeps everything on one line.
    pango_layout_set_single_paragraph_mode(impl->layout, TRUE);
  }
  impl_ = std::move(impl);
}

TextLayout::~TextLayout() = default;
TextLayout::TextLayout(const TextLayout&) = default;
TextLayout& TextLayout::operator=(const TextLayout&) = default;

const std::string& TextLayout::text() const { return impl_->text; }
const FontSpec& TextLayout::font() const { return impl_->font; }

Size TextLayout::size() const {
  PangoRectangle logical;
  pango_layout_get_extents(impl_->layout, nullptr, &logical);
  return {fromPango(logical.width), fromPango(logical.height)};
}

double TextLayout::firstBaseline() const { return fromPango(pango_layout_get_baseline(impl_->layout)); }

int TextLayout::lineCount() const { return pango_layout_get_line_count(impl_->layout); }

// Can be true only when both maxWidth and a positive maxLines were given, as ellipsizing is off
// otherwise.
bool TextLayout::isTruncated() const { return pango_layout_is_ellipsized(impl_->layout); }

int TextLayout::unknownGlyphCount() const { return pango_layout_get_unknown_glyphs_count(impl_->layout); }

namespace {
template <class F>
void forEachRun(PangoLayout* layout, F&& f) {
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    // Pango reports a null run at the end of each line, which has no glyphs or font to visit.
    if (run) f(run);
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
}
}  // namespace

std::vector<std::string> TextLayout::familiesUsed() const {
  std::vector<std::string> families;
  forEachRun(impl_->layout, [&](PangoLayoutRun* run) {
    PangoFontDescription* desc = pango_font_describe(run->item->analysis.font);
    const char* family = pango_font_description_get_family(desc);
    // The family string belongs to the description, so it is copied before the description is
    // freed.
    std::string name = family ? family : "";
    pango_font_description_free(desc);
    if (std::find(families.begin(), families.end(), name) == families.end()) families.push_back(name);
  });
  return families;
}

int TextLayout::glyphCount() const {
  int count = 0;
  forEachRun(impl_->layout, [&](PangoLayoutRun* run) { count += run->glyphs->num_glyphs; });
  return count;
}

}  // namespace platform::canvas

// Fontconfig keeps its configuration and font caches for the life of the process and never frees
// them; the leak checker of sanitizer builds would report them at exit in every program that
// shapes text. They are the library's, not ours, so they are excluded here, next to the first use.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
