#include "platform/linux/x11/x11_display_system.hpp"

#include <mutex>

#include "platform/linux/x11/screen_saver_suspend_linux.hpp"
#include "platform/linux/x11/x11_access_linux.hpp"
#include "platform/linux/x11/x11_capture_service.hpp"
#include "platform/linux/x11/x11_clipboard.hpp"
#include "platform/linux/x11/x11_event_service.hpp"

namespace vorlane::platform {
namespace {

class X11DisplaySystem final : public DisplaySystem {
 public:
  std::shared_ptr<InputEventService> input() override { return events(); }

  std::unique_ptr<CaptureService> makeCapture() override {
    return std::make_unique<X11CaptureService>();
  }

  // Input works only while the injector's own connection does, not merely while some
  // connection could be opened: after an X server restart the two differ for a moment. The
  // answer holds that connection open.
  std::function<bool()> inputAllowed() override {
    return [events = events()] { return events && events->connected(); };
  }

  std::function<bool()> captureAllowed() override { return rootWindowReadable; }

  std::unique_ptr<PowerLock> keepDisplayOn() override { return suspendScreenSaver(); }

  std::shared_ptr<ClipboardBackend> makeClipboard() override { return X11Clipboard::open(); }

 private:
  // The injector and the accessibility answer share one service while either holds it, so the
  // two agree after an X server restart.
  std::shared_ptr<X11EventService> events() {
    std::lock_guard lock(mutex_);
    if (auto service = events_.lock()) return service;
    auto service = X11EventService::follow();
    events_ = service;
    return service;
  }

  std::mutex mutex_;
  std::weak_ptr<X11EventService> events_;
};

}  // namespace

std::shared_ptr<DisplaySystem> makeX11DisplaySystem() {
  return std::make_shared<X11DisplaySystem>();
}

}  // namespace vorlane::platform
