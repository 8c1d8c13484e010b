#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/canvas/Bitmap.h"
#include "platform/ui/Input.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Render.h"

namespace platform::ui {

// Runs one view tree in a window or offscreen: rebuilds it from its body function, lays it out for
// the current size, paints it, and turns input into button presses, gestures, scrolls and key
// handlers. Main thread only.
//
// Buttons fire once per press: on release, and only when the release lands on the same button that
// was pressed while it is still enabled. A press on a disabled button is swallowed.
// Drags start once the pointer has moved `minimumDistance` from where it went down.
class ViewHost {
 public:
  explicit ViewHost(std::function<View()> body, Size size = {});

  void setSize(Size size);
  Size size() const { return size_; }

  // Rebuilds and lays out the tree; call when the state the body reads has changed.
  const LayoutTree& update();
  const LayoutTree& tree() const { return tree_; }

  void handle(const InputEvent& event);
  // Lets time-based gesture ends happen (a wheel magnification with no wheel turn for a while).
  void tick(double nowSec);

  void paint(canvas::Canvas& canvas) const;
  canvas::Bitmap render(double scale, Color background = Color::clear()) const;

  double scrollOffset(const std::string& key) const;

  // True while a text field is being edited; its window should then deliver text input.
  bool isEditingText() const { return editing_.has_value(); }
  // Where Ctrl+V (or Command+V) in a text field reads the clipboard's text; none pastes nothing.
  void setClipboardReader(std::function<std::string()> reader) { clipboardReader_ = std::move(reader); }

 private:
  void pointer(const PointerEvent& e);
  void scroll(const ScrollEvent& e);
  void key(const KeyEvent& e);
  void text(const TextInputEvent& e);
  // Editing a text field: the focused field's node, a new text for it, and ending the editing.
  const Node* focusedField() const;
  void changeFieldText(std::string text);
  void endEditing();
  bool editingKey(const KeyEvent& e);
  void magnify(Point location, double factor, double timeSec);
  void endMagnification();
  int boxByPath(const std::string& path) const;
  DragValue dragValue(Point location, double timeSec, bool ending) const;

  std::function<View()> body_;
  Size size_;
  LayoutTree tree_;
  std::map<std::string, double> scrollOffsets_;

  std::optional<std::string> pressedButton_;
  bool pressedInside_ = false;

  struct DragTrack {
    std::string path;
    Point start;
    bool active = false;
    std::deque<std::pair<double, Point>> samples;
  };
  std::optional<DragTrack> drag_;

  struct MagnifyTrack {
    std::string path;
    double scale = 1;
    bool active = false;
    bool fromWheel = false;
    double lastTimeSec = 0;
  };
  std::optional<MagnifyTrack> magnify_;

  struct FieldEditing {
    std::string path;
    std::string original;     // the text when focused, given back by Escape
    std::string composition;  // the input method's uncommitted text
  };
  std::optional<FieldEditing> editing_;
  std::function<std::string()> clipboardReader_;
};

}  // namespace platform::ui
