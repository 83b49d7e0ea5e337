#include "platform/linux/wayland/wayland_event_service.hpp"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/linux/keysyms/keysym_table.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace vorlane::platform {
namespace {

constexpr std::uint32_t kKeymapFormatXkbV1 = 1;  // wl_keyboard.keymap_format.xkb_v1

}  // namespace

std::unique_ptr<WaylandEventService> WaylandEventService::open() {
  auto connection = WaylandConnection::open();
  if (!connection || !connection->virtualPointer() || !connection->virtualKeyboard() ||
      !connection->seat() || connection->outputs().empty())
    return nullptr;
  auto keymap = WaylandKeymap::create();
  if (!keymap) return nullptr;
  std::unique_ptr<WaylandEventService> service(
      new WaylandEventService(std::move(connection), std::move(keymap)));
  if (!service->sendKeymap() || !service->connection_->roundtrip()) return nullptr;
  return service;
}

WaylandEventService::WaylandEventService(std::unique_ptr<WaylandConnection> connection,
                                         std::unique_ptr<WaylandKeymap> keymap)
    : connection_(std::move(connection)), keymap_(std::move(keymap)) {
  pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(connection_->virtualPointer(),
                                                                    connection_->seat());
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
      connection_->virtualKeyboard(), connection_->seat());
  // Until the agent moves it, the pointer is taken to be in the middle of the main display.
  InputRect main = mainBounds();
  position_ = {main.x + main.width / 2, main.y + main.height / 2};
}

WaylandEventService::~WaylandEventService() {
  std::lock_guard lock(mutex_);
  if (!connection_->lost()) {
    // Keys still held are let go, so nothing stays pressed after the agent.
    for (const auto& [code, key] : held_)
      zwp_virtual_keyboard_v1_key(keyboard_, now(), key.first, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (!held_.empty()) sendModifiers(0);
    zwlr_virtual_pointer_v1_destroy(pointer_);
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    connection_->roundtrip();
    return;
  }
  // A compositor that went away hears nothing more; the proxies are only freed here.
  wl_proxy_destroy(reinterpret_cast<wl_proxy*>(pointer_));
  wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboard_));
}

std::uint32_t WaylandEventService::now() const {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool WaylandEventService::usable() {
  // Events from the compositor are read as they come, so its buffer towards us never fills.
  return connection_->dispatch(std::chrono::milliseconds(0));
}

bool WaylandEventService::sendKeymap() {
  const std::string& text = keymap_->text();
  const std::size_t size = text.size() + 1;  // the compositor expects the terminating NUL
  int fd = memfd_create("vorlane-keymap", MFD_CLOEXEC);
  if (fd < 0) return false;
  bool written = ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (written) {
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    written = map != MAP_FAILED;
    if (written) {
      std::memcpy(map, text.c_str(), size);
      munmap(map, size);
    }
  }
  if (written)
    zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapFormatXkbV1, fd,
                                   static_cast<std::uint32_t>(size));
  close(fd);
  return written;
}

void WaylandEventService::sendModifiers(std::uint32_t mask) {
  if (mask == modifiers_) return;
  modifiers_ = mask;
  zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
}

