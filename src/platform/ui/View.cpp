#include "platform/ui/View.h"

#include "platform/ui/ViewNode.h"

namespace platform::ui {
namespace {

// The other fields keep their defaults. Several are shared between kinds: `text` holds a string,
// symbol name, tag or scroll key, and `number` a priority, angle or opacity. Code that reads a
// node must therefore check `kind` first.
std::shared_ptr<Node> make(NodeKind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  return node;
}

// A modifier node wrapping `content`. Modifiers of the empty view stay empty, so conditional
// content can be decorated without checks.
View wrap(const View& content, NodeKind kind, const std::function<void(Node&)>& configure) {
  if (content.isEmpty()) return View();
  auto node = make(kind);
  // The content goes in before `configure` runs, so it is always child 0. Background and overlay
  // rely on this when they append their decoration as child 1.
  node->children.push_back(content);
  // Runs at once and is not kept, which is why the callers' lambdas may capture their parameters
  // by reference.
  configure(*node);
  return View(std::move(node));
}

// One node per call, with just the fields the patch touches set. Chained calls nest: font()
// followed by foreground() gives a foreground node around a font node.
View environment(const View& content, const std::function<void(EnvironmentPatch&)>& patch) {
  return wrap(content, NodeKind::environment, [&](Node& n) { patch(n.environment); });
}

}  // namespace

LinearGradient LinearGradient::evenly(std::vector<Color> colors, UnitPoint start, UnitPoint end) {
  LinearGradient g;
  g.start = start;
  g.end = end;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    // Spreads the stops from 0 to 1: three colours land at 0, 0.5 and 1. A single colour goes to
    // 0, which avoids dividing by zero, and an empty list gives no stops because the loop never
    // runs.
    const double location =
        colors.size() < 2 ? 0 : static_cast<double>(i) / static_cast<double>(colors.size() - 1);
    g.stops.push_back({location, colors[i]});
  }
  return g;
}

FontSpec TextStyleFont::largeTitle() { return FontSpec::system(26); }
FontSpec TextStyleFont::title() { return FontSpec::system(22); }
FontSpec TextStyleFont::title2() { return FontSpec::system(17); }
FontSpec TextStyleFont::title3() { return FontSpec::system(15); }
// Same size as body and told apart by weight alone.
FontSpec TextStyleFont::headline() { return FontSpec::system(13, FontWeight::bold); }
FontSpec TextStyleFont::body() { return FontSpec::system(13); }
FontSpec TextStyleFont::callout() { return FontSpec::system(12); }
FontSpec TextStyleFont::subheadline() { return FontSpec::system(11); }
FontSpec TextStyleFont::footnote() { return FontSpec::system(10); }
FontSpec TextStyleFont::caption() { return FontSpec::system(10); }
FontSpec TextStyleFont::caption2() { return FontSpec::system(10); }

View View::padding(const EdgeInsets& insets) const {
  return wrap(*this, NodeKind::padding, [&](Node& n) { n.insets = insets; });
}

// An axis passed as nullopt stays unset in the node, so a caller can fix the height and leave the
// width open, as the separators in List do.
View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
  return wrap(*this, NodeKind::frame, [&](Node& n) {
    n.frame.width = width;
    n.frame.height = height;
    n.frame.alignment = alignment;
  });
}

View View::frame(std::optional<double> minWidth, std::optional<double> maxWidth,
                 std::optional<double> minHeight, std::optional<double> maxHeight,
                 Alignment alignment) const {
  return wrap(*this, NodeKind::frame, [&](Node& n) {
    // Both frame overloads produce the same node kind; this flag tells a min/max frame from a
    // fixed one.
    n.frame.flexible = true;
    n.frame.minWidth = minWidth;
    n.frame.maxWidth = maxWidth;
    n.frame.minHeight = minHeight;
    n.frame.maxHeight = maxHeight;
    n.frame.alignment = alignment;
  });
}

View View::fixedSize(bool horizontal, bool vertical) const {
  return wrap(*this, NodeKind::fixedSize, [&](Node& n) {
    n.fixedHorizontal = horizontal;
    n.fixedVertical = vertical;
  });
}

View View::layoutPriority(double priority) const {
  return wrap(*this, NodeKind::layoutPriority, [&](Node& n) { n.number = priority; });
}

View View::offset(double x, double y) const {
  return wrap(*this, NodeKind::offset, [&](Node& n) { n.offset = {x, y}; });
}

View View::rotation(double radians) const {
  return wrap(*this, NodeKind::rotation, [&](Node& n) { n.number = radians; });
}

View View::scaleEffect(double factor, UnitPoint anchor) const {
  return wrap(*this, NodeKind::scale, [&](Node& n) {
    n.number = factor;
    n.offset = {anchor.x, anchor.y};  // the anchor, in unit coordinates of the frame
  });
}

