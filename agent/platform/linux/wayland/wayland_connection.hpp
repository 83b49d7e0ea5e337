#pragma once

// One client connection to the Wayland compositor named by $WAYLAND_DISPLAY, with the globals
// the agent uses bound: the outputs and their layout, shared memory, the seat, and the wlroots
// screen-copy and virtual-input managers where the compositor offers them. Used from one
// thread at a time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_output;
struct wl_shm;
struct wl_seat;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwlr_screencopy_manager_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace vorlane::platform {

struct WaylandOutput {
  std::uint32_t name = 0;  // the registry's name: the same for every client of the compositor
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  std::string connector;  // "HDMI-A-1"
  // The output's place and size in the compositor's layout, in logical units (points).
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Its current mode in pixels, and the scale between the two.
  std::int32_t pixelWidth = 0;
  std::int32_t pixelHeight = 0;
  std::int32_t scale = 1;
};

class WaylandConnection {
 public:
  // No value without $WAYLAND_DISPLAY or when the compositor cannot be reached.
  static std::unique_ptr<WaylandConnection> open();
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* display() const { return display_; }
  // In the compositor's order; each with its layout known.
  const std::vector<WaylandOutput>& outputs() const { return outputs_; }
  const WaylandOutput* output(std::uint32_t name) const;
  wl_shm* shm() const { return shm_; }
  wl_seat* seat() const { return seat_; }
  zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
  std::uint32_t screencopyVersion() const { return screencopyVersion_; }
  zwlr_virtual_pointer_manager_v1* virtualPointer() const { return virtualPointer_; }
  zwp_virtual_keyboard_manager_v1* virtualKeyboard() const { return virtualKeyboard_; }

  // Sends what is queued and handles the events that arrive within `timeout` (zero: only
  // those already there). False once the connection is lost.
  bool dispatch(std::chrono::milliseconds timeout);
  // Waits until the compositor has handled everything sent so far. False once lost.
  bool roundtrip();
  bool lost() const;

  struct Listeners;

 private:
  WaylandConnection() = default;
  void bindOutput(std::uint32_t name, std::uint32_t version);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  std::vector<WaylandOutput> outputs_;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  std::uint32_t screencopyVersion_ = 0;
  zwlr_virtual_pointer_manager_v1* virtualPointer_ = nullptr;
  zwp_virtual_keyboard_manager_v1* virtualKeyboard_ = nullptr;
};

}  // namespace vorlane::platform
