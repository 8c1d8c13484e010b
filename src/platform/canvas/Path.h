#pragma once

#include <vector>

#include "platform/canvas/Geometry.h"

namespace platform::canvas {

// A recorded outline in user space, replayed by a Canvas when filled, stroked or clipped.
class Path {
 public:
  enum class Verb { move, line, cubic, close };
  struct Element {
    Verb verb;
    Point p[3];
  };

  Path& moveTo(Point p);
  Path& lineTo(Point p);
  Path& cubicTo(Point c1, Point c2, Point end);
  Path& quadTo(Point control, Point end);
  // A circular arc about `center`, angles in radians measured clockwise from +x (y points down).
  Path& arc(Point center, double radius, double startAngle, double endAngle, bool clockwise = true);
  Path& close();

  Path& addRect(const Rect& rect);
  Path& addEllipse(const Rect& rect);
  // Corners of radius `radius`, clamped to half the shorter side. Continuous corners start the bend
  // earlier and ease into it (the squircle look), instead of joining a quarter circle to a straight edge.
  Path& addRoundedRect(const Rect& rect, double radius, bool continuous);
  Path& addCapsule(const Rect& rect);
  Path& addPolygon(const std::vector<Point>& points);

  // Appends `other` transformed by `transform`.
  Path& addPath(const Path& other, const Affine& transform = {});

  const std::vector<Element>& elements() const { return elements_; }
  bool empty() const { return elements_.empty(); }
  // A conservative bounding box of the control points.
  Rect bounds() const;

 private:
  std::vector<Element> elements_;
  Point current_{};
};

}  // namespace platform::canvas
