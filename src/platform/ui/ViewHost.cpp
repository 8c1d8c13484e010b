#include "platform/ui/ViewHost.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Unicode.h"
#include "platform/ui/ViewNode.h"

namespace platform::ui {
namespace {

// Points scrolled per notch of a wheel that reports whole lines.
constexpr double kPointsPerWheelLine = 16;

}  // namespace

// The body already runs during construction, so whatever it captures must be ready by then.
ViewHost::ViewHost(std::function<View()> body, Size size) : body_(std::move(body)), size_(size) { update(); }

void ViewHost::setSize(Size size) {
  size_ = size;
  update();
}

const LayoutTree& ViewHost::update() {
  LayoutOptions options;
  options.scrollOffsets = &scrollOffsets_;
  if (editing_) {
    options.focusedField = editing_->path;
    options.composition = editing_->composition;
  }
  tree_ = layoutView(body_ ? body_() : View(), size_, options);
  // A field that left the tree (its sheet closed, the view changed) is no longer edited.
  if (editing_ && focusedField() == nullptr) editing_.reset();
  return tree_;
}

// Linear search that returns the first box with this path, or -1 when the current tree has none.
int ViewHost::boxByPath(const std::string& path) const {
  for (std::size_t i = 0; i < tree_.boxes.size(); ++i) {
    if (tree_.boxes[i].path == path) return static_cast<int>(i);
  }
  return -1;
}

void ViewHost::handle(const InputEvent& event) {
  if (const auto* p = std::get_if<PointerEvent>(&event)) pointer(*p);
  if (const auto* s = std::get_if<ScrollEvent>(&event)) scroll(*s);
  if (const auto* k = std::get_if<KeyEvent>(&event)) key(*k);
  if (const auto* t = std::get_if<TextInputEvent>(&event)) text(*t);
  if (const auto* m = std::get_if<MagnifyEvent>(&event)) {
    magnify(m->location, 1 + m->scaleDelta, m->timeSec);
    if (m->ended) endMagnification();
  }
}

DragValue ViewHost::dragValue(Point location, double timeSec, bool ending) const {
  DragValue v;
  v.startLocation = drag_->start;
  v.location = location;
  v.translation = {location.x - drag_->start.x, location.y - drag_->start.y};
  v.timeSec = timeSec;
  // Velocity over the samples of the last window; none when the pointer rested longer than that.
  const auto& samples = drag_->samples;
  // This check also guarantees that the search below finds a sample, since the newest one
  // qualifies.
  if (!samples.empty() && timeSec - samples.back().first <= DragGesture::kVelocityWindowSec) {
    const auto first = std::find_if(samples.begin(), samples.end(), [&](const auto& s) {
      return timeSec - s.first <= DragGesture::kVelocityWindowSec;
    });
    const double dt = samples.back().first - first->first;
    // Samples closer together than 4 ms, or a single sample, leave the velocity at zero instead of
    // dividing by almost nothing.
    if (dt > 0.004) {
      v.velocity = {(samples.back().second.x - first->second.x) / dt,
                    (samples.back().second.y - first->second.y) / dt};
    }
  }
  (void)ending;
  // With x samples 0, 10 and 40 at 0, 0.04 and 0.10 s and a release at 40 at 0.10 s, the window
  // starts at 0.04: velocity is 30 / 0.06 = 500, and the predicted translation is 40 + 500 * 0.499
  // = 289.5.
  v.predictedEndTranslation = {v.translation.width + v.velocity.x * DragGesture::kProjectionSec,
                               v.translation.height + v.velocity.y * DragGesture::kProjectionSec};
  v.predictedEndLocation = {drag_->start.x + v.predictedEndTranslation.width,
                            drag_->start.y + v.predictedEndTranslation.height};
  return v;
}

void ViewHost::pointer(const PointerEvent& e) {
  const int buttonKind = static_cast<int>(NodeKind::button);
  const int dragKind = static_cast<int>(NodeKind::dragGesture);
  switch (e.phase) {
    case PointerPhase::down: {
      pressedButton_.reset();
      drag_.reset();
      // A click anywhere but the field being edited ends its editing, keeping what was typed, before
      // the click does anything else (a button then reads the typed text). Ending it lays the tree
      // out again, so the hit is taken afterwards.
      auto fieldAt = [&](int hit) {
        return hit < 0 ? -1 : tree_.ancestorOfKind(hit, static_cast<int>(NodeKind::textField));
      };
      if (editing_) {
        const int field = fieldAt(tree_.hitTest(e.location));
        if (field < 0 || tree_.boxes[static_cast<std::size_t>(field)].path != editing_->path) endEditing();
      }
      const int hit = tree_.hitTest(e.location);
      const int field = fieldAt(hit);
      if (field >= 0) {
        if (!editing_ && !tree_.isDisabled(field)) {
          const LayoutBox& box = tree_.boxes[static_cast<std::size_t>(field)];
          editing_ = FieldEditing{box.path, box.node->text, {}};
          update();
        }
        return;
      }
      if (hit < 0) return;
      const int button = tree_.ancestorOfKind(hit, buttonKind);
      if (button >= 0) {
        if (!tree_.isDisabled(button)) {
          pressedButton_ = tree_.boxes[static_cast<std::size_t>(button)].path;
          pressedInside_ = true;
        }
        return;
      }
      const int drag = tree_.ancestorOfKind(hit, dragKind);
      if (drag >= 0 && !tree_.isDisabled(drag)) {
        drag_ = DragTrack{tree_.boxes[static_cast<std::size_t>(drag)].path, e.location, false, {}};
        drag_->samples.push_back({e.timeSec, e.location});
      }
      return;
    }
    case PointerPhase::moved: {
      if (pressedButton_) {
        const int hit = tree_.hitTest(e.location);
        const int button = hit < 0 ? -1 : tree_.ancestorOfKind(hit, buttonKind);
        pressedInside_ = button >= 0 && tree_.boxes[static_cast<std::size_t>(button)].path == *pressedButton_;
      }
      if (drag_) {
        drag_->samples.push_back({e.timeSec, e.location});
        while (drag_->samples.size() > 2 && e.timeSec - drag_->samples.front().first > 0.5)
          drag_->samples.pop_front();
        const int box = boxByPath(drag_->path);
        if (box < 0) return;
        const DragGesture& g = tree_.boxes[static_cast<std::size_t>(box)].node->drag;
        if (!drag_->active &&
            std::hypot(e.location.x - drag_->start.x, e.location.y - drag_->start.y) >= g.minimumDistance) {
          drag_->active = true;
        }
        if (drag_->active && g.onChanged) g.onChanged(dragValue(e.location, e.timeSec, false));
      }
      return;
    }
    case PointerPhase::up:
    case PointerPhase::cancelled: {
      if (pressedButton_) {
        const std::string pressed = *pressedButton_;
        pressedButton_.reset();
        if (e.phase == PointerPhase::cancelled) return;
        update();
        const int hit = tree_.hitTest(e.location);
        const int button = hit < 0 ? -1 : tree_.ancestorOfKind(hit, buttonKind);
        if (button >= 0 && tree_.boxes[static_cast<std::size_t>(button)].path == pressed &&
            !tree_.isDisabled(button)) {
          // Copy the action: it may change the state the tree was built from.
          const std::function<void()> action = tree_.boxes[static_cast<std::size_t>(button)].node->action;
          if (action) action();
        }
        return;
      }
      if (drag_) {
        DragTrack track = *drag_;
        const int box = boxByPath(track.path);
        if (box >= 0 && track.active) {
          const DragGesture g = tree_.boxes[static_cast<std::size_t>(box)].node->drag;
          const DragValue value = dragValue(e.location, e.timeSec, true);
          drag_.reset();
          if (g.onEnded) g.onEnded(value);
        }
        drag_.reset();
      }
      return;
    }
  }
}

void ViewHost::scroll(const ScrollEvent& e) {
  // Both kinds of delta become wheel lines: a precise delta of 32 points counts as 2 lines, which
  // zooms by 1.1 squared = 1.21 or scrolls 32 points.
  const double lines = e.precise ? e.deltaY / kPointsPerWheelLine : e.deltaY;
  if (magnify_ && magnify_->fromWheel && !e.modifiers.control) endMagnification();
  if (e.modifiers.control) {
    magnify(e.location, std::pow(MagnificationGesture::kWheelStep, lines), e.timeSec);
    // A new track starts with this flag off, so it is set here to let tick and a later scroll
    // without Control end the gesture.
    if (magnify_) magnify_->fromWheel = true;
    return;
  }
  const int hit = tree_.hitTest(e.location);
  // Walks outwards from the hit; the nearest scroll view or scroll handler takes the event, and a
  // scroll view takes it even when already at its limit.
  for (int b = hit; b >= 0; b = tree_.boxes[static_cast<std::size_t>(b)].parent) {
    const Node& node = *tree_.boxes[static_cast<std::size_t>(b)].node;
    if (node.kind == NodeKind::scrollView) {
      const double content = tree_.scrollContentHeights[node.text];
      const double viewport = tree_.scrollViewportHeights[node.text];
      double& offset = scrollOffsets_[node.text];
      // Content follows the fingers: a positive delta (wheel turned away) moves the content down,
      // revealing what is above.
      offset = std::clamp(offset - lines * kPointsPerWheelLine, 0.0, std::max(0.0, content - viewport));
      update();
      return;
    }
    if (node.kind == NodeKind::scrollHandler && node.onScroll) {
      const auto handler = node.onScroll;
      handler(e);
      return;
    }
  }
}

void ViewHost::magnify(Point location, double factor, double timeSec) {
  if (!magnify_) {
    const int hit = tree_.hitTest(location);
    const int box = hit < 0 ? -1 : tree_.ancestorOfKind(hit, static_cast<int>(NodeKind::magnifyGesture));
    if (box < 0) return;
    magnify_ = MagnifyTrack{tree_.boxes[static_cast<std::size_t>(box)].path, 1, false, false, timeSec};
  }
  magnify_->scale *= factor;
  magnify_->lastTimeSec = timeSec;
  const int box = boxByPath(magnify_->path);
  // The target vanished from the tree, so the gesture is dropped without onEnded.
  if (box < 0) {
    magnify_.reset();
    return;
  }
  const MagnificationGesture& g = tree_.boxes[static_cast<std::size_t>(box)].node->magnify;
  if (!magnify_->active && std::abs(magnify_->scale - 1) >= g.minimumScaleDelta) magnify_->active = true;
  if (magnify_->active && g.onChanged) g.onChanged(magnify_->scale);
}

void ViewHost::endMagnification() {
  if (!magnify_) return;
  const MagnifyTrack track = *magnify_;
  // Cleared before the callback, so a handler that feeds in new input finds no magnification in
  // progress.
  magnify_.reset();
  const int box = boxByPath(track.path);
  if (box < 0 || !track.active) return;
  const auto onEnded = tree_.boxes[static_cast<std::size_t>(box)].node->magnify.onEnded;
  if (onEnded) onEnded(track.scale);
}

void ViewHost::tick(double nowSec) {
  // nowSec must come from the same clock as the event times.
  if (magnify_ && magnify_->fromWheel &&
      nowSec - magnify_->lastTimeSec >= MagnificationGesture::kWheelIdleSec) {
    endMagnification();
  }
}

const Node* ViewHost::focusedField() const {
  if (!editing_) return nullptr;
  const int box = boxByPath(editing_->path);
  if (box < 0) return nullptr;
  const Node* node = tree_.boxes[static_cast<std::size_t>(box)].node;
  return node->kind == NodeKind::textField ? node : nullptr;
}

void ViewHost::changeFieldText(std::string text) {
  const Node* field = focusedField();
  if (field == nullptr) return;
  // Copied: the call changes the state the tree was built from.
  const auto onChange = field->onTextChange;
  if (onChange) onChange(std::move(text));
  update();
}

void ViewHost::endEditing() {
  editing_.reset();
  update();
}

void ViewHost::text(const TextInputEvent& e) {
  const Node* field = focusedField();
  if (field == nullptr) return;
  if (e.composing) {
    editing_->composition = e.text;
    update();
    return;
  }
  editing_->composition.clear();
  // One line: line breaks in typed or pasted text become spaces.
  std::string typed = e.text;
  std::replace_if(
      typed.begin(), typed.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  if (typed.empty()) {
    update();
    return;
  }
  changeFieldText(field->text + typed);
}

bool ViewHost::editingKey(const KeyEvent& e) {
  const Node* field = focusedField();
  if (field == nullptr) return false;
  switch (e.keyCode) {
    case keycode::kReturn: {
      const auto onCommit = field->action;
      endEditing();
      if (onCommit) onCommit();
      update();
      break;
    }
    case keycode::kEscape: {
      const std::string original = editing_->original;
      changeFieldText(original);
      endEditing();
      break;
    }
    case keycode::kDelete:
      // While the input method composes, Backspace is its own.
      if (editing_->composition.empty() && !field->text.empty()) {
        const std::string& text = field->text;
        changeFieldText(platform::unicode::graphemePrefix(text, platform::unicode::graphemeCount(text) - 1));
      }
      break;
    case keycode::kV:
      if ((e.modifiers.control || e.modifiers.command) && clipboardReader_) {
        text(TextInputEvent{clipboardReader_(), false});
      }
      break;
    default:
      break;
  }
  // Every key belongs to the field while it is edited: typing never triggers a shortcut.
  return true;
}

void ViewHost::key(const KeyEvent& e) {
  if (editingKey(e)) return;
  if (e.keyCode == keycode::kEscape && !tree_.sheets.empty()) {
    const auto dismiss = tree_.sheets.back().onDismiss;
    if (dismiss) dismiss();
    update();
    return;
  }
  const bool modal = !tree_.sheets.empty();
  // The innermost handler first: boxes later in paint order are deeper or in front.
  for (int i = static_cast<int>(tree_.boxes.size()) - 1; i >= 0; --i) {
    const LayoutBox& b = tree_.boxes[static_cast<std::size_t>(i)];
    if (b.node->kind != NodeKind::keyHandler || !b.node->onKey || (modal && !b.modal)) continue;
    const auto handler = b.node->onKey;
    if (handler(e)) return;
  }
}

void ViewHost::paint(canvas::Canvas& canvas) const {
  RenderOptions options;
  // The path may be gone after a rebuild; boxByPath then gives -1.
  if (pressedButton_ && pressedInside_) options.pressedBox = boxByPath(*pressedButton_);
  paintLayout(tree_, canvas, options);
}

canvas::Bitmap ViewHost::render(double scale, Color background) const {
  // Size in points times scale, rounded to the nearest pixel: 101 points at 1.5 give 152.
  canvas::Bitmap bitmap(static_cast<int>(std::lround(size_.width * scale)),
                        static_cast<int>(std::lround(size_.height * scale)));
  if (bitmap.empty()) return bitmap;
  canvas::Canvas canvas(bitmap, scale);
  canvas.clear(background);
  paint(canvas);
  return bitmap;
}

// A key that was not scrolled yet reads as 0, without adding an entry.
double ViewHost::scrollOffset(const std::string& key) const {
  const auto it = scrollOffsets_.find(key);
  return it == scrollOffsets_.end() ? 0 : it->second;
}

}  // namespace platform::ui
