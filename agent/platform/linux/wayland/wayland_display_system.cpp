#include "platform/linux/wayland/wayland_display_system.hpp"

#include "platform/linux/wayland/wayland_access_linux.hpp"
#include "platform/linux/wayland/wayland_capture_service.hpp"
#include "platform/linux/wayland/wayland_clipboard.hpp"
#include "platform/linux/wayland/wayland_event_service.hpp"

namespace vorlane::platform {
namespace {

class WaylandDisplaySystem final : public DisplaySystem {
 public:
  std::shared_ptr<InputEventService> input() override { return WaylandEventService::open(); }

  std::unique_ptr<CaptureService> makeCapture() override {
    return std::make_unique<WaylandCaptureService>();
  }

  // The compositor's offer of the wlroots protocols is the permission.
  std::function<bool()> inputAllowed() override {
    return [] { return probeWayland().virtualInput; };
  }
  std::function<bool()> captureAllowed() override {
    return [] { return probeWayland().screenCopy; };
  }

  // wlroots compositors honour idle inhibitors only for visible surfaces, and the agent has
  // none: the display assertion is refused rather than held on an XWayland that blanks nothing.
  std::unique_ptr<PowerLock> keepDisplayOn() override { return nullptr; }

  std::shared_ptr<ClipboardBackend> makeClipboard() override { return WaylandClipboard::open(); }
};

}  // namespace

std::shared_ptr<DisplaySystem> makeWaylandDisplaySystem() {
  return std::make_shared<WaylandDisplaySystem>();
}

}  // namespace vorlane::platform
