#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/canvas/TextLayout.h"
#include "platform/ui/View.h"

namespace platform::ui {

struct Node;

// What a view inherits from its ancestors.
struct Environment {
  Fill foreground = Color::white();
  FontSpec font = TextStyleFont::body();
  std::optional<int> lineLimit;
  double minimumScaleFactor = 1;
  double tracking = 0;
  bool disabled = false;
};

// One placed view. Frames are in layout coordinates; `toScreen` maps them to window points through
// the offsets and rotations of the view's ancestors.
struct LayoutBox {
  const Node* node = nullptr;
  Rect frame;
  canvas::Affine toScreen;
  int parent = -1;
  std::vector<int> children;  // in paint order
  Environment env;
  std::optional<canvas::TextLayout> text;  // shaped text of a text view
  double textScale = 1;                    // how far a minimum scale factor shrank it
  std::string path;                        // child-index path from the root, e.g. "0.2.1"
  bool modal = false;                      // the backdrop or card of a presented sheet
};

struct LayoutOptions {
  // Scroll offsets by scroll-view key, kept by the ViewHost between passes.
  const std::map<std::string, double>* scrollOffsets = nullptr;
  // The path of the text field being edited, drawn with a caret and the input method's
  // uncommitted `composition` after its text.
  std::optional<std::string> focusedField;
  std::string composition;
};

// The result of laying a view tree out in a size: boxes in paint order (a box paints before its
// descendants, earlier siblings before later ones), presented sheets last.
class LayoutTree {
 public:
  std::vector<LayoutBox> boxes;
  Size size;
  std::vector<View> retained;  // views built during layout (geometry readers, sheets)
  struct PresentedSheet {
    int box = -1;
    std::function<void()> onDismiss;
  };
  std::vector<PresentedSheet> sheets;
  // Content heights of scroll views by key, for clamping their offsets.
  std::map<std::string, double> scrollContentHeights;
  std::map<std::string, double> scrollViewportHeights;

  // Boxes carrying a tag, in paint order.
  std::vector<int> findTag(const std::string& tag) const;
  // The window-space bounding box of the first view with `tag`.
  std::optional<Rect> screenFrame(const std::string& tag) const;
  Rect screenFrame(int box) const;
  // Texts drawn inside a box's subtree, in paint order.
  std::vector<std::string> textsUnder(int box) const;
  // Symbol names drawn inside a box's subtree, in paint order.
  std::vector<std::string> symbolsUnder(int box) const;
  // The topmost box that takes hits at a window point, or -1. While a sheet is presented only the
  // sheet takes hits.
  int hitTest(Point screenPoint) const;
  // The nearest box at or above `box` whose node is of the given kind, or -1.
  int ancestorOfKind(int box, int kind) const;
  // True when the box or an ancestor disables interaction.
  bool isDisabled(int box) const { return boxes[static_cast<std::size_t>(box)].env.disabled; }
};

LayoutTree layoutView(const View& root, Size size, const LayoutOptions& options = {});

// The size a view would take when offered `proposal` (none = its ideal size on that axis).
Size measureView(const View& view, std::optional<double> width, std::optional<double> height);

}  // namespace platform::ui
