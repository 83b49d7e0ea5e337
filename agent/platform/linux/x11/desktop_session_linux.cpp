#include "platform/linux/x11/desktop_session_linux.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/linux/x11/x11_access_linux.hpp"
#include "platform/linux/x11/x11_display.hpp"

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

bool displayOpens() {
  return X11Connection::open() != nullptr;
}

}  // namespace

std::optional<std::string> graphicalSessionProblem(bool canUseWayland) {
  const auto display = environment("DISPLAY");
  const auto wayland = environment("WAYLAND_DISPLAY");
  if (display.empty() && wayland.empty())
    return "no graphical session (DISPLAY and WAYLAND_DISPLAY are not set)";
  const bool waylandThere = !wayland.empty() && waylandSocketExists(wayland);
  if (waylandThere && canUseWayland) return std::nullopt;
  if (!display.empty()) {
    if (displayOpens()) return std::nullopt;
    return "cannot open display " + display;
  }
  if (waylandThere) return "no Wayland support in Qt (qt6-wayland) for " + wayland;
  return "cannot reach the Wayland display " + wayland;
}

std::string accessibilityMissingReason() {
  if (!displayOpens()) return "No display";
  return xtestPresent() ? "" : "XTest missing";
}

std::string screenCaptureMissingReason() {
  if (!displayOpens()) return "No display";
  return rootWindowReadable() ? "" : "Screen can't be read";
}

}  // namespace vorlane::platform
