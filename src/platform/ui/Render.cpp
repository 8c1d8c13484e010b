/*
 * Paints a laid-out view tree onto a canvas by walking it depth first. paintLayout starts a
 * Painter at each box without a parent, in vector order, so presented sheets land on top.
 * Painter::paint then draws a box or wraps its children in a layer or clip, and recurses. Each box
 * sets its own complete transform first, so only layers and clips nest along the walk.
 * renderOffscreen runs layout and painting together into a new bitmap.
 */
#include "platform/ui/Render.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/SystemSymbols.h"
#include "platform/ui/ViewNode.h"

namespace platform::ui {
namespace {

// How a disabled button's label is dimmed, and a plain button's label while it is held down.
constexpr double kDisabledOpacity = 0.6;
constexpr double kPressedOpacity = 0.7;

canvas::Path shapePath(const Shape& shape, const Rect& r) {
  canvas::Path path;
  switch (shape.kind) {
    case ShapeKind::rectangle:
      path.addRect(r);
      break;
    case ShapeKind::roundedRectangle:
      path.addRoundedRect(r, shape.cornerRadius, shape.continuous);
      break;
    case ShapeKind::capsule:
      path.addCapsule(r);
      break;
    case ShapeKind::circle: {
      // The shorter side is the diameter and the circle is centred: a 100 by 40 frame at the
      // origin gives a 40-point circle starting at x = 30.
      const double d = std::min(r.width, r.height);
      path.addEllipse({r.midX() - d / 2, r.midY() - d / 2, d, d});
      break;
    }
    case ShapeKind::ellipse:
      path.addEllipse(r);
      break;
  }
  return path;
}

// Gradient points are fractions of the rectangle: start.x = 0.5 with x = 10 and width = 200 lands
// at 110. Stop locations pass through unchanged.
canvas::LinearGradient resolveGradient(const LinearGradient& g, const Rect& r) {
  canvas::LinearGradient out;
  out.start = {r.x + g.start.x * r.width, r.y + g.start.y * r.height};
  out.end = {r.x + g.end.x * r.width, r.y + g.end.y * r.height};
  for (const GradientStop& s : g.stops) out.stops.push_back({s.location, s.color});
  return out;
}

// The solid colour closest to a fill, for texts and symbols given a gradient or material.
Color solidColor(const Fill& fill) {
  if (const Color* c = std::get_if<Color>(&fill)) return *c;
  if (const LinearGradient* g = std::get_if<LinearGradient>(&fill)) {
    // front() on an empty stop list would be undefined, so such a gradient counts as white.
    return g->stops.empty() ? Color::white() : g->stops.front().color;
  }
  return Color::white().opacity(0.9);
}

void fillWith(canvas::Canvas& canvas, const canvas::Path& path, const Fill& fill, const Rect& r) {
  if (const Color* c = std::get_if<Color>(&fill)) {
    canvas.fill(path, *c);
  } else if (const LinearGradient* g = std::get_if<LinearGradient>(&fill)) {
    canvas.fill(path, resolveGradient(*g, r));
  } else {
    // Colours and gradients are handled above; std::get throws if the fill holds anything but a
    // Material here.
    const Material m = std::get<Material>(fill);
    const double base = m == Material::ultraThin ? 0.45
                        : m == Material::thin    ? 0.58
                        : m == Material::regular ? 0.7
                                                 : 0.82;
    canvas.fill(path, Color::rgb(0.10, 0.11, 0.14, base));
    // The sheen must follow the tint, since it lightens it from 10% white at the top to 2% at the
    // bottom.
    canvas.fill(
        path, canvas::LinearGradient{{r.x, r.y},
                                     {r.x, r.maxY()},
                                     {{0, Color::white().opacity(0.10)}, {1, Color::white().opacity(0.02)}}});
  }
}

// Keeps gradients, but flattens a material to the near-white of solidColor, so a stroked material
// lacks the tint and sheen of a filled one.
canvas::Paint strokePaint(const Fill& fill, const Rect& r) {
  if (const LinearGradient* g = std::get_if<LinearGradient>(&fill)) return resolveGradient(*g, r);
  return solidColor(fill);
}

class Painter {
 public:
  Painter(const LayoutTree& tree, canvas::Canvas& canvas, const RenderOptions& options)
      : tree_(tree), canvas_(canvas), options_(options) {}

