#pragma once

// What the Wayland compositor named by $WAYLAND_DISPLAY offers the agent. Each answer uses a
// connection of its own, so any thread may ask. Without a compositor (or in a build without
// Wayland) every answer is no.

namespace vorlane::platform {

struct WaylandOffer {
  bool reachable = false;
  bool screenCopy = false;    // zwlr_screencopy_manager_v1
  bool virtualInput = false;  // zwlr_virtual_pointer_manager_v1 and zwp_virtual_keyboard_manager_v1
};

WaylandOffer probeWayland();

}  // namespace vorlane::platform
