#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Published.h"
#include "platform/foundation/Uuid.h"

// A floating popup text that drifts upward (its normalized y decreases) and fades out.
struct KezJuiceFloatingPopupV1030 {
  platform::Uuid id;
  std::string text;
  // The caller's colour; nothing here interprets the bits.
  std::uint32_t colorHex = 0;
  double normalizedX = 0;
  double normalizedY = 0;
  double age = 0;
  double lifetime = 0;

  // A fresh id and age 0.
  KezJuiceFloatingPopupV1030(std::string text, std::uint32_t colorHex, double normalizedX, double normalizedY,
                             double lifetime);

  // 1 when new, 0 once the age reaches the lifetime; never below 0.
  double opacity() const;

  bool operator==(const KezJuiceFloatingPopupV1030&) const = default;
};

// A point and a size in normalized view coordinates or points, as doubles.
struct KezJuicePointV1030 {
  double x = 0;
  double y = 0;
};
struct KezJuiceSizeV1030 {
  double width = 0;
  double height = 0;

  bool operator==(const KezJuiceSizeV1030&) const = default;
};

// The impact and decay rules of the controller as a plain value: no shake output, clock or popups.
struct KezJuicePhysicsKernelV1030 {
  double trauma = 0;
  double hitStopRemaining = 0;
  double squashScaleX = 1.0;
  double squashScaleY = 1.0;
  std::int64_t totalImpactCount = 0;

  void triggerImpact(double intensity, double hitStopSeconds);
  // True while a hit-stop is still running after this step.
  bool step(double dt);
};

// The game-feel effects of one play session: camera trauma and the screen shake it makes, a
// hit-stop countdown, a squash-and-stretch that springs back, and floating popups. It computes
// values only; views observe its published state. Main thread only; observers are told
// synchronously, before each write.
class KezGameFeelJuiceControllerV1030 {
 public:
  KezGameFeelJuiceControllerV1030();
  KezGameFeelJuiceControllerV1030(const KezGameFeelJuiceControllerV1030&) = delete;
  KezGameFeelJuiceControllerV1030& operator=(const KezGameFeelJuiceControllerV1030&) = delete;

  // Fired before any published property below changes.
  platform::ChangeSignal objectWillChange;

  platform::Published<double> trauma{0.0, &objectWillChange};
  platform::Published<KezJuiceSizeV1030> shakeOffset{KezJuiceSizeV1030{}, &objectWillChange};
  platform::Published<double> shakeAngleDeg{0.0, &objectWillChange};
  platform::Published<double> hitStopRemaining{0.0, &objectWillChange};
  platform::Published<double> squashScaleX{1.0, &objectWillChange};
  platform::Published<double> squashScaleY{1.0, &objectWillChange};
  // Oldest first; at most 12 after each impact.
  platform::Published<std::vector<KezJuiceFloatingPopupV1030>> popups{{}, &objectWillChange};
  platform::Published<std::int64_t> totalImpactCount{0, &objectWillChange};
  platform::Published<std::string> lastClipStatus{std::string(), &objectWillChange};

  void triggerImpact(double intensity, double hitStopSeconds, std::optional<std::string> popupText,
                     std::uint32_t popupHex, KezJuicePointV1030 normalizedPos);
  // Advances every effect by dt (clamped to 1/240-0.05 s; not-a-number counts as the shortest
  // step). True while a hit-stop is still running after this step; the controller itself does not
  // pause during a hit-stop.
  bool step(double dt);

 private:
  // The clock of the shake oscillators.
  double elapsed_ = 0;
};
