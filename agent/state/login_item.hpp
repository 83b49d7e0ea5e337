#pragma once

// Starting the agent when the user logs in.

#include <optional>
#include <string>

namespace vorlane {

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual bool enabled() = 0;
  // Registers or unregisters; the error's text on failure.
  virtual std::optional<std::string> setEnabled(bool on) = 0;
};

}  // namespace vorlane
