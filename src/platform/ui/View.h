#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/canvas/Bitmap.h"
#include "platform/canvas/Color.h"
#include "platform/canvas/Font.h"
#include "platform/canvas/Geometry.h"
#include "platform/ui/Input.h"

// A small declarative view tree: views are immutable values built by free functions (Text, HStack,
// Button ...) and decorated by modifiers that return a new view, in the manner of SwiftUI. A tree is
// laid out for an offered size (Layout.h), painted with Cairo (Render.h) and driven by input
// (ViewHost.h). Building views is cheap: nodes are shared, never copied.
namespace platform::ui {

// For flexible frames that take all the space offered: frame(..., kInfinity, ...).
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The room a presented sheet leaves between its card and each edge of the window.
inline constexpr double kSheetMargin = 30;

using canvas::Color;
using canvas::FontDesign;
using canvas::FontSpec;
using canvas::FontWeight;
using canvas::Point;
using canvas::Rect;
using canvas::Size;

enum class HAlign { leading, center, trailing };
enum class VAlign { top, center, bottom };

struct Alignment {
  HAlign horizontal = HAlign::center;
  VAlign vertical = VAlign::center;
  static constexpr Alignment center() { return {}; }
  static constexpr Alignment top() { return {HAlign::center, VAlign::top}; }
  static constexpr Alignment bottom() { return {HAlign::center, VAlign::bottom}; }
  static constexpr Alignment leading() { return {HAlign::leading, VAlign::center}; }
  static constexpr Alignment trailing() { return {HAlign::trailing, VAlign::center}; }
  static constexpr Alignment topLeading() { return {HAlign::leading, VAlign::top}; }
  static constexpr Alignment topTrailing() { return {HAlign::trailing, VAlign::top}; }
  static constexpr Alignment bottomLeading() { return {HAlign::leading, VAlign::bottom}; }
  static constexpr Alignment bottomTrailing() { return {HAlign::trailing, VAlign::bottom}; }
};

// A point in a view's unit square: (0, 0) top leading, (1, 1) bottom trailing.
struct UnitPoint {
  double x = 0.5;
  double y = 0.5;
  static constexpr UnitPoint center() { return {}; }
  static constexpr UnitPoint topLeading() { return {0, 0}; }
  static constexpr UnitPoint top() { return {0.5, 0}; }
  static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
  static constexpr UnitPoint bottom() { return {0.5, 1}; }
  static constexpr UnitPoint leading() { return {0, 0.5}; }
  static constexpr UnitPoint trailing() { return {1, 0.5}; }
};

struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
  static constexpr EdgeInsets symmetric(double horizontal, double vertical) {
    return {vertical, horizontal, vertical, horizontal};
  }
};

enum class ShapeKind { rectangle, roundedRectangle, capsule, circle, ellipse };

struct Shape {
  ShapeKind kind = ShapeKind::rectangle;
  double cornerRadius = 0;
  bool continuous = true;
};

inline Shape RectangleShape() { return {ShapeKind::rectangle, 0, false}; }
// Corners default to the continuous (squircle) style.
inline Shape RoundedRectangleShape(double radius, bool continuous = true) {
  return {ShapeKind::roundedRectangle, radius, continuous};
}
inline Shape CapsuleShape() { return {ShapeKind::capsule, 0, true}; }
inline Shape CircleShape() { return {ShapeKind::circle, 0, false}; }
inline Shape EllipseShape() { return {ShapeKind::ellipse, 0, false}; }

struct GradientStop {
  double location = 0;
  Color color;
};

// A linear gradient between two unit points of the shape it fills.
struct LinearGradient {
  std::vector<GradientStop> stops;
  UnitPoint start = UnitPoint::top();
  UnitPoint end = UnitPoint::bottom();
  // Colours spread evenly from start to end.
  static LinearGradient evenly(std::vector<Color> colors, UnitPoint start, UnitPoint end);
};

