#include "sway.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "unprivileged_account.hpp"

namespace vorlane::test {
namespace {

// The account sway runs under when the tests are root.
constexpr const char* kUser = "vorlane-sway";

}  // namespace

std::unique_ptr<Sway> Sway::start(int width, int height, std::string& why) {
  if (!programInstalled("sway")) {
    why = "sway is not installed";
    return nullptr;
  }
  uid_t uid = 0;
  gid_t gid = 0;
  if (!compositorAccount(kUser, uid, gid, why)) return nullptr;

  std::optional<TempDir> runtime;
  try {
    // Below /tmp whatever $TMPDIR says: the socket's path must stay short.
    runtime.emplace("vorlane-sway", "/tmp");
  } catch (const std::system_error&) {
    why = "cannot make a runtime folder";
    return nullptr;
  }
  const std::string runtimeDir = runtime->path().string();
  {
    std::ofstream config(runtimeDir + "/config");
    config << "output * mode " << width << "x" << height << "\n"
           << "output * bg #000000 solid_color\n"
           << "default_border none\n"
           << "xwayland disable\n"
           << "focus_follows_mouse no\n";
  }
  if (chown(runtimeDir.c_str(), uid, gid) != 0 || chmod(runtimeDir.c_str(), 0700) != 0) {
    why = "cannot hand the runtime folder to the compositor's account";
    return nullptr;
  }
  const std::string log = runtimeDir + "/sway.log";

  pid_t pid =
      spawnAs(uid, gid, {"sway", "-c", runtimeDir + "/config"},
              {"XDG_RUNTIME_DIR=" + runtimeDir, "HOME=" + runtimeDir, "WLR_BACKENDS=headless",
               "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "PATH=/usr/bin:/bin"},
              log);
  if (pid < 0) {
    why = "fork failed";
    return nullptr;
  }

  // The socket appears once the compositor serves clients.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDir, error)) {
      auto name = entry.path().filename().string();
      if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket(error))
        return std::unique_ptr<Sway>(new Sway(pid, std::move(*runtime), entry.path().string()));
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      runtime->keep();
      why = "sway exited at start (see its log in " + log + ")";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  why = "sway did not open its socket";
  return nullptr;
}

void Sway::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

Sway::~Sway() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill();
  }
}

}  // namespace vorlane::test
