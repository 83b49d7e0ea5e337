#pragma once

// KEY of `vorlane key`: modifiers joined to a key with '+', as "ctrl+alt+t", "shift+tab",
// "cmd+c" or "return". Named keys become "key" messages, one character a "char_key".

#include <optional>
#include <string>
#include <string_view>

#include "vorlane/messages.hpp"

namespace vorlane::cli {

struct KeySpecResult {
  std::optional<ClientMessage> message;
  std::string error;  // why there is no message
};

KeySpecResult parseKeySpec(std::string_view spec);

// The names accepted, for --help.
std::string keySpecHelp();

}  // namespace vorlane::cli
