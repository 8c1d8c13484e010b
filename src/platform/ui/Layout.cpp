#include "platform/ui/Layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>

#include "platform/ui/SystemSymbols.h"
#include "platform/ui/ViewNode.h"

namespace platform::ui {
namespace {

using Proposal = std::pair<std::optional<double>, std::optional<double>>;
// The direction of the stack a node is laid out in. Wrappers such as padding pass it on, so a
// spacer inside them still knows which way to grow.
enum class Axis { none, horizontal, vertical };

constexpr double kDefaultFlexibleSize = 10;  // what a shape or reader takes when offered nothing

// False both for no offer and for an infinite one; the two cases in which there is no length to
// divide or to wrap at.
bool finite(std::optional<double> v) { return v && std::isfinite(*v); }

void apply(Environment& env, const EnvironmentPatch& patch) {
  if (patch.foreground) env.foreground = *patch.foreground;
  if (patch.font) env.font = *patch.font;
  if (patch.lineLimit) env.lineLimit = *patch.lineLimit;
  if (patch.minimumScaleFactor) env.minimumScaleFactor = *patch.minimumScaleFactor;
  if (patch.tracking) env.tracking = *patch.tracking;
  // Disabling only accumulates: a patch further down cannot enable what an ancestor has disabled.
  if (patch.disabled) env.disabled = env.disabled || *patch.disabled;
}

// The scale is the factor applied to the font size to make the text fit, 1 when it was not shrunk.
struct ShapedText {
  canvas::TextLayout layout;
  double scale;
};

// What a text field draws: its text (or the dimmed placeholder), then while it is edited the
// input method's composition on a light mark and a caret.
View textFieldDisplay(const Node& field, bool editing, const std::string& composition,
                      const Environment& env) {
  std::vector<View> parts;
  if (field.text.empty() && !editing) {
    parts.push_back(Text(field.placeholder).lineLimit(1).opacity(0.45));
  } else {
    if (!field.text.empty()) parts.push_back(Text(field.text).lineLimit(1).layoutPriority(-1));
    if (editing && !composition.empty()) {
      parts.push_back(
          Text(composition).lineLimit(1).background(Color::white().opacity(0.22), RectangleShape()));
    }
  }
  if (editing)
    parts.push_back(FilledShape(RectangleShape(), env.foreground).frame(1.5, env.font.size * 1.15));
  return HStack(VAlign::center, 0, std::move(parts))
      .frame(std::nullopt, kInfinity, std::nullopt, std::nullopt, Alignment::leading());
}

class Engine {
 public:
  Engine(LayoutTree& tree, const LayoutOptions& options) : tree_(tree), options_(options) {}

  // One node is measured many times: a stack asks for its size at 0, at infinity and at its share,
  // and place() asks again. Without the cache that work would multiply with each level of nesting.
  // A missing offer is stored as -1. Entries are keyed by node address, so a node must stay alive
  // as long as the engine does.
  Size measure(const Node* node, Proposal p, const Environment& env, Axis axis) {
    const auto key = std::make_tuple(node, p.first.value_or(-1), p.second.value_or(-1),
                                     static_cast<int>(axis), env.font.size, env.lineLimit.value_or(-1));
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    const Size size = measureUncached(node, p, env, axis);
    cache_.emplace(key, size);
    return size;
  }

  int place(const Node* node, Rect frame, Environment env, canvas::Affine toScreen, int parent,
            std::string path, Axis axis);

  ShapedText shapeText(const Node* node, std::optional<double> width, const Environment& env);

 private:
  Size measureUncached(const Node* node, Proposal p, const Environment& env, Axis axis);
  std::vector<Size> distribute(const Node* stack, Proposal p, const Environment& env);
  const Node* child(const Node* node, std::size_t i) const { return node->children[i].node(); }

  LayoutTree& tree_;
  const LayoutOptions& options_;

 public:
  // Sheets found while placing the main tree; they are laid out after it, over the whole window.
  std::vector<std::pair<View, std::function<void()>>> pendingSheets_;

