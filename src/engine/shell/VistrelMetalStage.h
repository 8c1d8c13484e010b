#pragma once

// The back layer of the shell: the interactive view that draws the tabletop through the host's
// renderer and is the window's keyboard and scroll-wheel target, and the stage that places it in
// the view tree. The GL drawing itself happens outside the tree, behind the composited HUD; in the
// tree the stage is a transparent view over the whole window that takes keys, the wheel and (from
// the shell) the drag gesture.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>

#include "platform/ui/Input.h"
#include "platform/ui/View.h"

class VistrelUniversalSessionHost;
class VistrelRenderView;

class VistrelInteractiveMTKView {
 public:
  // Orbit distance per scrolled point, and its limits.
  static constexpr float kZoomPerPoint = -0.22f;
  static constexpr float kMinOrbitDistance = 12.0f;
  static constexpr float kMaxOrbitDistance = 38.0f;
  // Points one notch of a wheel that reports whole lines counts for.
  static constexpr double kPointsPerWheelLine = 10;

  VistrelInteractiveMTKView() = default;

  // Set by the stage; every handler does nothing once the host is gone.
  std::weak_ptr<VistrelUniversalSessionHost> host;

  bool acceptsFirstResponder() const { return true; }
  // Acts on the hardware key code (C, R, T, 1-4, L, Space); ignores Command chords and repeats.
  // Always true: every key is swallowed, acted on or not.
  bool keyDown(const platform::ui::KeyEvent& event);
  // Zooms the orbit camera: a positive delta (the wheel turned away) brings the camera closer.
  void scrollWheel(const platform::ui::ScrollEvent& event);
  // One frame through the host's renderer; nothing is drawn without one.
  void draw(VistrelRenderView& view);
};

class VistrelMetalStageRepresentable {
 public:
  explicit VistrelMetalStageRepresentable(std::shared_ptr<VistrelUniversalSessionHost> host)
      : host_(std::move(host)) {}

  // Creates and configures the view for the stage's host.
  std::shared_ptr<VistrelInteractiveMTKView> makeNSView() const;
  // Points the view at the stage's current host.
  void updateNSView(VistrelInteractiveMTKView& view) const;
  // The stage in the view tree, routing keys and the wheel to `view`.
  platform::ui::View body(const std::shared_ptr<VistrelInteractiveMTKView>& view) const;

 private:
  std::shared_ptr<VistrelUniversalSessionHost> host_;
};
