#include "platform/linux/gnome/compositor_keymap.hpp"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <string_view>

namespace vorlane::platform {
namespace {

const wl_keyboard_listener kKeyboardListener{
    .keymap =
        [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
          if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1)
            static_cast<CompositorKeymap*>(data)->onKeymap(fd, size);
          else
            close(fd);
        },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    .key = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_seat_listener kSeatListener{
    .capabilities =
        [](void* data, wl_seat*, std::uint32_t capabilities) {
          static_cast<CompositorKeymap*>(data)->onCapabilities(capabilities);
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_registry_listener kRegistryListener{
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t) {
          auto* self = static_cast<CompositorKeymap*>(data);
          if (std::string_view(interface) != wl_seat_interface.name) return;
          auto* seat =
              static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
          wl_seat_add_listener(seat, &kSeatListener, self);
          self->onSeat(seat);
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

}  // namespace

std::unique_ptr<CompositorKeymap> CompositorKeymap::open() {
  std::unique_ptr<CompositorKeymap> keymap(new CompositorKeymap());
  keymap->display_ = wl_display_connect(nullptr);
  if (!keymap->display_) return nullptr;
  keymap->xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  keymap->registry_ = wl_display_get_registry(keymap->display_);
  wl_registry_add_listener(keymap->registry_, &kRegistryListener, keymap.get());
  // The registry, then the seat's capabilities.
  if (wl_display_roundtrip(keymap->display_) < 0 || !keymap->seat_ ||
      wl_display_roundtrip(keymap->display_) < 0 || !keymap->xkb_)
    return nullptr;
  return keymap;
}

CompositorKeymap::~CompositorKeymap() {
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
}

void CompositorKeymap::onCapabilities(std::uint32_t capabilities) {
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
  }
}

void CompositorKeymap::onKeymap(int fd, std::uint32_t size) {
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  xkb_keymap* keymap = xkb_keymap_new_from_string(
      xkb_, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (!keymap) return;
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
}

bool CompositorKeymap::read(int timeoutMs) {
  if (lost_) return false;
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return !(lost_ = true);
  }
  wl_display_flush(display_);
  pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN)) {
    if (wl_display_read_events(display_) < 0) return !(lost_ = true);
  } else {
    wl_display_cancel_read(display_);
  }
  if (wl_display_dispatch_pending(display_) < 0) return !(lost_ = true);
  return true;
}

bool CompositorKeymap::waitForKeymap(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!keymap_ && std::chrono::steady_clock::now() < deadline) {
    if (!read(20)) break;
  }
  return keymap_ != nullptr;
}

std::optional<bool> CompositorKeymap::produces(std::uint32_t keysym) {
  read(0);
  if (!keymap_) return std::nullopt;
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
  for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_); key <= last; ++key) {
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, key, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap_, key, 0, level, &syms);
      for (int i = 0; i < count; ++i) {
        if (syms[i] == keysym) return true;
      }
    }
  }
  return false;
}

}  // namespace vorlane::platform
