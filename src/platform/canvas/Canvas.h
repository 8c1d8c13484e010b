#pragma once

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/canvas/Bitmap.h"
#include "platform/canvas/Color.h"
#include "platform/canvas/Geometry.h"
#include "platform/canvas/Path.h"
#include "platform/canvas/TextLayout.h"

namespace platform::canvas {

struct GradientStop {
  double offset = 0;
  Color color;
};

// A linear gradient between two points in the user space of the shape it fills.
struct LinearGradient {
  Point start;
  Point end;
  std::vector<GradientStop> stops;
};

using Paint = std::variant<Color, LinearGradient>;

enum class FillRule { nonZero, evenOdd };
enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
  double width = 1;
  LineCap cap = LineCap::butt;
  LineJoin join = LineJoin::miter;
};

// A soft drop shadow cast by everything drawn inside a layer.
struct Shadow {
  Color color = Color::black().opacity(0.33);
  double radius = 4;  // blur radius in points
  double dx = 0;
  double dy = 0;
};

// Draws into a Bitmap with Cairo. User space is in points; `scale` pixels per point, so the same
// drawing code paints a window overlay at the display's scale or an offscreen image at any scale.
// Not thread-safe; one canvas per thread.
class Canvas {
 public:
  Canvas(Bitmap& target, double scale);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  double scale() const { return scale_; }
  // The target's size in points.
  Size size() const;

  void save();
  void restore();
  void translate(double dx, double dy);
  void rotate(double radians);
  void scaleBy(double sx, double sy);
  void concat(const Affine& transform);
  // Replaces the current transform (clips already set stay in force).
  void setTransform(const Affine& transform);
  // The current user-to-point transform (without the pixel scale).
  Affine transform() const;

  void clip(const Path& path, FillRule rule = FillRule::nonZero);

  void clear(Color color);
  void fill(const Path& path, const Paint& paint, FillRule rule = FillRule::nonZero);
  void stroke(const Path& path, const Paint& paint, const StrokeStyle& style);
  // Draws the layout with its top-left corner at `origin`.
  void drawText(const TextLayout& layout, Point origin, const Paint& paint);
  // Draws `bitmap` scaled into `destination`.
  void drawBitmap(const Bitmap& bitmap, const Rect& destination, double opacity = 1, bool smooth = true);

  // Clears what lies under the path (filled, or stroked when `stroke` is given) back to transparent:
  // used inside a layer to knock shapes out of an icon.
  void erase(const Path& path, const std::optional<StrokeStyle>& stroke = std::nullopt,
             FillRule rule = FillRule::nonZero);

  // Layers group drawing so it can be composited as one: at an opacity, and with a shadow cast by
  // its alpha. Layers nest; every beginLayer needs one endLayer.
  void beginLayer();
  void endLayer(double opacity = 1, const std::optional<Shadow>& shadow = std::nullopt);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  double scale_;
};

}  // namespace platform::canvas
