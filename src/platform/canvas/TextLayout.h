#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas/Font.h"
#include "platform/canvas/Geometry.h"

namespace platform::canvas {

enum class TextAlignment { leading, center, trailing };

struct TextOptions {
  // Lines wrap (or, with one line, truncate) at this width in points; none lays out on one line
  // per paragraph at its natural width.
  std::optional<double> maxWidth;
  // 0 means no limit.
  int maxLines = 0;
  TextAlignment alignment = TextAlignment::leading;
  // Extra space between characters, in points (SwiftUI's tracking).
  double tracking = 0;
};

// One run of shaped text (Pango over HarfBuzz), measured in points independently of the scale it
// is later drawn at: hinting and glyph-position rounding are off, so a layout measured at scale 1
// has the same size when drawn at scale 2. Immutable; copies share the shaped layout.
class TextLayout {
 public:
  TextLayout(std::string_view utf8, const FontSpec& font, const TextOptions& options = {});
  ~TextLayout();
  TextLayout(const TextLayout&);
  TextLayout& operator=(const TextLayout&);

  const std::string& text() const;
  const FontSpec& font() const;
  // The logical size of the laid-out text.
  Size size() const;
  // Distance from the top of the first line to its baseline.
  double firstBaseline() const;
  int lineCount() const;
  // True when the text did not fit and was cut with an ellipsis.
  bool isTruncated() const;
  // Glyphs the fonts could not provide (drawn as boxes); 0 when every character has a face.
  int unknownGlyphCount() const;
  // The families that actually shaped the text, in order of first use.
  std::vector<std::string> familiesUsed() const;
  // Glyphs produced by shaping; for complex scripts this differs from the number of code points.
  int glyphCount() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

}  // namespace platform::canvas
