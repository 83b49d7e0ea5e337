#include "platform/linux/permissions_linux.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "platform/linux/display_backend_linux.hpp"
#include "platform/linux/wayland_access_linux.hpp"
#include "platform/linux/x11_access_linux.hpp"

extern char** environ;

namespace vorlane::platform {
namespace {

bool onWayland() {
  return displayBackend().backend == DisplayBackend::wayland;
}

// On Wayland the compositor's offer of the wlroots protocols is the permission.
bool captureAllowed() {
  if (onWayland()) return probeWayland().screenCopy;
  return rootWindowReadable();
}

class DisplayPermissionService final : public PermissionService {
 public:
  bool accessibilityTrusted() override { return inputAllowed(); }
  bool screenCaptureAllowed() override { return captureAllowed(); }
  // Nothing can be granted here; asking is answering.
  bool requestAccessibility() override { return inputAllowed(); }
  bool requestScreenRecording() override { return captureAllowed(); }
  void openUrl(std::string_view url) override { spawnDetached("xdg-open", url); }

 private:
  // On X11, input works only while the injector's own connection does, not merely while some
  // connection could be opened: after an X server restart the two differ for a moment.
  bool inputAllowed() {
    if (onWayland()) return probeWayland().virtualInput;
    return x11InputWorks_();
  }

  std::function<bool()> x11InputWorks_ =
      onWayland() ? std::function<bool()>([] { return false; }) : inputConnectionWorks();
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
  return std::make_shared<DisplayPermissionService>();
}

}  // namespace vorlane::platform
