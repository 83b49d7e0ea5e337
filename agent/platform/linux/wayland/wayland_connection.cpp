#include "platform/linux/wayland/wayland_connection.hpp"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace vorlane::platform {

struct WaylandConnection::Listeners {
  static WaylandOutput* find(WaylandConnection* self, void* proxy) {
    for (auto& o : self->outputs_)
      if (o.output == proxy || static_cast<void*>(o.xdgOutput) == proxy) return &o;
    return nullptr;
  }

  static constexpr wl_output_listener output{
      .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                     std::int32_t, const char*, const char*, std::int32_t) {},
      .mode =
          [](void* data, wl_output* proxy, std::uint32_t flags, std::int32_t width,
             std::int32_t height, std::int32_t) {
            auto* o = find(static_cast<WaylandConnection*>(data), proxy);
            if (o && (flags & WL_OUTPUT_MODE_CURRENT)) {
              o->pixelWidth = width;
              o->pixelHeight = height;
            }
          },
      .done = [](void*, wl_output*) {},
      .scale =
          [](void* data, wl_output* proxy, std::int32_t factor) {
            if (auto* o = find(static_cast<WaylandConnection*>(data), proxy)) o->scale = factor;
          },
      .name = [](void*, wl_output*, const char*) {},
      .description = [](void*, wl_output*, const char*) {},
  };

  static constexpr zxdg_output_v1_listener xdgOutput{
      .logical_position =
          [](void* data, zxdg_output_v1* proxy, std::int32_t x, std::int32_t y) {
            if (auto* o = find(static_cast<WaylandConnection*>(data), proxy)) {
              o->x = x;
              o->y = y;
            }
          },
      .logical_size =
          [](void* data, zxdg_output_v1* proxy, std::int32_t width, std::int32_t height) {
            if (auto* o = find(static_cast<WaylandConnection*>(data), proxy)) {
              o->width = width;
              o->height = height;
            }
          },
      .done = [](void*, zxdg_output_v1*) {},
      .name =
          [](void* data, zxdg_output_v1* proxy, const char* name) {
            if (auto* o = find(static_cast<WaylandConnection*>(data), proxy)) o->connector = name;
          },
      .description = [](void*, zxdg_output_v1*, const char*) {},
  };

  static constexpr wl_registry_listener registry{
      .global =
          [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
             std::uint32_t version) {
            auto* self = static_cast<WaylandConnection*>(data);
            std::string_view i(interface);
            auto bind = [&](const wl_interface* type, std::uint32_t wanted) {
              return wl_registry_bind(registry, name, type, std::min(version, wanted));
            };
            if (i == wl_output_interface.name) {
              self->bindOutput(name, version);
            } else if (i == zxdg_output_manager_v1_interface.name) {
              self->xdgOutputs_ =
                  static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
            } else if (i == wl_shm_interface.name) {
              self->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
            } else if (i == wl_seat_interface.name && self->seat_ == nullptr) {
              self->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
            } else if (i == zwlr_screencopy_manager_v1_interface.name) {
              self->screencopyVersion_ = std::min(version, 3u);
              self->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(
                  bind(&zwlr_screencopy_manager_v1_interface, 3));
            } else if (i == zwlr_virtual_pointer_manager_v1_interface.name) {
              self->virtualPointer_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
                  bind(&zwlr_virtual_pointer_manager_v1_interface, 1));
            } else if (i == zwp_virtual_keyboard_manager_v1_interface.name) {
              self->virtualKeyboard_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                  bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
            }
          },
      .global_remove =
          [](void* data, wl_registry*, std::uint32_t name) {
            auto* self = static_cast<WaylandConnection*>(data);
            std::erase_if(self->outputs_, [&](WaylandOutput& o) {
              if (o.name != name) return false;
              if (o.xdgOutput) zxdg_output_v1_destroy(o.xdgOutput);
              wl_proxy_destroy(reinterpret_cast<wl_proxy*>(o.output));
              return true;
            });
          },
  };
};

void WaylandConnection::bindOutput(std::uint32_t name, std::uint32_t version) {
  WaylandOutput o;
  o.name = name;
  o.output = static_cast<wl_output*>(
      wl_registry_bind(registry_, name, &wl_output_interface, std::min(version, 2u)));
  outputs_.push_back(o);
  wl_output_add_listener(outputs_.back().output, &Listeners::output, this);
  if (xdgOutputs_) {
    outputs_.back().xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o.output);
    zxdg_output_v1_add_listener(outputs_.back().xdgOutput, &Listeners::xdgOutput, this);
  }
}

std::unique_ptr<WaylandConnection> WaylandConnection::open() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  std::unique_ptr<WaylandConnection> c(new WaylandConnection);
  c->display_ = wl_display_connect(nullptr);
  if (c->display_ == nullptr) return nullptr;
  c->registry_ = wl_display_get_registry(c->display_);
  wl_registry_add_listener(c->registry_, &Listeners::registry, c.get());
  if (!c->roundtrip()) return nullptr;
  // Outputs announced before the xdg-output manager get their logical layout now.
  if (c->xdgOutputs_) {
    for (auto& o : c->outputs_) {
      if (o.xdgOutput) continue;
      o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(c->xdgOutputs_, o.output);
      zxdg_output_v1_add_listener(o.xdgOutput, &Listeners::xdgOutput, c.get());
    }
  }
  if (!c->roundtrip()) return nullptr;
  for (auto& o : c->outputs_) {
    // Without xdg-output the layout is the mode divided by the scale, at the origin.
    if (o.width == 0 && o.scale > 0) {
      o.width = o.pixelWidth / o.scale;
      o.height = o.pixelHeight / o.scale;
    }
  }
  return c;
}

WaylandConnection::~WaylandConnection() {
  if (display_ == nullptr) return;
  for (auto& o : outputs_) {
    if (o.xdgOutput) zxdg_output_v1_destroy(o.xdgOutput);
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(o.output));
  }
  auto drop = [](void* proxy) {
    if (proxy) wl_proxy_destroy(static_cast<wl_proxy*>(proxy));
  };
  drop(xdgOutputs_);
  drop(shm_);
  drop(seat_);
  drop(screencopy_);
  drop(virtualPointer_);
  drop(virtualKeyboard_);
  drop(registry_);
  wl_display_disconnect(display_);
}

const WaylandOutput* WaylandConnection::output(std::uint32_t name) const {
  for (const auto& o : outputs_)
    if (o.name == name) return &o;
  return nullptr;
}

bool WaylandConnection::lost() const {
  return display_ == nullptr || wl_display_get_error(display_) != 0;
}

bool WaylandConnection::roundtrip() {
  if (lost()) return false;
  return wl_display_roundtrip(display_) >= 0 && !lost();
}

bool WaylandConnection::dispatch(std::chrono::milliseconds timeout) {
  if (lost()) return false;
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
  }
  // A full socket buffer is not an error: what is left goes out on the next call.
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    return false;
  }
  pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
  int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready > 0 && (fd.revents & POLLIN)) {
    if (wl_display_read_events(display_) < 0) return false;
  } else {
    wl_display_cancel_read(display_);
    if (ready > 0 && (fd.revents & (POLLERR | POLLHUP))) return false;
  }
  return wl_display_dispatch_pending(display_) >= 0 && !lost();
}

}  // namespace vorlane::platform
