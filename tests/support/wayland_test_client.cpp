// A fullscreen window of one colour on a Wayland compositor that reports, one line each on
// stdout, the input it receives: what tests of the agent's Wayland input check against.
//
//   wayland_test_client RRGGBB
// prints "ready W H" once its first frame is shown, then lines such as
//   motion 960.00 540.00 | button 272 1 | axis 0 15.00 | key 30 1 a | mods 4 | focus | blur
// and repaints in the colour of each "color RRGGBB" line read on stdin, or with a busy
// desktop-like picture shifted by N pixels for each "pattern N" line.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

struct Client {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;
  wl_seat* seat = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = nullptr;
  xkb_state* keyState = nullptr;
  std::uint32_t color = 0;
  int pattern = -1;  // the picture's shift; -1 paints the colour
  std::vector<std::uint32_t> picture;
  int width = 0;
  int height = 0;
  bool announced = false;
};

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void paint(Client& c) {
  if (c.width <= 0 || c.height <= 0) return;
  const int stride = c.width * 4;
  const std::size_t size = static_cast<std::size_t>(stride) * c.height;
  int fd = memfd_create("vorlane-test-frame", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) std::exit(3);
  auto* pixels =
      static_cast<std::uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (c.pattern < 0) {
    for (std::size_t i = 0; i < size / 4; ++i) pixels[i] = 0xff000000u | c.color;
  } else {
    // Gradients, panels and rows of glyph-like marks, twice the window's width and drawn once:
    // a shift is then a copy, so the window can change as fast as a screen is read.
    if (c.picture.empty()) {
      const int w = 2 * c.width;
      c.picture.resize(static_cast<std::size_t>(w) * c.height);
      for (int y = 0; y < c.height; ++y) {
        for (int u = 0; u < w; ++u) {
          std::uint32_t r = (u * 255 / (w + 1)) & 0xff, g = (y * 255 / (c.height + 1)) & 0xff;
          std::uint32_t b = ((u / 160 + y / 120) % 2) ? 0xc0 : 0x30;
          if ((y % 24) < 14 && ((u * 7 + y * 3) % 11) < 5) r = g = b = 0x10;
          c.picture[static_cast<std::size_t>(y) * w + u] = 0xff000000u | r << 16 | g << 8 | b;
        }
      }
    }
    const int shift = c.pattern % c.width;
    for (int y = 0; y < c.height; ++y)
      std::memcpy(pixels + static_cast<std::size_t>(y) * c.width,
                  c.picture.data() + static_cast<std::size_t>(y) * 2 * c.width + shift,
                  static_cast<std::size_t>(c.width) * 4);
  }
  munmap(pixels, size);
  wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<std::int32_t>(size));
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, c.width, c.height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  static const wl_buffer_listener release{[](void*, wl_buffer* b) { wl_buffer_destroy(b); }};
  wl_buffer_add_listener(buffer, &release, nullptr);
  wl_surface_attach(c.surface, buffer, 0, 0);
  wl_surface_damage_buffer(c.surface, 0, 0, c.width, c.height);
  wl_surface_commit(c.surface);
}

