#pragma once

// Key numbers of the US (ANSI) keyboard as macOS virtual key codes: the named keys, the
// characters a key types without Shift, and the shifted characters with their base key.
// The tables are built on first use and shared, read-only, by every thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "vorlane/protocol.hpp"

namespace vorlane {

struct KeyCodes {
  KeyCodes() = delete;

  using CharacterTable = std::map<std::string, std::uint16_t, std::less<>>;
  using ShiftedTable = std::map<std::string, std::string, std::less<>>;

  static const std::unordered_map<SpecialKey, std::uint16_t>& special();
  static const CharacterTable& usLayout();
  static const ShiftedTable& usShifted();

  // The key of the US layout that types `s` (one user-perceived character) and whether Shift
  // must be held; no value when no single key produces it.
  static std::optional<std::pair<std::uint16_t, bool>> ascii(std::string_view s);
};

}  // namespace vorlane
