#include "platform/linux/wayland/wayland_keymap.hpp"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vorlane::platform {
namespace {

// XWayland clients see keycodes up to 255 only, so spare slots stay below that.
constexpr std::uint32_t kLastUsableKeycode = 255;

std::uint32_t maskOf(xkb_keymap* keymap, const char* name) {
  xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
  return index == XKB_MOD_INVALID ? 0 : 1u << index;
}

}  // namespace

std::unique_ptr<WaylandKeymap> WaylandKeymap::create() {
  std::unique_ptr<WaylandKeymap> map(new WaylandKeymap);
  map->context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (map->context_ == nullptr) return nullptr;
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  map->base_ = xkb_keymap_new_from_names(map->context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (map->base_ == nullptr) return nullptr;
  char* text = xkb_keymap_get_as_string(map->base_, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (text == nullptr) return nullptr;
  map->baseText_ = text;
  std::free(text);

  xkb_keymap* base = map->base_;
  std::vector<std::pair<std::uint32_t, Stroke>> layout;
  for (xkb_keycode_t code = xkb_keymap_min_keycode(base); code <= xkb_keymap_max_keycode(base);
       ++code) {
    const char* name = xkb_keymap_key_get_name(base, code);
    if (name == nullptr || code > kLastUsableKeycode) continue;
    if (xkb_keymap_num_layouts_for_key(base, code) == 0) {
      // A named key the layout leaves empty: a place for characters no key produces.
      map->slots_.push_back({code, std::string("<") + name + ">"});
      continue;
    }
    for (xkb_level_index_t level = 0; level < 2; ++level) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(base, code, 0, level, &syms) != 1) continue;
      layout.push_back({syms[0], {code - 8, level == 1}});
    }
  }
  // The lowest key and the unshifted level win where several produce a keysym.
  std::stable_sort(layout.begin(), layout.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second.shift != b.second.shift) return !a.second.shift;
    return a.second.key < b.second.key;
  });
  layout.erase(std::unique(layout.begin(), layout.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               layout.end());
  map->layout_ = std::move(layout);
  map->shift_ = maskOf(base, XKB_MOD_NAME_SHIFT);
  map->control_ = maskOf(base, XKB_MOD_NAME_CTRL);
  map->alt_ = maskOf(base, XKB_MOD_NAME_ALT);
  map->text_ = map->baseText_;
  return map;
}

WaylandKeymap::~WaylandKeymap() {
  if (base_) xkb_keymap_unref(base_);
  if (context_) xkb_context_unref(context_);
}

std::optional<WaylandKeymap::Stroke> WaylandKeymap::strokeFor(std::uint32_t keysym, bool& changed) {
  changed = false;
  if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
  auto found = std::lower_bound(layout_.begin(), layout_.end(), keysym,
                                [](const auto& entry, std::uint32_t k) { return entry.first < k; });
  if (found != layout_.end() && found->first == keysym) return found->second;

  ++uses_;
  for (auto& slot : slots_) {
    if (slot.keysym == keysym) {
      slot.lastUse = uses_;
      return Stroke{slot.keycode - 8, false};
    }
  }
  if (slots_.empty()) return std::nullopt;
  // A free slot, else the one used longest ago: every key event sent with the old keymap has
  // reached the compositor before the new keymap does, so nothing typed is lost to the swap.
  auto slot = std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
    if ((a.keysym == 0) != (b.keysym == 0)) return a.keysym == 0;
    return a.lastUse < b.lastUse;
  });
  slot->keysym = keysym;
  slot->lastUse = uses_;
  rebuildText();
  changed = true;
  return Stroke{slot->keycode - 8, false};
}

void WaylandKeymap::rebuildText() {
  // The spare keys go at the end of the symbols section of the layout's own text.
  std::string keys;
  for (const auto& slot : slots_) {
    if (slot.keysym == 0) continue;
    char name[64];
    if (xkb_keysym_get_name(slot.keysym, name, sizeof name) <= 0) continue;
    keys += "\tkey " + slot.name + " { [ " + name + " ] };\n";
  }
  text_ = baseText_;
  auto symbols = text_.find("xkb_symbols");
  if (symbols == std::string::npos) return;
  auto end = text_.find("\n};", symbols);
  if (end == std::string::npos) return;
  text_.insert(end + 1, keys);
}

}  // namespace vorlane::platform
