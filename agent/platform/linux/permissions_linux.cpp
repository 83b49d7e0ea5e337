#include "platform/linux/permissions_linux.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "platform/linux/x11_access_linux.hpp"

extern char** environ;

namespace vorlane::platform {
namespace {

class X11PermissionService final : public PermissionService {
 public:
  // Input works only while the injector's own connection does, not merely while some
  // connection could be opened: after an X server restart the two differ for a moment.
  bool accessibilityTrusted() override { return inputWorks_(); }
  bool screenCaptureAllowed() override { return rootWindowReadable(); }
  // Nothing can be granted here; asking is answering.
  bool requestAccessibility() override { return inputWorks_(); }
  bool requestScreenRecording() override { return rootWindowReadable(); }
  void openUrl(std::string_view url) override { spawnDetached("xdg-open", url); }

 private:
  std::function<bool()> inputWorks_ = inputConnectionWorks();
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
  return std::make_shared<X11PermissionService>();
}

}  // namespace vorlane::platform