// The translucent "material" backgrounds. Over a 3D frame that is composited later there is nothing
// to blur, so a material is drawn as a frosted tint: a dark translucent base, a faint light sheen
// from the top and a hairline edge.
enum class Material { ultraThin, thin, regular, thick };

using Fill = std::variant<Color, LinearGradient, Material>;

struct TextStyleFont {
  // The platform's text styles, at the sizes of a desktop system: title 22, title2 17, title3 15,
  // headline 13 bold, body 13, callout 12, subheadline 11, footnote 10, caption 10, caption2 10.
  static FontSpec largeTitle();
  static FontSpec title();
  static FontSpec title2();
  static FontSpec title3();
  static FontSpec headline();
  static FontSpec body();
  static FontSpec callout();
  static FontSpec subheadline();
  static FontSpec footnote();
  static FontSpec caption();
  static FontSpec caption2();
};

enum class ButtonStyle { plain, borderedProminent };

// The value a drag gesture reports. Translations are from the start location.
struct DragValue {
  Point startLocation;
  Point location;
  Size translation;
  Point velocity;  // points per second, estimated over the last 80 ms of movement
  // Where the drag would come to rest if the pointer kept its release velocity and decelerated as
  // a scroll view does: translation + velocity * DragGesture::kProjectionSec.
  Size predictedEndTranslation;
  Point predictedEndLocation;
  double timeSec = 0;
};

struct DragGesture {
  // The projection time of the predicted end: a flick decelerating at a scroll view's normal rate
  // (0.998 per millisecond) travels velocity * 0.998 / (1 - 0.998) / 1000, about 0.5 s worth of
  // its release velocity.
  static constexpr double kProjectionSec = 0.499;
  // Movement samples older than this at release do not count towards the velocity; a pointer that
  // rested longer than this before release has no velocity.
  static constexpr double kVelocityWindowSec = 0.08;

  double minimumDistance = 10;
  std::function<void(const DragValue&)> onChanged;
  std::function<void(const DragValue&)> onEnded;
};

// Magnification: a trackpad or touch pinch where the platform reports one; otherwise Control with
// the scroll wheel, each wheel line scaling by kWheelStep (wheel away from the user zooms in). A
// wheel-driven magnification ends when Control is released or after kWheelIdleSec without a turn.
struct MagnificationGesture {
  static constexpr double kWheelStep = 1.1;
  static constexpr double kWheelIdleSec = 0.25;

  // The gesture begins once the scale has moved this far from 1.
  double minimumScaleDelta = 0.01;
  std::function<void(double magnification)> onChanged;
  std::function<void(double magnification)> onEnded;
};

struct Node;

class View {
 public:
  // The empty view: it takes no space, and a stack leaves it out without spacing.
  View() = default;
  explicit View(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  bool isEmpty() const { return node_ == nullptr; }
  const Node* node() const { return node_.get(); }
  const std::shared_ptr<const Node>& shared() const { return node_; }

  // Layout
  View padding(double all) const { return padding(EdgeInsets::all(all)); }
  View padding(const EdgeInsets& insets) const;
  View padding(double horizontal, double vertical) const {
    return padding(EdgeInsets::symmetric(horizontal, vertical));
  }
  View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = {}) const;
  View frame(std::optional<double> minWidth, std::optional<double> maxWidth, std::optional<double> minHeight,
             std::optional<double> maxHeight, Alignment alignment) const;
  View fixedSize(bool horizontal = true, bool vertical = true) const;
  View layoutPriority(double priority) const;

