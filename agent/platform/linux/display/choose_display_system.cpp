#include "platform/linux/display/choose_display_system.hpp"

#include <cstdlib>

#include "platform/linux/display/no_display_system.hpp"
#include "platform/linux/gnome/gnome_display_system.hpp"
#include "platform/linux/wayland/wayland_access_linux.hpp"
#include "platform/linux/wayland/wayland_display_system.hpp"
#include "platform/linux/x11/x11_display_system.hpp"

namespace vorlane::platform {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::shared_ptr<DisplaySystem> x11OrNone() {
  auto x11 = makeX11DisplaySystem();
  return x11 ? x11 : makeNoDisplaySystem();
}

}  // namespace

DisplayChoice chooseDisplaySystem() {
  const std::string wayland = environment("WAYLAND_DISPLAY");
  const std::string x11 = environment("DISPLAY");
  const std::string onX11 = x11.empty() ? "no display for screen and input ($DISPLAY is not set)"
                                        : "screen and input on X display " + x11;
  if (wayland.empty()) return {x11OrNone(), onX11};
  WaylandOffer offer = probeWayland();
  if (offer.reachable && offer.screenCopy && offer.virtualInput) {
    // Only a build with Wayland reaches its compositor.
    return {makeWaylandDisplaySystem(), "screen and input on Wayland compositor " + wayland};
  }
  // GNOME's compositor offers none of the wlroots protocols, but its own services on the
  // session bus; only a build with them asks.
  if (offer.reachable && gnomeRemoteDesktopOffered()) {
    if (auto gnome = makeGnomeDisplaySystem())
      return {gnome,
              "screen and input through mutter's remote desktop on Wayland compositor " + wayland};
  }
  std::string why = !offer.reachable    ? "cannot be reached"
                    : !offer.screenCopy ? "offers no wlroots screen copy"
                                        : "offers no wlroots virtual pointer and keyboard";
  return {x11OrNone(), onX11 + " (Wayland compositor " + wayland + " " + why + ")"};
}

}  // namespace vorlane::platform
