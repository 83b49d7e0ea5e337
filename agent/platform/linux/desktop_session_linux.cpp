#include "platform/linux/desktop_session_linux.hpp"

#include <X11/Xutil.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/linux/x11_display.hpp"

namespace vorlane::platform {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool waylandSocketExists(const std::string& name) {
  std::filesystem::path path(name);
  if (path.is_relative()) {
    const auto runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = std::filesystem::path(runtime) / path;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

std::optional<std::string> graphicalSessionProblem() {
  const auto display = environment("DISPLAY");
  const auto wayland = environment("WAYLAND_DISPLAY");
  if (display.empty() && wayland.empty())
    return "no graphical session (DISPLAY and WAYLAND_DISPLAY are not set)";
  if (!wayland.empty() && waylandSocketExists(wayland)) return std::nullopt;
  if (!display.empty()) {
    if (X11Connection::open(display)) return std::nullopt;
    return "cannot open display " + display;
  }
  return "cannot reach the Wayland display " + wayland;
}

std::string accessibilityMissingReason() {
  auto x = X11Connection::open();
  if (!x) return "No display";
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(x->display(), "XTEST", &opcode, &event, &error)) return "XTest missing";
  return {};
}

std::string screenCaptureMissingReason() {
  auto x = X11Connection::open();
  if (!x) return "No display";
  Display* d = x->display();
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return "Screen can't be read";
  XDestroyImage(image);
  return {};
}

}  // namespace vorlane::platform