 private:
  std::map<std::tuple<const Node*, double, double, int, double, int>, Size> cache_;
};

// Tries three ways in turn: the natural size, a smaller font down to minimumScaleFactor, then
// wrapping at the width. With a natural width of 200, an offer of 150 and a floor of 0.5,
// shrinking starts at 0.75. With a floor of 0.9 it tries only 0.9, finds about 180 still too wide,
// and wraps at 150 in that size.
ShapedText Engine::shapeText(const Node* node, std::optional<double> width, const Environment& env) {
  canvas::TextOptions options;
  options.tracking = env.tracking;
  options.maxLines = env.lineLimit.value_or(0);
  canvas::FontSpec font = env.font;
  canvas::TextLayout natural(
      node->text, font,
      {std::nullopt, env.lineLimit == 1 ? 1 : 0, canvas::TextAlignment::leading, env.tracking});
  const bool singleLine = env.lineLimit == 1 || node->text.find('\n') == std::string::npos;
  // The tolerance matters because a measured width comes back as the frame width when placing; a
  // rounding difference must not make the text wrap then.
  if (!finite(width) || natural.size().width <= *width + 0.01) {
    // An unbounded width returns here in every case, so *width holds a value in all the code
    // below.
    if (singleLine || !finite(width)) return {natural, 1};
  }
  double scale = 1;
  if (env.minimumScaleFactor < 1 && natural.size().width > 0) {
    scale = std::clamp(*width / natural.size().width, env.minimumScaleFactor, 1.0);
    // Shaping is not exactly linear in the size; step down until it fits or reaches the floor.
    for (int attempt = 0; attempt < 6; ++attempt) {
      font.size = env.font.size * scale;
      canvas::TextLayout shrunk(
          node->text, font,
          {std::nullopt, env.lineLimit == 1 ? 1 : 0, canvas::TextAlignment::leading, env.tracking * scale});
      if (shrunk.size().width <= *width + 0.01) return {shrunk, scale};
      // At the floor another try would shape the same size again.
      if (scale <= env.minimumScaleFactor) break;
      scale = std::max(env.minimumScaleFactor, scale * 0.98);
    }
  }
  options.maxWidth = std::max(0.0, *width);
  options.tracking = env.tracking * scale;
  return {canvas::TextLayout(node->text, font, options), scale};
}

// Divides the length along the stack among the children; the sizes come back in child order.
// Higher priorities choose first, and within a priority the least flexible child does, so what it
// leaves over goes to the others. With 200 offered, spacing 10, a fixed child of 40 and two
// shapes, 180 remains: the fixed child is offered 60 and takes 40, and the shapes get 70 each.
std::vector<Size> Engine::distribute(const Node* stack, Proposal p, const Environment& env) {
  const bool horizontal = stack->kind == NodeKind::hstack;
  const Axis axis = horizontal ? Axis::horizontal : Axis::vertical;
  const std::size_t n = stack->children.size();
  std::vector<Size> sizes(n);
  const std::optional<double> along = horizontal ? p.first : p.second;
  const std::optional<double> across = horizontal ? p.second : p.first;
  auto propose = [&](std::optional<double> a) -> Proposal {
    return horizontal ? Proposal{a, across} : Proposal{across, a};
  };
  auto extent = [&](Size s) { return horizontal ? s.width : s.height; };
  // With no finite length there is nothing to share out, so each child answers the stack's own
  // offer.
  if (!finite(along)) {
    for (std::size_t i = 0; i < n; ++i) sizes[i] = measure(child(stack, i), propose(along), env, axis);
    return sizes;
  }
  const double spacing = n > 1 ? stack->spacing * static_cast<double>(n - 1) : 0;
  std::vector<double> minimum(n), flexibility(n), priority(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Node* c = child(stack, i);
    // Asking at 0 and at infinity gives the range a child can cover. A fixed child has flexibility
    // 0, a shape an infinite one.
    minimum[i] = extent(measure(c, propose(0.0), env, axis));
    const double maximum = extent(measure(c, propose(kInfinity), env, axis));
    flexibility[i] = maximum - minimum[i];
    // Only a priority node that is a direct child of the stack counts; one hidden under another
    // modifier is not seen.
    if (c->kind == NodeKind::layoutPriority) priority[i] = c->number;
    // Spacers take what is left once every other child has its share, so a row of a text and a
    // spacer gives the text all it needs first.
    if (c->kind == NodeKind::spacer) priority[i] = -std::numeric_limits<double>::infinity();
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // The stable sort keeps children of equal priority and flexibility in their own order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (priority[a] != priority[b]) return priority[a] > priority[b];
    return flexibility[a] < flexibility[b];
  });
  double remaining = *along - spacing;
  // The minimums of groups not yet served are held back. With 100 offered, no spacing, a text that
  // wants 70 and a spacer of minimum 8, the text is offered 92 and takes 70, and the spacer gets
  // the remaining 30.
  double reserved = std::accumulate(minimum.begin(), minimum.end(), 0.0);
  std::size_t i = 0;
  while (i < n) {
    std::size_t groupEnd = i;
    while (groupEnd < n && priority[order[groupEnd]] == priority[order[i]]) ++groupEnd;
    // Once this group's own minimums are taken out, reserved covers just the groups of lower
    // priority.
    for (std::size_t k = i; k < groupEnd; ++k) reserved -= minimum[order[k]];
    double groupRemaining = remaining - reserved;
    for (std::size_t k = i; k < groupEnd; ++k) {
      const std::size_t c = order[k];
      // A child may take more than its offer, which can drive the rest below zero; later children
      // are then offered 0 and the stack overflows its length.
      const double offer = std::max(0.0, groupRemaining / static_cast<double>(groupEnd - k));
      sizes[c] = measure(child(stack, c), propose(offer), env, axis);
      groupRemaining -= extent(sizes[c]);
      remaining -= extent(sizes[c]);
    }
    i = groupEnd;
  }
  return sizes;
}

Size Engine::measureUncached(const Node* node, Proposal p, const Environment& envIn, Axis axis) {
  Environment env = envIn;
  switch (node->kind) {
    case NodeKind::text: {
      const ShapedText shaped = shapeText(node, p.first, env);
      return shaped.layout.size();
    }
    case NodeKind::symbol: {
      return symbols::boxSize(node->text, env.font.size);
    }
    case NodeKind::bitmap: {
      const Size natural{node->bitmap ? static_cast<double>(node->bitmap->width()) : 0,
                         node->bitmap ? static_cast<double>(node->bitmap->height()) : 0};
      if (!node->resizable) return natural;
      return {p.first.value_or(natural.width), p.second.value_or(natural.height)};
    }
    case NodeKind::shape:
    case NodeKind::geometryReader:
      return {p.first.value_or(kDefaultFlexibleSize), p.second.value_or(kDefaultFlexibleSize)};
    case NodeKind::spacer: {
      const double minLength = node->spacing;
      if (axis == Axis::horizontal) return {std::max(minLength, p.first.value_or(minLength)), 0};
      if (axis == Axis::vertical) return {0, std::max(minLength, p.second.value_or(minLength))};
      return {p.first.value_or(0), p.second.value_or(0)};
    }
    case NodeKind::hstack:
    case NodeKind::vstack: {
      const std::vector<Size> sizes = distribute(node, p, env);
      const bool horizontal = node->kind == NodeKind::hstack;
      double along = sizes.size() > 1 ? node->spacing * static_cast<double>(sizes.size() - 1) : 0, across = 0;
      for (const Size& s : sizes) {
        along += horizontal ? s.width : s.height;
        across = std::max(across, horizontal ? s.height : s.width);
      }
      return horizontal ? Size{along, across} : Size{across, along};
    }
    case NodeKind::zstack: {
      Size size;
      for (std::size_t i = 0; i < node->children.size(); ++i) {
        const Size s = measure(child(node, i), p, env, Axis::none);
        size.width = std::max(size.width, s.width);
        size.height = std::max(size.height, s.height);
      }
      return size;
    }
    case NodeKind::padding: {
      const EdgeInsets& e = node->insets;
      auto shrink = [](std::optional<double> v, double by) -> std::optional<double> {
        if (!v) return v;
        return std::max(0.0, *v - by);
      };
      const Size s =
          measure(child(node, 0),
                  {shrink(p.first, e.leading + e.trailing), shrink(p.second, e.top + e.bottom)}, env, axis);
      return {s.width + e.leading + e.trailing, s.height + e.top + e.bottom};
    }
    case NodeKind::frame: {
      const FrameSpec& f = node->frame;
      if (!f.flexible) {
        const Size s =
            measure(child(node, 0), {f.width ? f.width : p.first, f.height ? f.height : p.second}, env, axis);
        return {f.width.value_or(s.width), f.height.value_or(s.height)};
      }
      auto clampOffer = [](std::optional<double> v, std::optional<double> lo,
                           std::optional<double> hi) -> std::optional<double> {
        if (!v) return v;
        double r = *v;
        if (hi) r = std::min(r, *hi);
        if (lo) r = std::max(r, *lo);
        return r;
      };
      const Size s = measure(
          child(node, 0),
          {clampOffer(p.first, f.minWidth, f.maxWidth), clampOffer(p.second, f.minHeight, f.maxHeight)}, env,
          axis);
      // A flexible frame: with both limits it takes the offer clamped to them; with a minimum it
      // gives way below its content only down to that minimum; with a maximum it grows beyond its
      // content only up to that maximum; without limits it is its content's size.
      auto resolve = [](std::optional<double> offer, double childSize, std::optional<double> lo,
                        std::optional<double> hi) {
        if (!lo && !hi) return childSize;
        const double target = offer.value_or(childSize);
        if (lo && hi) return std::clamp(target, *lo, std::max(*lo, *hi));
        if (lo) return target < childSize ? std::max(target, *lo) : std::max(childSize, *lo);
        return target > childSize ? std::min(target, *hi) : childSize;
      };
      return {resolve(p.first, s.width, f.minWidth, f.maxWidth),
              resolve(p.second, s.height, f.minHeight, f.maxHeight)};
    }
    case NodeKind::fixedSize:
      return measure(
          child(node, 0),
          {node->fixedHorizontal ? std::nullopt : p.first, node->fixedVertical ? std::nullopt : p.second},
          env, axis);
    case NodeKind::scrollView: {
      if (node->children.empty()) return {p.first.value_or(0), p.second.value_or(0)};
      const Size s = measure(child(node, 0), {p.first, std::nullopt}, env, Axis::none);
      return {s.width, p.second.value_or(s.height)};
    }
    case NodeKind::environment:
      apply(env, node->environment);
      return measure(child(node, 0), p, env, axis);
    case NodeKind::button:
      if (node->children.empty()) return {};
      return measure(child(node, 0), p, env, axis);
    case NodeKind::textField: {
      // Kept with the tree: the size cache is keyed by node address, which must not be reused.
      const View display = textFieldDisplay(*node, false, {}, env);
      tree_.retained.push_back(display);
      return measure(display.node(), p, env, Axis::none);
    }
    default:
      // Every other modifier takes its content's size.
      return measure(child(node, 0), p, env, axis);
  }
}

// Content larger than the container gets a negative offset: 140 centred in 100 starts at -20 and
// spills equally on both sides. Leading and top alignment need no shift.
Point alignedOrigin(Rect container, Size size, Alignment a) {
  double x = container.x, y = container.y;
  if (a.horizontal == HAlign::center) x += (container.width - size.width) / 2;
  if (a.horizontal == HAlign::trailing) x += container.width - size.width;
  if (a.vertical == VAlign::center) y += (container.height - size.height) / 2;
  if (a.vertical == VAlign::bottom) y += container.height - size.height;
  return {x, y};
}

int Engine::place(const Node* node, Rect frame, Environment env, canvas::Affine toScreen, int parent,
                  std::string path, Axis axis) {
  const int index = static_cast<int>(tree_.boxes.size());
  tree_.boxes.push_back({});
  {
    LayoutBox& box = tree_.boxes.back();
    box.node = node;
    box.frame = frame;
    box.toScreen = toScreen;
    box.parent = parent;
    box.path = path;
  }
  if (parent >= 0) tree_.boxes[static_cast<std::size_t>(parent)].children.push_back(index);
  if (node->kind == NodeKind::environment) apply(env, node->environment);
  tree_.boxes[static_cast<std::size_t>(index)].env = env;

  auto placeChild = [&](std::size_t i, Rect r, canvas::Affine t, Axis a = Axis::none) {
    place(child(node, i), r, env, t, index, path + "." + std::to_string(i), a);
  };
  const Proposal offer{frame.width, frame.height};

  switch (node->kind) {
    case NodeKind::text: {
      ShapedText shaped = shapeText(node, frame.width, env);
      tree_.boxes[static_cast<std::size_t>(index)].text = shaped.layout;
      tree_.boxes[static_cast<std::size_t>(index)].textScale = shaped.scale;
      break;
    }
    case NodeKind::hstack:
    case NodeKind::vstack: {
      const std::vector<Size> sizes = distribute(node, offer, env);
      const bool horizontal = node->kind == NodeKind::hstack;
      double cursor = horizontal ? frame.x : frame.y;
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Size s = sizes[i];
        Rect r{0, 0, s.width, s.height};
        if (horizontal) {
          r.x = cursor;
          r.y = alignedOrigin(frame, s, node->alignment).y;
          cursor += s.width + node->spacing;
        } else {
          r.y = cursor;
          r.x = alignedOrigin(frame, s, node->alignment).x;
          cursor += s.height + node->spacing;
        }
        placeChild(i, r, toScreen, horizontal ? Axis::horizontal : Axis::vertical);
      }
      break;
    }
    case NodeKind::zstack:
      for (std::size_t i = 0; i < node->children.size(); ++i) {
        const Size s = measure(child(node, i), offer, env, Axis::none);
        placeChild(i,
                   {alignedOrigin(frame, s, node->alignment).x, alignedOrigin(frame, s, node->alignment).y,
                    s.width, s.height},
                   toScreen);
      }
      break;
    case NodeKind::padding: {
      const EdgeInsets& e = node->insets;
      placeChild(0,
                 {frame.x + e.leading, frame.y + e.top, std::max(0.0, frame.width - e.leading - e.trailing),
                  std::max(0.0, frame.height - e.top - e.bottom)},
                 toScreen, axis);
      break;
    }
    case NodeKind::frame: {
      Proposal inner = offer;
      const FrameSpec& f = node->frame;
      if (f.flexible) {
        // Offer the content what the frame's own limits allow of the final size.
        inner = {frame.width, frame.height};
      }
      const Size s = measure(child(node, 0), inner, env, axis);
      const Point o = alignedOrigin(frame, s, f.alignment);
      placeChild(0, {o.x, o.y, s.width, s.height}, toScreen, axis);
      break;
    }
    case NodeKind::fixedSize: {
      const Size s = measure(child(node, 0),
                             {node->fixedHorizontal ? std::nullopt : std::optional<double>(frame.width),
                              node->fixedVertical ? std::nullopt : std::optional<double>(frame.height)},
                             env, axis);
      const Point o = alignedOrigin(frame, s, Alignment::center());
      placeChild(0, {o.x, o.y, s.width, s.height}, toScreen, axis);
      break;
    }
    case NodeKind::offset:
      placeChild(0, frame, toScreen.after(canvas::Affine::translation(node->offset.x, node->offset.y)), axis);
      break;
    case NodeKind::rotation: {
      const Point c = frame.center();
      const canvas::Affine turn = canvas::Affine::translation(c.x, c.y)
                                      .after(canvas::Affine::rotation(node->number))
                                      .after(canvas::Affine::translation(-c.x, -c.y));
      placeChild(0, frame, toScreen.after(turn), axis);
      break;
    }
    case NodeKind::scale: {
      const Point a{frame.x + node->offset.x * frame.width, frame.y + node->offset.y * frame.height};
      const canvas::Affine grow = canvas::Affine::translation(a.x, a.y)
                                      .after(canvas::Affine::scaling(node->number, node->number))
                                      .after(canvas::Affine::translation(-a.x, -a.y));
      placeChild(0, frame, toScreen.after(grow), axis);
      break;
    }
    case NodeKind::background:
    case NodeKind::overlay: {
      // The decoration is offered the content's size; a background paints first.
      const Size s = measure(child(node, 1), offer, env, Axis::none);
      const Point o = alignedOrigin(frame, s, node->alignment);
      const Rect decoration{o.x, o.y, s.width, s.height};
      if (node->kind == NodeKind::background) {
        placeChild(1, decoration, toScreen);
        placeChild(0, frame, toScreen, axis);
      } else {
        placeChild(0, frame, toScreen, axis);
        placeChild(1, decoration, toScreen);
      }
      break;
    }
    case NodeKind::geometryReader: {
      View content = node->geometry ? node->geometry(frame.size()) : View();
      if (!content.isEmpty()) {
        tree_.retained.push_back(content);
        const Size s = measure(content.node(), offer, env, Axis::none);
        place(content.node(), {frame.x, frame.y, s.width, s.height}, env, toScreen, index, path + ".0",
              Axis::none);
      }
      break;
    }
    case NodeKind::scrollView: {
      if (node->children.empty()) break;
      const Size s = measure(child(node, 0), {frame.width, std::nullopt}, env, Axis::none);
      const double maxOffset = std::max(0.0, s.height - frame.height);
      double scrolled = 0;
      if (options_.scrollOffsets) {
        if (auto it = options_.scrollOffsets->find(node->text); it != options_.scrollOffsets->end()) {
          scrolled = std::clamp(it->second, 0.0, maxOffset);
        }
      }
      tree_.scrollContentHeights[node->text] = s.height;
      tree_.scrollViewportHeights[node->text] = frame.height;
      placeChild(0, {frame.x, frame.y - scrolled, std::max(frame.width, s.width), s.height}, toScreen);
      break;
    }
    case NodeKind::sheet: {
      placeChild(0, frame, toScreen, axis);
      if (node->flag && node->sheetContent) {
        View content = node->sheetContent();
        if (!content.isEmpty()) {
          tree_.retained.push_back(content);
          pendingSheets_.push_back({content, node->action});
        }
      }
      break;
    }
    case NodeKind::textField: {
      const bool editing = options_.focusedField && *options_.focusedField == path;
      View display = textFieldDisplay(*node, editing, editing ? options_.composition : std::string(), env);
      tree_.retained.push_back(display);
      place(display.node(), frame, env, toScreen, index, path + ".0", Axis::none);
      break;
    }
    case NodeKind::symbol:
    case NodeKind::bitmap:
    case NodeKind::shape:
    case NodeKind::spacer:
      break;
    default:
      if (!node->children.empty()) placeChild(0, frame, toScreen, axis);
      break;
  }
  return index;
}

}  // namespace

