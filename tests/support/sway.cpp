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

namespace vorlane::test {
namespace {

// The account sway runs under when the tests are root.
constexpr const char* kUser = "vorlane-sway";

bool swayInstalled() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (access((std::string(dir) + "/sway").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The uid and gid to run sway as: ourselves, or the unprivileged test account when root.
bool compositorAccount(uid_t& uid, gid_t& gid, std::string& why) {
  uid = getuid();
  gid = getgid();
  if (uid != 0) return true;
  passwd* account = getpwnam(kUser);
  if (account == nullptr) {
    std::string command =
        std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + kUser +
        " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || (account = getpwnam(kUser)) == nullptr) {
      why = "cannot make the unprivileged account sway must run as";
      return false;
    }
  }
  uid = account->pw_uid;
  gid = account->pw_gid;
  return true;
}

}  // namespace

std::unique_ptr<Sway> Sway::start(int width, int height, std::string& why) {
  if (!swayInstalled()) {
    why = "sway is not installed";
    return nullptr;
  }
  uid_t uid = 0;
  gid_t gid = 0;
  if (!compositorAccount(uid, gid, why)) return nullptr;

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

  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtimeDir, "HOME=" + runtimeDir,
                                  "WLR_BACKENDS=headless",         "WLR_RENDERER=pixman",
                                  "WLR_LIBINPUT_NO_DEVICES=1",     "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string config = runtimeDir + "/config";
  char sway[] = "sway";
  char dashC[] = "-c";
  char* argv[] = {sway, dashC, config.data(), nullptr};

  pid_t pid = fork();
  if (pid < 0) {
    why = "fork failed";
    return nullptr;
  }
  if (pid == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    setsid();
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      _exit(126);
    execvpe("sway", argv, envp.data());
    _exit(127);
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
