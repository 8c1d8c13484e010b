/*
 * Records an outline as a flat list of move, line, cubic and close elements that a reader can
 * replay in order. The primitive calls append to elements_ and keep current_ at the last point
 * given, which quadTo takes as the start of its curve. Quadratics, arcs, ellipses and rounded
 * corners are all reduced to cubics, so a reader has just four verbs to handle. The closed shapes
 * begin with their own moveTo, so they can follow earlier content as separate subpaths.
 */
#include "platform/canvas/Path.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace platform::canvas {

Path& Path::moveTo(Point p) {
  elements_.push_back({Verb::move, {p, {}, {}}});
  current_ = p;
  return *this;
}

Path& Path::lineTo(Point p) {
  // A line needs a start, so on an empty path the point becomes a move and no line is recorded.
  if (elements_.empty()) return moveTo(p);
  elements_.push_back({Verb::line, {p, {}, {}}});
  current_ = p;
  return *this;
}

Path& Path::cubicTo(Point c1, Point c2, Point end) {
  if (elements_.empty()) moveTo(c1);
  elements_.push_back({Verb::cubic, {c1, c2, end}});
  current_ = end;
  return *this;
}

// Raises the quadratic to an exact cubic by placing each control point two thirds of the way from
// an end to `control`. From (0,0) with control (3,3) and end (6,0), the cubic's controls are (2,2)
// and (4,2).
Path& Path::quadTo(Point control, Point end) {
  const Point start = current_;
  return cubicTo(start + (control - start) * (2.0 / 3.0), end + (control - end) * (2.0 / 3.0), end);
}

Path& Path::arc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  // Split into pieces of at most a quarter turn, each one cubic.
  double sweep = endAngle - startAngle;
  const double twoPi = 2 * std::numbers::pi;
  // The sign of the sweep carries the direction. From 0 to a quarter turn, clockwise keeps +pi/2,
  // while counterclockwise subtracts a full turn and goes the long way round with -3pi/2.
  if (clockwise) {
    while (sweep < 0) sweep += twoPi;
  } else {
    while (sweep > 0) sweep -= twoPi;
  }
  const Point start{center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle)};
  // On a path with content the arc is joined to it by a straight line, as part of the same
  // subpath.
  if (elements_.empty()) {
    moveTo(start);
  } else {
    lineTo(start);
  }
  // The small subtraction stops rounding noise from adding a piece: a sweep a hair over pi/2 still
  // gives 1. The minimum of 1 avoids dividing by zero when the sweep is 0.
  const int pieces =
      std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
  const double step = sweep / pieces;
  // Control point distance as a fraction of the radius, about 0.5523 for a quarter turn. It is
  // negative for a counterclockwise step, which puts the control points on the other side without
  // a separate case.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = startAngle;
  for (int i = 0; i < pieces; ++i) {
    const double b = a + step;
    const Point p0{center.x + radius * std::cos(a), center.y + radius * std::sin(a)};
    const Point p3{center.x + radius * std::cos(b), center.y + radius * std::sin(b)};
    const Point c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
    const Point c2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
    cubicTo(c1, c2, p3);
    a = b;
  }
  return *this;
}

Path& Path::close() {
  if (!elements_.empty()) elements_.push_back({Verb::close, {}});
  return *this;
}

Path& Path::addRect(const Rect& r) {
  moveTo({r.minX(), r.minY()});
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  return close();
}

Path& Path::addEllipse(const Rect& r) {
  // The quarter-circle ratio that arc computes for a step of pi/2, scaled by rx and ry separately.
  const double k = 0.5522847498307936;
  const double rx = r.width / 2, ry = r.height / 2, cx = r.midX(), cy = r.midY();
  moveTo({cx + rx, cy});
  cubicTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  cubicTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  cubicTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  cubicTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  return close();
}

Path& Path::addRoundedRect(const Rect& r, double radius, bool continuous) {
  const double half = std::min(r.width, r.height) / 2;
  radius = std::clamp(radius, 0.0, half);
  if (radius <= 0) return addRect(r);
  // A continuous corner leaves the straight edge 1.28 r from the corner and pulls its control
  // points towards the corner, so the curvature grows gently; its midpoint sits where a circular
  // corner's would. A plain corner is the usual quarter circle (k = 0.5523).
  double reach = continuous ? 1.28 * radius : radius;
  double pull = continuous ? 0.384 * radius : radius * (1 - 0.5522847498307936);
  // Only continuous corners get here, since a plain reach is at most `half`. Both lengths shrink
  // by the same factor to keep the corner's shape: with radius 10 and half 10, reach goes from
  // 12.8 to 10 and pull from 3.84 to 3.
  if (reach > half) {
    pull *= half / reach;
    reach = half;
  }
  const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  moveTo({x0 + reach, y0});
  lineTo({x1 - reach, y0});
  cubicTo({x1 - pull, y0}, {x1, y0 + pull}, {x1, y0 + reach});
  lineTo({x1, y1 - reach});
  cubicTo({x1, y1 - pull}, {x1 - pull, y1}, {x1 - reach, y1});
  lineTo({x0 + reach, y1});
  cubicTo({x0 + pull, y1}, {x0, y1 - pull}, {x0, y1 - reach});
  lineTo({x0, y0 + reach});
  cubicTo({x0, y0 + pull}, {x0 + pull, y0}, {x0 + reach, y0});
  return close();
}

Path& Path::addCapsule(const Rect& r) { return addRoundedRect(r, std::min(r.width, r.height) / 2, false); }

Path& Path::addPolygon(const std::vector<Point>& points) {
  if (points.empty()) return *this;
  moveTo(points[0]);
  for (std::size_t i = 1; i < points.size(); ++i) lineTo(points[i]);
  return close();
}

// An affine map of a cubic is the cubic of its mapped control points, so transforming the stored
// points is enough.
Path& Path::addPath(const Path& other, const Affine& t) {
  for (const Element& e : other.elements_) {
    switch (e.verb) {
      case Verb::move:
        moveTo(t.apply(e.p[0]));
        break;
      case Verb::line:
        lineTo(t.apply(e.p[0]));
        break;
      case Verb::cubic:
        cubicTo(t.apply(e.p[0]), t.apply(e.p[1]), t.apply(e.p[2]));
        break;
      case Verb::close:
        close();
        break;
    }
  }
  return *this;
}

Rect Path::bounds() const {
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -minX, maxY = -minX;
  for (const Element& e : elements_) {
    // The number of points in use for the verb; the unused slots hold default points and would
    // otherwise pull the box towards them.
    const int n = e.verb == Verb::cubic ? 3 : (e.verb == Verb::close ? 0 : 1);
    for (int i = 0; i < n; ++i) {
      minX = std::min(minX, e.p[i].x);
      maxX = std::max(maxX, e.p[i].x);
      minY = std::min(minY, e.p[i].y);
      maxY = std::max(maxY, e.p[i].y);
    }
  }
  // With no points the limits are still infinite and crossed, which gives the default rectangle. A
  // single point gives a box of zero size at that point.
  if (minX > maxX) return {};
  return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace platform::canvas
