#pragma once

// KEY of `vorlane key`: modifiers joined to a key with '+', as "ctrl+alt+t", "shift+tab",
// "cmd+c" or "return". Named keys become "key" messages, one character a "char_key".

#include <optional>
#include <string>
#include <string_view>

#include "vorlane/messages.hpp"

namespace vorlane::cli {

struct KeyComboResult {
  std::optional<ClientMessage> message;
  std::string error;  // why there is no message
};

KeyComboResult parseKeyCombo(std::string_view combo);

// The names accepted, for --help.
std::string keyComboHelp();

}  // namespace vorlane::cli
