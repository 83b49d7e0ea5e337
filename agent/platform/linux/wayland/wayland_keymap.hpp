#pragma once

// The keymap the agent's virtual keyboard types with: the US layout, for the keys the protocol
// names, grown by spare keycodes for characters no key of it produces. The text is what the
// compositor is given; a keysym once placed keeps its keycode until its slot is needed again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace vorlane::platform {

class WaylandKeymap {
 public:
  struct Stroke {
    std::uint32_t key = 0;  // evdev key code (XKB keycode - 8)
    bool shift = false;
  };

  // No value when xkbcommon cannot compile the US layout here.
  static std::unique_ptr<WaylandKeymap> create();
  ~WaylandKeymap();
  WaylandKeymap(const WaylandKeymap&) = delete;
  WaylandKeymap& operator=(const WaylandKeymap&) = delete;

  // The stroke that types `keysym`. A keysym the layout lacks takes a spare keycode, which
  // changes the text (`changed` is then set); no value once no slot can be had.
  std::optional<Stroke> strokeFor(std::uint32_t keysym, bool& changed);
  // The keymap in XKB's text format, as the compositor reads it.
  const std::string& text() const { return text_; }

  // Modifier masks of the keymap.
  std::uint32_t shiftMask() const { return shift_; }
  std::uint32_t controlMask() const { return control_; }
  std::uint32_t altMask() const { return alt_; }

 private:
  WaylandKeymap() = default;
  void rebuildText();

  struct Slot {
    std::uint32_t keycode = 0;  // XKB keycode
    std::string name;           // its name in the keycodes section, "<I120>"
    std::uint32_t keysym = 0;   // 0 while free
    std::uint64_t lastUse = 0;
  };

  xkb_context* context_ = nullptr;
  xkb_keymap* base_ = nullptr;
  std::string baseText_;
  std::string text_;
  std::vector<std::pair<std::uint32_t, Stroke>> layout_;  // keysym → stroke, sorted by keysym
  std::vector<Slot> slots_;
  std::uint64_t uses_ = 0;
  std::uint32_t shift_ = 0;
  std::uint32_t control_ = 0;
  std::uint32_t alt_ = 0;
};

}  // namespace vorlane::platform
