#include "platform/linux/x11/screen_saver_suspend_linux.hpp"

#include <X11/extensions/scrnsaver.h>

#include "platform/linux/x11/x11_display.hpp"

namespace vorlane::platform {
namespace {

class ScreenSaverLock final : public PowerLock {
 public:
  explicit ScreenSaverLock(std::unique_ptr<X11Connection> x) : x_(std::move(x)) {}
  ~ScreenSaverLock() override {
    if (x_->lost()) return;
    XScreenSaverSuspend(x_->display(), False);
    XSync(x_->display(), False);
  }

 private:
  std::unique_ptr<X11Connection> x_;
};

}  // namespace

std::unique_ptr<PowerLock> suspendScreenSaver() {
  auto x = X11Connection::open();
  if (!x) return nullptr;
  int event = 0, error = 0;
  if (!XScreenSaverQueryExtension(x->display(), &event, &error)) return nullptr;
  XScreenSaverSuspend(x->display(), True);
  XSync(x->display(), False);
  if (x->lost()) return nullptr;
  return std::make_unique<ScreenSaverLock>(std::move(x));
}

}  // namespace vorlane::platform
