#pragma once

// The protected per-user store for secrets (the pairing token). Main thread; an implementation
// may block only for a bounded time.

#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

// Whether a value was stored; when it was not, why, in words a user can act on: where, and the
// system's own reason ("/home/a/.config/vorlane/token: Permission denied").
struct StoreResult {
  static StoreResult stored() { return {}; }
  static StoreResult failed(std::string why) { return {std::move(why)}; }
  explicit operator bool() const { return !failure; }
  std::optional<std::string> failure;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // None when absent, unreadable or refused.
  virtual std::optional<std::string> read(std::string_view key) = 0;
  virtual StoreResult write(std::string_view key, std::string_view value) = 0;
  virtual void remove(std::string_view key) = 0;
};

}  // namespace vorlane
