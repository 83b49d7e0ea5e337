#include "headless_mutter.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/gnome/mutter_session.hpp"
#include "unprivileged_account.hpp"

namespace vorlane::test {
namespace {

// The account the session runs under when the tests are root.
constexpr const char* kUser = "vorlane-gnome";
constexpr const char* kSocketName = "wayland-vorlane";

}  // namespace

std::unique_ptr<HeadlessMutter> HeadlessMutter::start(std::string& why, bool& missing) {
  for (const char* program : {"mutter", "pipewire", "wireplumber", "dbus-daemon"}) {
    if (!programInstalled(program)) {
      why = std::string(program) + " is not installed";
      missing = true;
      return nullptr;
    }
  }
  uid_t uid = 0;
  gid_t gid = 0;
  if (!compositorAccount(kUser, uid, gid, why)) return nullptr;
  std::unique_ptr<HeadlessMutter> session;
  try {
    // Below /tmp whatever $TMPDIR says: socket paths must stay short.
    session.reset(new HeadlessMutter(TempDir("vorlane-mutter", "/tmp")));
  } catch (const std::exception&) {
    why = "cannot make a runtime folder";
    return nullptr;
  }
  session->uid_ = uid;
  session->gid_ = gid;
  const std::string& dir = session->runtimeDir_;
  if (chown(dir.c_str(), uid, gid) != 0 || chmod(dir.c_str(), 0700) != 0) {
    why = "cannot hand the runtime folder to the session's account";
    return nullptr;
  }
  {
    // A session bus that starts no services (mutter's optional companions then fail at once)
    // and admits root, the tests, beside its owner.
    std::ofstream config(dir + "/bus.conf");
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           << "<busconfig><type>session</type><listen>unix:path=" << dir << "/bus</listen>"
           << "<auth>EXTERNAL</auth><policy context=\"default\">"
           << "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           << "<allow own=\"*\"/><allow user=\"root\"/></policy></busconfig>\n";
  }
  chmod((dir + "/bus.conf").c_str(), 0644);

  pid_t bus =
      session->spawn({"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork"}, "dbus.log");
  if (!session->waitFor(dir + "/bus", bus)) {
    why = "the session bus did not start (see " + dir + "/dbus.log)";
    session->runtime_.keep();
    return nullptr;
  }
  pid_t pipewire = session->spawn({"pipewire"}, "pipewire.log");
  if (!session->waitFor(dir + "/pipewire-0", pipewire)) {
    why = "PipeWire did not start";
    return nullptr;
  }
  session->spawn({"wireplumber"}, "wireplumber.log");
  session->mutter_ =
      session->spawn({"mutter", "--headless", "--virtual-monitor", "1920x1080", "--wayland",
                      "--no-x11", std::string("--wayland-display=") + kSocketName},
                     "mutter.log");
  if (!session->waitFor(dir + "/" + kSocketName, session->mutter_)) {
    why = "mutter did not open its socket";
    return nullptr;
  }

  for (const auto& [name, value] : {std::pair<std::string, std::string>{
                                        "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir + "/bus"},
                                    {"WAYLAND_DISPLAY", session->socket()},
                                    {"XDG_RUNTIME_DIR", dir}}) {
    const char* before = getenv(name.c_str());
    session->savedEnv_.emplace_back(name,
                                    before ? std::optional<std::string>(before) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  // The services come onto the bus a little after the socket.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!platform::mutterOffersRemoteDesktop()) {
    if (std::chrono::steady_clock::now() > deadline) {
      why = "mutter did not offer its remote desktop on the bus";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return session;
}

pid_t HeadlessMutter::spawn(const std::vector<std::string>& argv, const std::string& log) {
  pid_t pid =
      spawnAs(uid_, gid_, argv,
              {"XDG_RUNTIME_DIR=" + runtimeDir_, "HOME=" + runtimeDir_, "PATH=/usr/bin:/bin",
               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtimeDir_ + "/bus",
               // A window still zooming in after its first map (mutter's default plugin) gets
               // the pointer at fractions of a pixel, or not at all at its edges.
               "MUTTER_DEBUG_DISABLE_ANIMATIONS=1"},
              runtimeDir_ + "/" + log);
  if (pid > 0) pids_.push_back(pid);
  return pid;
}

bool HeadlessMutter::waitFor(const std::string& path, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    if (std::filesystem::is_socket(path, error)) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string HeadlessMutter::socket() const {
  return runtimeDir_ + "/" + kSocketName;
}

void HeadlessMutter::killMutter() {
  if (mutter_ <= 0) return;
  ::kill(mutter_, SIGKILL);
  waitpid(mutter_, nullptr, 0);
  pids_.erase(std::remove(pids_.begin(), pids_.end(), mutter_), pids_.end());
  mutter_ = 0;
}

HeadlessMutter::~HeadlessMutter() {
  for (auto it = savedEnv_.rbegin(); it != savedEnv_.rend(); ++it) {
    if (it->second)
      setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      unsetenv(it->first.c_str());
  }
  // The last started goes first, so nothing outlives what it runs on.
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
    ::kill(*it, SIGTERM);
    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {
      gone = waitpid(*it, nullptr, WNOHANG) == *it;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) {
      ::kill(*it, SIGKILL);
      waitpid(*it, nullptr, 0);
    }
  }
}

}  // namespace vorlane::test
