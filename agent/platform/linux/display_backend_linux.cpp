#include "platform/linux/display_backend_linux.hpp"

#include <cstdlib>

#include "platform/linux/wayland_access_linux.hpp"

namespace vorlane::platform {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

DisplayBackendChoice chooseDisplayBackend() {
  const std::string wayland = environment("WAYLAND_DISPLAY");
  const std::string x11 = environment("DISPLAY");
  const std::string onX11 = x11.empty() ? "no display for screen and input ($DISPLAY is not set)"
                                        : "screen and input on X display " + x11;
  if (wayland.empty()) return {DisplayBackend::x11, onX11};
  WaylandOffer offer = probeWayland();
  if (offer.reachable && offer.screenCopy && offer.virtualInput)
    return {DisplayBackend::wayland, "screen and input on Wayland compositor " + wayland};
  std::string why = !offer.reachable    ? "cannot be reached"
                    : !offer.screenCopy ? "offers no wlroots screen copy"
                                        : "offers no wlroots virtual pointer and keyboard";
  return {DisplayBackend::x11, onX11 + " (Wayland compositor " + wayland + " " + why + ")"};
}

const DisplayBackendChoice& displayBackend() {
  static const DisplayBackendChoice choice = chooseDisplayBackend();
  return choice;
}

}  // namespace vorlane::platform