View View::opacity(double opacity) const {
  return wrap(*this, NodeKind::opacity, [&](Node& n) { n.number = opacity; });
}

View View::shadow(Color color, double radius, double x, double y) const {
  return wrap(*this, NodeKind::shadow, [&](Node& n) { n.shadow = canvas::Shadow{color, radius, x, y}; });
}

View View::clipShape(const Shape& shape) const {
  return wrap(*this, NodeKind::clip, [&](Node& n) { n.shape = shape; });
}

View View::background(const View& view, Alignment alignment) const {
  // With nothing to put behind it the view is returned unwrapped, so a background node has two
  // children whenever it exists. overlay() does the same.
  if (view.isEmpty()) return *this;
  return wrap(*this, NodeKind::background, [&](Node& n) {
    n.children.push_back(view);
    n.alignment = alignment;
  });
}

View View::background(const Fill& fill, const Shape& shape) const {
  return background(FilledShape(shape, fill));
}

View View::overlay(const View& view, Alignment alignment) const {
  if (view.isEmpty()) return *this;
  return wrap(*this, NodeKind::overlay, [&](Node& n) {
    n.children.push_back(view);
    n.alignment = alignment;
  });
}

View View::border(const Shape& shape, const Fill& fill, double lineWidth) const {
  // The outline is an overlay, so it becomes the second child of an overlay node and there is no
  // border kind to handle elsewhere.
  return overlay(StrokedShape(shape, fill, lineWidth));
}

View View::foreground(const Fill& fill) const {
  return environment(*this, [&](EnvironmentPatch& e) { e.foreground = fill; });
}
View View::font(const FontSpec& font) const {
  return environment(*this, [&](EnvironmentPatch& e) { e.font = font; });
}
View View::lineLimit(std::optional<int> lines) const {
  return environment(*this, [&](EnvironmentPatch& e) { e.lineLimit = lines; });
}
View View::minimumScaleFactor(double factor) const {
  return environment(*this, [&](EnvironmentPatch& e) { e.minimumScaleFactor = factor; });
}
View View::tracking(double points) const {
  return environment(*this, [&](EnvironmentPatch& e) { e.tracking = points; });
}
View View::disabled(bool disabled) const {
  return environment(*this, [&](EnvironmentPatch& e) { e.disabled = disabled; });
}

View View::tag(std::string tag) const {
  // The parameter is a local copy, so it can be moved into the node. The same holds for the
  // gesture and handler modifiers below; on an empty view the lambda does not run and the argument
  // is simply dropped.
  return wrap(*this, NodeKind::tag, [&](Node& n) { n.text = std::move(tag); });
}

View View::contentShape() const {
  // Carries no data: the node's kind is the whole message.
  return wrap(*this, NodeKind::contentShape, [](Node&) {});
}

View View::allowsHitTesting(bool allows) const {
  return wrap(*this, NodeKind::hitTesting, [&](Node& n) { n.flag = allows; });
}

View View::gesture(DragGesture drag) const {
  return wrap(*this, NodeKind::dragGesture, [&](Node& n) { n.drag = std::move(drag); });
}

View View::gesture(MagnificationGesture magnify) const {
  return wrap(*this, NodeKind::magnifyGesture, [&](Node& n) { n.magnify = std::move(magnify); });
}

View View::onScroll(std::function<void(const ScrollEvent&)> handler) const {
  return wrap(*this, NodeKind::scrollHandler, [&](Node& n) { n.onScroll = std::move(handler); });
}

View View::onKeyDown(std::function<bool(const KeyEvent&)> handler) const {
  return wrap(*this, NodeKind::keyHandler, [&](Node& n) { n.onKey = std::move(handler); });
}

View View::sheet(bool isPresented, std::function<View()> content, std::function<void()> onDismiss) const {
  // `isPresented` is a snapshot, so opening or closing the sheet takes a newly built tree. The
  // content stays a closure and its view is not built by this call. `action` holds the dismiss
  // callback here but the press callback in a button node.
  return wrap(*this, NodeKind::sheet, [&](Node& n) {
    n.flag = isPresented;
    n.sheetContent = std::move(content);
    n.action = std::move(onDismiss);
  });
}

View Text(std::string text) {
  auto node = make(NodeKind::text);
  node->text = std::move(text);
  return View(std::move(node));
}

View SymbolImage(std::string systemName) {
  auto node = make(NodeKind::symbol);
  node->text = std::move(systemName);
  return View(std::move(node));
}

// The bitmap is shared with the caller, not copied, and the pointer is stored without a check.
View BitmapImage(std::shared_ptr<const canvas::Bitmap> bitmap, bool resizable) {
  auto node = make(NodeKind::bitmap);
  node->bitmap = std::move(bitmap);
  node->resizable = resizable;
  return View(std::move(node));
}