  // Drawing
  View offset(double x, double y) const;
  View rotation(double radians) const;  // about the view's centre; layout is unchanged
  // Drawn (and hit) scaled by `factor` about `anchor` of its frame; layout is unchanged.
  View scaleEffect(double factor, UnitPoint anchor = UnitPoint::center()) const;
  View opacity(double opacity) const;
  View shadow(Color color, double radius, double x = 0, double y = 0) const;
  View clipShape(const Shape& shape) const;
  View background(const View& view, Alignment alignment = {}) const;
  View background(const Fill& fill, const Shape& shape) const;
  View overlay(const View& view, Alignment alignment = {}) const;
  // A border: a stroke of the shape centred on the view's edge, drawn over it.
  View border(const Shape& shape, const Fill& fill, double lineWidth) const;

  // Environment, inherited by everything inside.
  View foreground(const Fill& fill) const;
  View font(const FontSpec& font) const;
  View font(double size, FontWeight weight = FontWeight::regular,
            FontDesign design = FontDesign::standard) const {
    return font(FontSpec::system(size, weight, design));
  }
  View lineLimit(std::optional<int> lines) const;
  View minimumScaleFactor(double factor) const;
  View tracking(double points) const;
  View disabled(bool disabled) const;

  // Identity for tests, hit reports and keyed rows.
  View tag(std::string tag) const;

  // Interaction
  View contentShape() const;  // the whole frame takes hits, also where nothing is drawn
  View allowsHitTesting(bool allows) const;
  View gesture(DragGesture drag) const;
  View gesture(MagnificationGesture magnify) const;
  View onScroll(std::function<void(const ScrollEvent&)> handler) const;
  // Key events reach the innermost handler of the focused tree; a handler returns true to swallow.
  View onKeyDown(std::function<bool(const KeyEvent&)> handler) const;
  // A modal sheet over the whole window while `isPresented`; Escape calls `onDismiss`.
  View sheet(bool isPresented, std::function<View()> content, std::function<void()> onDismiss) const;

 private:
  std::shared_ptr<const Node> node_;
};

// Leaves
View Text(std::string text);
// A system symbol by name, drawn by our own icon set (SystemSymbols.h) at the environment's font
// size and in its foreground.
View SymbolImage(std::string systemName);
// A bitmap; resizable images stretch to their frame, others keep their pixel size in points.
View BitmapImage(std::shared_ptr<const canvas::Bitmap> bitmap, bool resizable = true);
View FilledShape(const Shape& shape, const Fill& fill);
View StrokedShape(const Shape& shape, const Fill& fill, double lineWidth);
View ColorView(Color color);
View Spacer(double minLength = 8);

// Containers. Empty views among the children are left out.
View VStack(HAlign alignment, double spacing, std::vector<View> children);
View HStack(VAlign alignment, double spacing, std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);
// Reads the size offered to it and builds its content for that size, placed at its top leading corner.
View GeometryReader(std::function<View(Size)> content);
// A vertical scroll view; its offset is kept by the ViewHost under `key`.
View ScrollView(std::string key, View content, bool showsIndicators = true);
// Rows keyed by id, stacked in a scroll view with separators.
struct ListRow {
  std::string id;
  View content;
};
View List(std::string key, std::vector<ListRow> rows);
View Button(std::function<void()> action, View label, ButtonStyle style = ButtonStyle::plain);
// A one-line text field showing `text`, or `placeholder` dimmed while it is empty and not being
// edited. A click focuses it; typed and pasted text and Backspace reach `onChange` with the whole
// new text at once, so the caller's state holds what is shown. Enter ends the editing and calls
// `onCommit`; Escape ends it and hands back the text it had when it was focused; a click elsewhere
// ends it keeping what was typed. While a field is focused, keys reach no key handler.
View TextField(std::string placeholder, std::string text, std::function<void(std::string)> onChange,
               std::function<void()> onCommit = {});

// Views keyed by id, one per element, each tagged with its id.
template <class Items, class IdFn, class Builder>
std::vector<View> ForEach(const Items& items, IdFn id, Builder build) {
  std::vector<View> views;
  for (const auto& item : items) views.push_back(build(item).tag(std::string(id(item))));
  return views;
}

}  // namespace platform::ui