LayoutTree layoutView(const View& root, Size size, const LayoutOptions& options) {
  LayoutTree tree;
  tree.size = size;
  if (root.isEmpty()) return tree;
  tree.retained.push_back(root);
  Engine engine(tree, options);
  const Environment env;
  // The root takes the whole window, as a window's content view does, and is centred in it.
  const Size s = engine.measure(root.node(), {size.width, size.height}, env, Axis::none);
  const Point o = alignedOrigin({0, 0, size.width, size.height}, s, Alignment::center());
  engine.place(root.node(), {o.x, o.y, s.width, s.height}, env, {}, -1, "0", Axis::none);

  // Each presented sheet: a dimming backdrop that swallows hits, and the sheet's card centred over it.
  for (std::size_t i = 0; i < engine.pendingSheets_.size(); ++i) {
    auto& [content, onDismiss] = engine.pendingSheets_[i];
    const double margin = kSheetMargin;
    const Size offer{std::max(0.0, size.width - 2 * margin), std::max(0.0, size.height - 2 * margin)};
    const Size natural = measureView(content, offer.width, offer.height);
    const Size cardSize{std::min(natural.width, offer.width), std::min(natural.height, offer.height)};
    View card = content.frame(cardSize.width, cardSize.height)
                    .background(FilledShape(RoundedRectangleShape(14), Color::rgb(0.09, 0.09, 0.11, 0.97)))
                    .border(RoundedRectangleShape(14), Color::white().opacity(0.14), 1)
                    .clipShape(RoundedRectangleShape(14))
                    .shadow(Color::black().opacity(0.5), 18, 0, 8);
    View presentation =
        ZStack(Alignment::center(), {ColorView(Color::black().opacity(0.45)).contentShape(), card});
    tree.retained.push_back(presentation);
    const std::size_t first = tree.boxes.size();
    const int box = engine.place(presentation.node(), {0, 0, size.width, size.height}, env, {}, -1,
                                 "sheet" + std::to_string(i), Axis::none);
    for (std::size_t b = first; b < tree.boxes.size(); ++b) tree.boxes[b].modal = true;
    tree.sheets.push_back({box, onDismiss});
  }
  return tree;
}