const wl_pointer_listener pointerListener{
    .enter =
        [](void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
          say("enter " + std::to_string(wl_fixed_to_double(x)) + " " +
              std::to_string(wl_fixed_to_double(y)));
        },
    .leave = [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
    .motion =
        [](void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
          say("motion " + std::to_string(wl_fixed_to_double(x)) + " " +
              std::to_string(wl_fixed_to_double(y)));
        },
    .button =
        [](void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
           std::uint32_t state) {
          say("button " + std::to_string(button) + " " + std::to_string(state));
        },
    .axis =
        [](void*, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
          say("axis " + std::to_string(axis) + " " + std::to_string(wl_fixed_to_double(value)));
        },
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wl_keyboard_listener keyboardListener{
    .keymap =
        [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
          auto& c = *static_cast<Client*>(data);
          if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            close(fd);
            return;
          }
          void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
          close(fd);
          if (text == MAP_FAILED) return;
          xkb_keymap* keymap =
              xkb_keymap_new_from_string(c.xkb, static_cast<const char*>(text),
                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
          munmap(text, size);
          if (keymap == nullptr) return;
          if (c.keyState) xkb_state_unref(c.keyState);
          if (c.keymap) xkb_keymap_unref(c.keymap);
          c.keymap = keymap;
          c.keyState = xkb_state_new(keymap);
        },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) { say("focus"); },
    .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) { say("blur"); },
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
           std::uint32_t state) {
          auto& c = *static_cast<Client*>(data);
          std::string line = "key " + std::to_string(key) + " " + std::to_string(state);
          if (c.keyState) {
            char name[64] = "";
            xkb_keysym_t sym = xkb_state_key_get_one_sym(c.keyState, key + 8);
            xkb_keysym_get_name(sym, name, sizeof name);
            char utf8[16] = "";
            xkb_state_key_get_utf8(c.keyState, key + 8, utf8, sizeof utf8);
            line += std::string(" ") + name + " " + (utf8[0] > 0x20 || utf8[0] < 0 ? utf8 : "-");
            bool control = xkb_state_mod_name_is_active(c.keyState, XKB_MOD_NAME_CTRL,
                                                        XKB_STATE_MODS_EFFECTIVE) > 0;
            if (control) line += " ctrl";
          }
          say(line);
        },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked, std::uint32_t group) {
          auto& c = *static_cast<Client*>(data);
          if (c.keyState)
            xkb_state_update_mask(c.keyState, depressed, latched, locked, 0, 0, group);
          say("mods " + std::to_string(depressed));
        },
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_seat_listener seatListener{
    .capabilities =
        [](void* data, wl_seat* seat, std::uint32_t caps) {
          auto& c = *static_cast<Client*>(data);
          if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c.pointer) {
            c.pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(c.pointer, &pointerListener, &c);
          }
          if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !c.keyboard) {
            c.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(c.keyboard, &keyboardListener, &c);
          }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_registry_listener registryListener{
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t) {
          auto& c = *static_cast<Client*>(data);
          std::string_view i(interface);
          if (i == wl_compositor_interface.name)
            c.compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, 4));
          else if (i == wl_shm_interface.name)
            c.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
          else if (i == xdg_wm_base_interface.name)
            c.wmBase = static_cast<xdg_wm_base*>(
                wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
          else if (i == wl_seat_interface.name && !c.seat)
            c.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

const xdg_wm_base_listener wmBaseListener{
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_toplevel_listener toplevelListener{
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
          auto& c = *static_cast<Client*>(data);
          if (width > 0 && height > 0) {
            c.width = width;
            c.height = height;
          }
        },
    .close = [](void*, xdg_toplevel*) { std::exit(0); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const xdg_surface_listener xdgSurfaceListener{
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
          auto& c = *static_cast<Client*>(data);
          xdg_surface_ack_configure(surface, serial);
          if (c.width <= 0) {
            c.width = 640;
            c.height = 480;
          }
          if (!c.announced) {
            c.announced = true;
            // Ready once the compositor has drawn the first frame on its output: its frame
            // callback says so, where a round trip would only say the frame was received.
            static const wl_callback_listener shown{[](void* data, wl_callback* callback,
                                                       std::uint32_t) {
              auto& client = *static_cast<Client*>(data);
              wl_callback_destroy(callback);
              say("ready " + std::to_string(client.width) + " " + std::to_string(client.height));
            }};
            wl_callback_add_listener(wl_surface_frame(c.surface), &shown, &c);
          }
          paint(c);
        },
};

}  // namespace

int main(int argc, char** argv) {
  Client c;
  c.color = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 16)) : 0x3366cc;
  c.display = wl_display_connect(nullptr);
  if (c.display == nullptr) return 2;
  wl_registry* registry = wl_display_get_registry(c.display);
  wl_registry_add_listener(registry, &registryListener, &c);
  wl_display_roundtrip(c.display);
  if (!c.compositor || !c.shm || !c.wmBase) return 2;
  xdg_wm_base_add_listener(c.wmBase, &wmBaseListener, &c);
  if (c.seat) wl_seat_add_listener(c.seat, &seatListener, &c);

  c.surface = wl_compositor_create_surface(c.compositor);
  c.xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase, c.surface);
  xdg_surface_add_listener(c.xdgSurface, &xdgSurfaceListener, &c);
  c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
  xdg_toplevel_add_listener(c.toplevel, &toplevelListener, &c);
  xdg_toplevel_set_title(c.toplevel, "vorlane test window");
  xdg_toplevel_set_fullscreen(c.toplevel, nullptr);
  wl_surface_commit(c.surface);

  std::string pending;
  for (;;) {
    while (wl_display_prepare_read(c.display) != 0) wl_display_dispatch_pending(c.display);
    wl_display_flush(c.display);
    pollfd fds[2] = {{wl_display_get_fd(c.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      wl_display_cancel_read(c.display);
      continue;
    }
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(c.display) != 0) return 1;
    } else {
      wl_display_cancel_read(c.display);
    }
    if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
    if (wl_display_dispatch_pending(c.display) < 0) return 1;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char chunk[256];
      ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) return 0;  // the test went away
      pending.append(chunk, static_cast<std::size_t>(n));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.rfind("color ", 0) == 0) {
          c.color = static_cast<std::uint32_t>(std::strtoul(line.c_str() + 6, nullptr, 16));
          c.pattern = -1;
          paint(c);
          wl_display_roundtrip(c.display);
          say("painted");
        } else if (line.rfind("pattern ", 0) == 0) {
          c.pattern = std::atoi(line.c_str() + 8);
          paint(c);
          wl_display_roundtrip(c.display);
          say("painted");
        }
      }
    }
  }
}