  // Cases that return have dealt with their children or skip them; those that break reach the
  // shared children() call at the end.
  void paint(int index) {
    const LayoutBox& box = tree_.boxes[static_cast<std::size_t>(index)];
    const Node& node = *box.node;
    canvas_.setTransform(box.toScreen);
    const Rect& f = box.frame;
    switch (node.kind) {
      case NodeKind::text:
        if (box.text) {
          // Centres the text vertically only: a 20-point text in a 40-point frame at y = 10 starts
          // at y = 20.
          const double y = f.y + (f.height - box.text->size().height) / 2;
          canvas_.drawText(*box.text, {f.x, y}, strokePaint(box.env.foreground, f));
        }
        return;
      case NodeKind::symbol: {
        // The symbol's size comes from the font, not the frame, so it is centred and may extend
        // past a smaller frame.
        const Size s = symbols::boxSize(node.text, box.env.font.size);
        const double w = s.width, h = s.height;
        symbols::draw(canvas_, node.text, {f.midX() - w / 2, f.midY() - h / 2, w, h},
                      solidColor(box.env.foreground), box.env.font.weight);
        return;
      }
      case NodeKind::bitmap:
        if (node.bitmap) canvas_.drawBitmap(*node.bitmap, f);
        return;
      case NodeKind::shape:
        if (node.fill) {
          if (node.lineWidth > 0) {
            canvas_.stroke(shapePath(node.shape, f), strokePaint(*node.fill, f),
                           canvas::StrokeStyle{node.lineWidth});
          } else {
            fillWith(canvas_, shapePath(node.shape, f), *node.fill, f);
          }
        }
        return;
      case NodeKind::opacity:
        // Compositing the children as one layer fades them together, so overlapping children don't
        // show through each other.
        canvas_.beginLayer();
        children(box);
        canvas_.endLayer(std::clamp(node.number, 0.0, 1.0));
        return;
      case NodeKind::shadow:
        canvas_.beginLayer();
        children(box);
        canvas_.endLayer(1, node.shadow);
        return;
      case NodeKind::clip:
      case NodeKind::scrollView:
        canvas_.save();
        canvas_.clip(shapePath(node.kind == NodeKind::clip ? node.shape : RectangleShape(), f));
        children(box);
        canvas_.restore();
        // Drawn after restore() so that it lies over the content and outside the content's clip.
        if (node.kind == NodeKind::scrollView && node.flag) scrollIndicator(box);
        return;
      case NodeKind::button: {
        const bool dim = box.env.disabled || index == options_.pressedBox;
        if (!dim) break;
        canvas_.beginLayer();
        children(box);
        // Disabled takes precedence when the button is also the pressed box.
        canvas_.endLayer(box.env.disabled ? kDisabledOpacity : kPressedOpacity);
        return;
      }
      default:
        break;
    }
    children(box);
  }

 private:
  void children(const LayoutBox& box) {
    for (int c : box.children) paint(c);
  }

  void scrollIndicator(const LayoutBox& box) {
    const auto content = tree_.scrollContentHeights.find(box.node->text);
    if (content == tree_.scrollContentHeights.end() || box.children.empty()) return;
    const double viewport = box.frame.height, total = content->second;
    // Besides hiding the bar when content fits within half a point, this keeps the divisor total -
    // viewport above zero.
    if (total <= viewport + 0.5 || viewport <= 0) return;
    const LayoutBox& inner = tree_.boxes[static_cast<std::size_t>(box.children.front())];
    // The offset is read back from layout: content moved up by 300 points has a frame starting 300
    // above the viewport's.
    const double scrolled = box.frame.y - inner.frame.y;
    // With viewport 200 and total 800 the bar is 50 long; scrolled by 300 of 600, it sits 150 *
    // 0.5 = 75 down.
    const double length = std::max(24.0, viewport * viewport / total);
    const double y = box.frame.y + (viewport - length) * (scrolled / (total - viewport));
    // Painting the children replaced the transform, so this box's own is set again.
    canvas_.setTransform(box.toScreen);
    canvas_.fill(canvas::Path().addCapsule({box.frame.maxX() - 7, y + 2, 5, length - 4}),
                 Color::white().opacity(0.35));
  }

  // Held by reference, so all three must outlive the painter.
  const LayoutTree& tree_;
  canvas::Canvas& canvas_;
  const RenderOptions& options_;
};

}  // namespace

void paintLayout(const LayoutTree& tree, canvas::Canvas& canvas, const RenderOptions& options) {
  Painter painter(tree, canvas, options);
  canvas.save();
  for (std::size_t i = 0; i < tree.boxes.size(); ++i) {
    // Boxes with a parent are reached through recursion; painting them here too would draw them
    // twice.
    if (tree.boxes[i].parent < 0) painter.paint(static_cast<int>(i));
  }
  canvas.restore();
}

canvas::Bitmap renderOffscreen(const View& view, Size size, double scale, Color background) {
  // Pixel dimensions round to the nearest integer, while layout below still works in unscaled
  // points.
  canvas::Bitmap bitmap(static_cast<int>(std::lround(size.width * scale)),
                        static_cast<int>(std::lround(size.height * scale)));
  if (bitmap.empty()) return bitmap;
  // Boxes point to nodes, so both the view and this tree must stay alive until painting ends.
  const LayoutTree tree = layoutView(view, size);
  canvas::Canvas canvas(bitmap, scale);
  canvas.clear(background);
  paintLayout(tree, canvas);
  return bitmap;
}

}  // namespace platform::ui
