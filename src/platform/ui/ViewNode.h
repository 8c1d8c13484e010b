#pragma once

// The node behind a View: one struct for every kind, read by the layout, the painter and the host.

#include <optional>

#include "platform/canvas/Canvas.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class NodeKind {
  text,
  symbol,
  bitmap,
  shape,
  spacer,
  vstack,
  hstack,
  zstack,
  padding,
  frame,
  fixedSize,
  layoutPriority,
  offset,
  rotation,
  scale,
  opacity,
  shadow,
  clip,
  background,  // children: content, background
  overlay,     // children: content, overlay
  environment,
  tag,
  contentShape,
  hitTesting,
  dragGesture,
  magnifyGesture,
  scrollHandler,
  keyHandler,
  sheet,
  geometryReader,
  scrollView,
  button,
  textField,
};

// Environment changes a node makes for its subtree; unset fields inherit.
struct EnvironmentPatch {
  std::optional<Fill> foreground;
  std::optional<FontSpec> font;
  std::optional<std::optional<int>> lineLimit;
  std::optional<double> minimumScaleFactor;
  std::optional<double> tracking;
  std::optional<bool> disabled;
};

struct FrameSpec {
  bool flexible = false;
  std::optional<double> width, height;                             // fixed frame
  std::optional<double> minWidth, maxWidth, minHeight, maxHeight;  // flexible frame
  Alignment alignment;
};

struct Node {
  NodeKind kind = NodeKind::spacer;
  std::vector<View> children;

  std::string text;  // text content, symbol name, tag, scroll key, a text field's text
  std::string placeholder;
  std::shared_ptr<const canvas::Bitmap> bitmap;
  bool resizable = true;

  Shape shape;
  std::optional<Fill> fill;
  double lineWidth = 0;  // > 0 strokes instead of filling

  double spacing = 0;  // stack spacing; spacer minimum length
  Alignment alignment;
  EdgeInsets insets;
  FrameSpec frame;
  bool fixedHorizontal = false, fixedVertical = false;
  double number = 0;  // priority, opacity, rotation, scale
  Point offset;       // offset; the anchor of a scale, in unit coordinates
  canvas::Shadow shadow;
  EnvironmentPatch environment;
  bool flag = false;  // hit testing allowed; sheet presented; indicators shown

  std::function<void()> action;  // button action; sheet dismissal; text field commit
  std::function<void(std::string)> onTextChange;
  ButtonStyle buttonStyle = ButtonStyle::plain;
  DragGesture drag;
  MagnificationGesture magnify;
  std::function<void(const ScrollEvent&)> onScroll;
  std::function<bool(const KeyEvent&)> onKey;
  std::function<View(Size)> geometry;
  std::function<View()> sheetContent;
};

}  // namespace platform::ui
