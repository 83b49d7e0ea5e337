#pragma once

// The user's settings store: strings and booleans by key. A value of the wrong kind reads as
// absent. Main thread only.

#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> string(std::string_view key) const = 0;
  virtual std::optional<bool> boolean(std::string_view key) const = 0;
  virtual void setString(std::string_view key, std::string_view value) = 0;
  virtual void setBoolean(std::string_view key, bool value) = 0;
  virtual void remove(std::string_view key) = 0;
};

}  // namespace vorlane
