#pragma once

// The protected per-user store for secrets (the pairing token). Main thread; an implementation
// may block only for a bounded time.

#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // None when absent, unreadable or refused.
  virtual std::optional<std::string> read(std::string_view key) = 0;
  // False when the value could not be stored.
  virtual bool write(std::string_view key, std::string_view value) = 0;
  virtual void remove(std::string_view key) = 0;
};

}  // namespace vorlane
