#include "platform/linux/wayland/wayland_access_linux.hpp"

#include "platform/linux/wayland/wayland_connection.hpp"

namespace vorlane::platform {

WaylandOffer probeWayland() {
  WaylandOffer offer;
  auto connection = WaylandConnection::open();
  if (!connection) return offer;
  offer.reachable = true;
  offer.screenCopy = connection->screencopy() != nullptr && !connection->outputs().empty();
  offer.virtualInput = connection->virtualPointer() != nullptr &&
                       connection->virtualKeyboard() != nullptr && connection->seat() != nullptr;
  return offer;
}

}  // namespace vorlane::platform
