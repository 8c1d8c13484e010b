/*
 * Turns key and wheel input into calls on the session host and passes frame drawing to the host's
 * renderer. The stage's view tree node forwards events to the interactive view, which locks its
 * weak host pointer for the length of each call. Neither the view nor the event closures keep
 * their target alive, so whoever calls makeNSView must hold the returned view.
 */
#include "engine/shell/VistrelMetalStage.h"

#include <algorithm>

#include "engine/host/VistrelUniversalSessionHost.h"
#include "engine/render/VistrelMetal4Renderer.h"

bool VistrelInteractiveMTKView::keyDown(const platform::ui::KeyEvent& event) {
  auto h = host.lock();
  // These cases still return true, so the key counts as handled; skipping repeats makes a held key
  // act once.
  if (!h || event.modifiers.command || event.isRepeat) return true;
  namespace key = platform::ui::keycode;
  switch (event.keyCode) {
    case key::kC:
      h->cycleCameraPreset();
      break;
    case key::kR:
      h->cycleRealm();
      break;
    case key::kT:
      h->toggleTabletopFlip();
      break;
    case key::k1:
      h->userExecuteAction(1);
      break;
    case key::k2:
      h->userExecuteAction(2);
      break;
    case key::k3:
      h->userExecuteAction(3);
      break;
    case key::k4:
      h->userExecuteAction(4);
      break;
    case key::kL:
      h->cycleLens();
      break;
    case key::kSpace:
      h->userExecuteAction(0);
      break;
    default:
      break;
  }
  return true;
}

void VistrelInteractiveMTKView::scrollWheel(const platform::ui::ScrollEvent& event) {
  auto h = host.lock();
  if (!h) return;
  // A wheel reporting lines is scaled to points first: deltaY 1 becomes 10 points, or -2.2 of
  // orbit distance, so 20 goes to 17.8.
  const double points = event.precise ? event.deltaY : event.deltaY * kPointsPerWheelLine;
  auto& world = *h->world();
  const float d = world.orbitDistance() + static_cast<float>(points) * kZoomPerPoint;
  world.setOrbitDistance(std::max(std::min(d, kMaxOrbitDistance), kMinOrbitDistance));
}

void VistrelInteractiveMTKView::draw(VistrelRenderView& view) {
  auto h = host.lock();
  // The renderer can be null while the host exists, and then the frame is skipped.
  if (h && h->renderer()) h->renderer()->draw(view);
}

std::shared_ptr<VistrelInteractiveMTKView> VistrelMetalStageRepresentable::makeNSView() const {
  auto view = std::make_shared<VistrelInteractiveMTKView>();
  view->host = host_;
  return view;
}

void VistrelMetalStageRepresentable::updateNSView(VistrelInteractiveMTKView& view) const {
  // The closures made in body reach the host through the view, so changing this pointer redirects
  // them without rebuilding the tree.
  view.host = host_;
}

platform::ui::View VistrelMetalStageRepresentable::body(
    const std::shared_ptr<VistrelInteractiveMTKView>& view) const {
  using namespace platform::ui;
  std::weak_ptr<VistrelInteractiveMTKView> weak = view;
  return ColorView(Color::clear())
      .frame(std::nullopt, kInfinity, std::nullopt, kInfinity, Alignment::center())
      .contentShape()
      .onScroll([weak](const ScrollEvent& e) {
        if (auto v = weak.lock()) v->scrollWheel(e);
      })
      .onKeyDown([weak](const KeyEvent& e) {
        auto v = weak.lock();
        // Once the view is gone the key is reported as not handled.
        return v ? v->keyDown(e) : false;
      })
      .tag("stage");
}
