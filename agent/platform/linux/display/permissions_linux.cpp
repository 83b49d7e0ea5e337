#include "platform/linux/display/permissions_linux.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

extern char** environ;

namespace vorlane::platform {
namespace {

class DisplayPermissionService final : public PermissionService {
 public:
  explicit DisplayPermissionService(DisplaySystem& display)
      : inputAllowed_(display.inputAllowed()), captureAllowed_(display.captureAllowed()) {}

  bool accessibilityTrusted() override { return inputAllowed_(); }
  bool screenCaptureAllowed() override { return captureAllowed_(); }
  // Nothing can be granted here; asking is answering.
  bool requestAccessibility() override { return inputAllowed_(); }
  bool requestScreenRecording() override { return captureAllowed_(); }
  void openUrl(std::string_view url) override { spawnDetached("xdg-open", url); }

 private:
  std::function<bool()> inputAllowed_;
  std::function<bool()> captureAllowed_;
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

std::shared_ptr<PermissionService> makePermissionService(DisplaySystem& display) {
  return std::make_shared<DisplayPermissionService>(display);
}

}  // namespace vorlane::platform