InputRect WaylandEventService::layout() const {
  // Absolute motion spans the bounding box of every output.
  const auto& outputs = connection_->outputs();
  if (outputs.empty()) return {};
  double minX = outputs[0].x, minY = outputs[0].y;
  double maxX = minX + outputs[0].width, maxY = minY + outputs[0].height;
  for (const auto& o : outputs) {
    minX = std::min<double>(minX, o.x);
    minY = std::min<double>(minY, o.y);
    maxX = std::max<double>(maxX, o.x + o.width);
    maxY = std::max<double>(maxY, o.y + o.height);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

InputPoint WaylandEventService::pointerLocation() {
  std::lock_guard lock(mutex_);
  return position_;
}

InputRect WaylandEventService::mainDisplayBounds() {
  std::lock_guard lock(mutex_);
  return mainBounds();
}

InputRect WaylandEventService::mainBounds() const {
  const auto& outputs = connection_->outputs();
  if (outputs.empty()) return {};
  const auto& o = outputs.front();
  return {double(o.x), double(o.y), double(o.width), double(o.height)};
}

std::vector<InputRect> WaylandEventService::activeDisplayBounds() {
  std::lock_guard lock(mutex_);
  std::vector<InputRect> bounds;
  for (const auto& o : connection_->outputs())
    bounds.push_back({double(o.x), double(o.y), double(o.width), double(o.height)});
  return bounds;
}

void WaylandEventService::postMouse(MouseEventType type, InputPoint at, std::int32_t button,
                                    std::int64_t) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  switch (type) {
    case MouseEventType::mouseMoved:
    case MouseEventType::leftMouseDragged:
    case MouseEventType::rightMouseDragged: {
      if (!std::isfinite(at.x) || !std::isfinite(at.y)) return;
      const InputRect area = layout();
      if (area.width <= 0 || area.height <= 0) return;
      // Positions are sent in the layout's own units, so each point is one step.
      const double x = std::clamp(at.x - area.x, 0.0, area.width - 1);
      const double y = std::clamp(at.y - area.y, 0.0, area.height - 1);
      zwlr_virtual_pointer_v1_motion_absolute(
          pointer_, now(), static_cast<std::uint32_t>(std::lround(x)),
          static_cast<std::uint32_t>(std::lround(y)), static_cast<std::uint32_t>(area.width),
          static_cast<std::uint32_t>(area.height));
      position_ = {area.x + std::round(x), area.y + std::round(y)};
      break;
    }
    case MouseEventType::leftMouseDown:
    case MouseEventType::leftMouseUp:
    case MouseEventType::rightMouseDown:
    case MouseEventType::rightMouseUp: {
      const bool down =
          type == MouseEventType::leftMouseDown || type == MouseEventType::rightMouseDown;
      zwlr_virtual_pointer_v1_button(
          pointer_, now(), button == rightButtonNumber ? BTN_RIGHT : BTN_LEFT,
          down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
      break;
    }
  }
  zwlr_virtual_pointer_v1_frame(pointer_);
  wl_display_flush(connection_->display());
}

void WaylandEventService::postScroll(std::int32_t wheel1, std::int32_t wheel2) {
  std::lock_guard lock(mutex_);
  if (!usable() || (wheel1 == 0 && wheel2 == 0)) return;
  // Pixel deltas go as they are; positive ones scroll the content up and to the left, which on
  // Wayland's axes is negative. wlroots gives the source to the axis named last, so it follows
  // each axis: a frame whose two axes had different sources would abort sway.
  const std::uint32_t time = now();
  if (wheel1 != 0) {
    zwlr_virtual_pointer_v1_axis(pointer_, time, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                 wl_fixed_from_int(-wheel1));
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_CONTINUOUS);
  }
  if (wheel2 != 0) {
    zwlr_virtual_pointer_v1_axis(pointer_, time, WL_POINTER_AXIS_HORIZONTAL_SCROLL,
                                 wl_fixed_from_int(-wheel2));
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_CONTINUOUS);
  }
  zwlr_virtual_pointer_v1_frame(pointer_);
  wl_display_flush(connection_->display());
}

void WaylandEventService::tap(const WaylandKeymap::Stroke& stroke) {
  sendModifiers(stroke.shift ? keymap_->shiftMask() : 0);
  const std::uint32_t time = now();
  zwp_virtual_keyboard_v1_key(keyboard_, time, stroke.key, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard_, time, stroke.key, WL_KEYBOARD_KEY_STATE_RELEASED);
}

void WaylandEventService::typeText(const std::u16string& text) {
  const std::uint32_t before = modifiers_;
  for (char32_t c : codePointsOf(text)) {
    bool changed = false;
    auto stroke = keymap_->strokeFor(static_cast<std::uint32_t>(keysymForCodePoint(c)), changed);
    if (!stroke) continue;
    // The new keymap is queued ahead of the key on the same connection, so the compositor
    // applies it first.
    if (changed && !sendKeymap()) continue;
    tap(*stroke);
  }
  sendModifiers(before);
}

void WaylandEventService::postKey(std::uint16_t code, bool down, std::uint64_t flags,
                                  const std::optional<std::u16string>& text) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  if (text && !text->empty()) {
    // A key that carries text types exactly that text.
    if (down) typeText(*text);
    wl_display_flush(connection_->display());
    return;
  }
  if (!down) {
    auto pressed = held_.find(code);
    if (pressed == held_.end()) return;
    zwp_virtual_keyboard_v1_key(keyboard_, now(), pressed->second.first,
                                WL_KEYBOARD_KEY_STATE_RELEASED);
    held_.erase(pressed);
    std::uint32_t still = 0;
    for (const auto& [other, key] : held_) still |= key.second;
    sendModifiers(still);
    wl_display_flush(connection_->display());
    return;
  }
  bool changed = false;
  auto stroke = keymap_->strokeFor(static_cast<std::uint32_t>(keysymForMacKeyCode(code)), changed);
  if (!stroke) return;
  if (changed && !sendKeymap()) return;
  // Command is the shortcut key here, which is Control: Command-C copies.
  std::uint32_t mask = 0;
  if (flags & (controlKeyFlag | commandKeyFlag)) mask |= keymap_->controlMask();
  if (flags & optionKeyFlag) mask |= keymap_->altMask();
  if ((flags & shiftKeyFlag) || stroke->shift) mask |= keymap_->shiftMask();
  sendModifiers(mask);
  zwp_virtual_keyboard_v1_key(keyboard_, now(), stroke->key, WL_KEYBOARD_KEY_STATE_PRESSED);
  held_[code] = {stroke->key, mask};
  wl_display_flush(connection_->display());
}

}  // namespace vorlane::platform