View FilledShape(const Shape& shape, const Fill& fill) {
  auto node = make(NodeKind::shape);
  node->shape = shape;
  node->fill = fill;
  return View(std::move(node));
}

View StrokedShape(const Shape& shape, const Fill& fill, double lineWidth) {
  auto node = make(NodeKind::shape);
  node->shape = shape;
  node->fill = fill;
  // Filled and stroked shapes have the same kind; a filled one leaves this field at its default.
  node->lineWidth = lineWidth;
  return View(std::move(node));
}

View ColorView(Color color) { return FilledShape(RectangleShape(), color); }

View Spacer(double minLength) {
  auto node = make(NodeKind::spacer);
  // The minimum length is kept in `spacing`, the field in which stacks hold the gap between
  // children.
  node->spacing = minLength;
  return View(std::move(node));
}

namespace {
View stack(NodeKind kind, Alignment alignment, double spacing, std::vector<View> children) {
  auto node = make(kind);
  node->alignment = alignment;
  node->spacing = spacing;
  for (View& child : children) {
    // Empty children are dropped, so conditional content that is absent does not take a place in
    // the stack. If all of them are empty, the result is still a stack node, just without
    // children.
    if (!child.isEmpty()) node->children.push_back(std::move(child));
  }
  return View(std::move(node));
}
}  // namespace

View VStack(HAlign alignment, double spacing, std::vector<View> children) {
  // A vertical stack aligns its children horizontally, so the vertical half of the alignment is
  // just filled with centre; HStack mirrors this.
  return stack(NodeKind::vstack, {alignment, VAlign::center}, spacing, std::move(children));
}

View HStack(VAlign alignment, double spacing, std::vector<View> children) {
  return stack(NodeKind::hstack, {HAlign::center, alignment}, spacing, std::move(children));
}

View ZStack(Alignment alignment, std::vector<View> children) {
  return stack(NodeKind::zstack, alignment, 0, std::move(children));
}

View GeometryReader(std::function<View(Size)> content) {
  auto node = make(NodeKind::geometryReader);
  // Stored uncalled, because the size it needs is not known while the tree is being built.
  node->geometry = std::move(content);
  return View(std::move(node));
}

View ScrollView(std::string key, View content, bool showsIndicators) {
  auto node = make(NodeKind::scrollView);
  node->text = std::move(key);
  node->flag = showsIndicators;
  // Empty content leaves the node without children, so code that walks the tree must not assume
  // child 0 exists.
  if (!content.isEmpty()) node->children.push_back(std::move(content));
  return View(std::move(node));
}

View List(std::string key, std::vector<ListRow> rows) {
  std::vector<View> items;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Separators go between rows, not before the first or after the last: three rows give five
    // items. Each is a white line at 12 percent opacity with height 1 and its width left open.
    if (i > 0) items.push_back(ColorView(Color::white().opacity(0.12)).frame(std::nullopt, 1));
    // The order matters: padding first, then a frame that may grow to unlimited width with the
    // content at the leading edge, then the tag outermost, so that it encloses the padded, widened
    // row and not just the content.
    items.push_back(rows[i]
                        .content.padding(12, 8)
                        .frame(std::nullopt, kInfinity, std::nullopt, std::nullopt, Alignment::leading())
                        .tag(rows[i].id));
  }
  return ScrollView(std::move(key), VStack(HAlign::leading, 0, std::move(items)));
}

View Button(std::function<void()> action, View label, ButtonStyle style) {
  if (style == ButtonStyle::borderedProminent && !label.isEmpty()) {
    // The prominent style: the label in dark text on the accent colour, in a rounded bezel.
    label = label.font(FontSpec::system(13, FontWeight::semibold))
                .foreground(Color::black())
                .padding(12, 5)
                .background(FilledShape(RoundedRectangleShape(7), Color::rgb(1.0, 0.84, 0.04)));
  }
  auto node = make(NodeKind::button);
  node->action = std::move(action);
  // The style is kept on the node even though the prominent bezel is already part of the label's
  // tree, so code that handles this style need not add another.
  node->buttonStyle = style;
  if (!label.isEmpty()) node->children.push_back(std::move(label));
  return View(std::move(node));
}

View TextField(std::string placeholder, std::string text, std::function<void(std::string)> onChange,
               std::function<void()> onCommit) {
  auto node = make(NodeKind::textField);
  node->placeholder = std::move(placeholder);
  node->text = std::move(text);
  node->onTextChange = std::move(onChange);
  node->action = std::move(onCommit);
  return View(std::move(node));
}

}  // namespace platform::ui
