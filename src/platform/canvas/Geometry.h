#pragma once

#include <algorithm>
#include <cmath>

namespace platform::canvas {

// Points in user space. Drawing and layout work in points; a canvas maps them to pixels by its scale.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  Point operator*(double s) const { return {x * s, y * s}; }
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Point origin() const { return {x, y}; }
  Point center() const { return {midX(), midY()}; }
  Size size() const { return {width, height}; }
  bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  Rect insetBy(double dx, double dy) const {
    return {x + dx, y + dy, std::max(0.0, width - 2 * dx), std::max(0.0, height - 2 * dy)};
  }
  Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
  bool intersects(const Rect& o) const {
    return x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY();
  }
  // True when `o` lies inside this rectangle, with `slack` points of tolerance for rounding.
  bool containsRect(const Rect& o, double slack = 0.01) const {
    return o.x >= x - slack && o.y >= y - slack && o.maxX() <= maxX() + slack && o.maxY() <= maxY() + slack;
  }
};

// A 2D affine transform, the same convention as Cairo's: x' = xx*x + xy*y + x0, y' = yx*x + yy*y + y0.
struct Affine {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

  static Affine translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static Affine rotation(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
  }
  static Affine scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

  // The transform that applies `first` and then this one.
  Affine after(const Affine& first) const {
    return {xx * first.xx + xy * first.yx,      yx * first.xx + yy * first.yx,
            xx * first.xy + xy * first.yy,      yx * first.xy + yy * first.yy,
            xx * first.x0 + xy * first.y0 + x0, yx * first.x0 + yy * first.y0 + y0};
  }
  Point apply(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
  // The inverse transform, or the identity when this one is degenerate.
  Affine inverted() const {
    const double det = xx * yy - xy * yx;
    if (std::abs(det) < 1e-12) return {};
    const double ixx = yy / det, ixy = -xy / det, iyx = -yx / det, iyy = xx / det;
    return {ixx, iyx, ixy, iyy, -(ixx * x0 + ixy * y0), -(iyx * x0 + iyy * y0)};
  }
};

}  // namespace platform::canvas
