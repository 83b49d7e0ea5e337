#include "platform/linux/permissions_linux.hpp"

#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "platform/linux/x11_display.hpp"
#include "platform/linux/x11_event_service.hpp"

extern char** environ;

namespace vorlane::platform {
namespace {

bool rootReadable() {
  auto x = X11Connection::open();
  if (!x) return false;
  Display* d = x->display();
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  XDestroyImage(image);
  return !x->lost();
}

class X11PermissionService final : public PermissionService {
 public:
  explicit X11PermissionService(std::shared_ptr<X11EventService> events)
      : events_(std::move(events)) {}
  // Input works only while the injector's own connection does, not merely while some
  // connection could be opened: after an X server restart the two differ for a moment.
  bool accessibilityTrusted() override { return events_ && events_->connected(); }
  bool screenCaptureAllowed() override { return rootReadable(); }
  // Nothing can be granted here; asking is answering.
  bool requestAccessibility() override { return accessibilityTrusted(); }
  bool requestScreenRecording() override { return rootReadable(); }
  void openUrl(std::string_view url) override { spawnDetached("xdg-open", url); }

 private:
  std::shared_ptr<X11EventService> events_;
};

}  // namespace

bool spawnDetached(const char* program, std::string_view url) {
  std::string arg(url);
  char* argv[] = {const_cast<char*>(program), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  // A handler may run for a long time; reap it off the main thread so it never becomes a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

std::shared_ptr<PermissionService> makePermissionService() {
  return std::make_shared<X11PermissionService>(X11EventService::shared());
}

}  // namespace vorlane::platform
