#include "platform/haptics/HapticEngine.h"

namespace platform::haptics {

HapticEngine::HapticEngine(std::unique_ptr<HapticDevice> device) : device_(std::move(device)) {}

bool HapticEngine::play(const HapticEvent& event) {
  played_.fetch_add(1);
  if (!device_ || !device_->play(event)) return false;
  delivered_.fetch_add(1);
  return true;
}

std::shared_ptr<HapticEngine> systemHapticEngine() {
  // Never destroyed, so no controller is closed after the application has shut SDL down.
  static auto* const instance =
      new std::shared_ptr<HapticEngine>(std::make_shared<HapticEngine>(makeControllerRumbleDevice()));
  return *instance;
}

}  // namespace platform::haptics