// Measures in a default environment and places nothing; fonts or limits set by a surrounding view
// are not taken into account. A missing dimension asks for the ideal size on that axis.
Size measureView(const View& view, std::optional<double> width, std::optional<double> height) {
  if (view.isEmpty()) return {};
  LayoutTree scratch;
  Engine engine(scratch, LayoutOptions{});
  return engine.measure(view.node(), {width, height}, Environment{}, Axis::none);
}

// The indices come in paint order, and a tag used several times gives several of them.
std::vector<int> LayoutTree::findTag(const std::string& tag) const {
  std::vector<int> found;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (boxes[i].node->kind == NodeKind::tag && boxes[i].node->text == tag)
      found.push_back(static_cast<int>(i));
  }
  return found;
}

// All four corners are transformed because a turn can make any of them the outermost one. The
// result is the upright rectangle around them: a 10 by 10 square turned by an eighth of a circle
// gives about 14.1 by 14.1.
Rect LayoutTree::screenFrame(int box) const {
  const LayoutBox& b = boxes[static_cast<std::size_t>(box)];
  const Rect f = b.frame;
  const Point corners[] = {b.toScreen.apply({f.minX(), f.minY()}), b.toScreen.apply({f.maxX(), f.minY()}),
                           b.toScreen.apply({f.minX(), f.maxY()}), b.toScreen.apply({f.maxX(), f.maxY()})};
  double minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
  for (const Point& c : corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

std::optional<Rect> LayoutTree::screenFrame(const std::string& tag) const {
  const auto found = findTag(tag);
  if (found.empty()) return std::nullopt;
  // With duplicate tags the one placed first counts.
  return screenFrame(found.front());
}

namespace {
// Visits the box itself, then its descendants depth first in the order they were placed.
template <class F>
void walk(const LayoutTree& tree, int box, F&& f) {
  f(tree.boxes[static_cast<std::size_t>(box)]);
  for (int c : tree.boxes[static_cast<std::size_t>(box)].children) walk(tree, c, f);
}
}  // namespace

std::vector<std::string> LayoutTree::textsUnder(int box) const {
  std::vector<std::string> texts;
  walk(*this, box, [&](const LayoutBox& b) {
    // Takes the node's source string, so a text that was cut short or wrapped on screen is
    // returned whole.
    if (b.node->kind == NodeKind::text) texts.push_back(b.node->text);
  });
  return texts;
}

std::vector<std::string> LayoutTree::symbolsUnder(int box) const {
  std::vector<std::string> names;
  walk(*this, box, [&](const LayoutBox& b) {
    if (b.node->kind == NodeKind::symbol) names.push_back(b.node->text);
  });
  return names;
}

// The search starts with the box itself, which is returned if it already has the kind; -1 means
// the root was passed without a match.
int LayoutTree::ancestorOfKind(int box, int kind) const {
  for (int b = box; b >= 0; b = boxes[static_cast<std::size_t>(b)].parent) {
    if (static_cast<int>(boxes[static_cast<std::size_t>(b)].node->kind) == kind) return b;
  }
  return -1;
}

int LayoutTree::hitTest(Point screenPoint) const {
  const bool modal = !sheets.empty();
  for (int i = static_cast<int>(boxes.size()) - 1; i >= 0; --i) {
    const LayoutBox& b = boxes[static_cast<std::size_t>(i)];
    if (modal && !b.modal) return -1;
    const NodeKind kind = b.node->kind;
    // Filled shapes, texts and images take hits; strokes (borders) are decoration and let hits
    // through to what they outline.
    const bool drawsContent =
        (kind == NodeKind::text || kind == NodeKind::symbol || kind == NodeKind::bitmap ||
         (kind == NodeKind::shape && b.node->fill && b.node->lineWidth <= 0 &&
          !(std::holds_alternative<Color>(*b.node->fill) && std::get<Color>(*b.node->fill).alpha <= 0)) ||
         kind == NodeKind::contentShape || kind == NodeKind::textField);
    if (!drawsContent) continue;
    const Point local = b.toScreen.inverted().apply(screenPoint);
    if (!b.frame.contains(local)) continue;
    // Clipping ancestors and disabled hit testing cut the hit.
    bool blocked = false;
    for (int a = b.parent; a >= 0 && !blocked; a = boxes[static_cast<std::size_t>(a)].parent) {
      const LayoutBox& up = boxes[static_cast<std::size_t>(a)];
      if (up.node->kind == NodeKind::hitTesting && !up.node->flag) blocked = true;
      if (up.node->kind == NodeKind::clip || up.node->kind == NodeKind::scrollView) {
        if (!up.frame.contains(up.toScreen.inverted().apply(screenPoint))) blocked = true;
      }
    }
    if (blocked) continue;
    return i;
  }
  return -1;
}

}  // namespace platform::ui
