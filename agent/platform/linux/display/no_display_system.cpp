#include "platform/linux/display/no_display_system.hpp"

namespace vorlane::platform {
namespace {

class NoDisplaySystem final : public DisplaySystem {
 public:
  std::shared_ptr<InputEventService> input() override { return nullptr; }
  std::unique_ptr<CaptureService> makeCapture() override { return nullptr; }
  std::function<bool()> inputAllowed() override {
    return [] { return false; };
  }
  std::function<bool()> captureAllowed() override {
    return [] { return false; };
  }
  std::unique_ptr<PowerLock> keepDisplayOn() override { return nullptr; }
};

}  // namespace

std::shared_ptr<DisplaySystem> makeNoDisplaySystem() {
  return std::make_shared<NoDisplaySystem>();
}

}  // namespace vorlane::platform
