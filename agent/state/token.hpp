#pragma once

// The pairing token: 32 characters from an alphabet without look-alikes (no I, O, l, o, 0, 1).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "state/credential_store.hpp"

namespace vorlane {

class SettingsStore;

inline constexpr std::string_view tokenAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
inline constexpr std::size_t tokenLength = 32;
// A stored token is accepted with at least this many characters (code points, not bytes).
inline constexpr std::size_t minimumStoredTokenLength = 16;
inline constexpr std::string_view tokenKey = "token";

// A new token from the system's cryptographically secure source (getrandom).
std::string makeToken();
// The same draws from another 64-bit source, for tests of the drawing rule.
std::string makeToken(const std::function<std::uint64_t()>& random64);

// Number of Unicode code points in UTF-8 text (bytes that do not continue a sequence).
std::size_t codePointCount(std::string_view text);

struct LoadedToken {
  std::string token;
  // Failed when a new token could not be stored: it lives only in memory, and a phone paired
  // with it cannot reconnect once the agent restarts.
  StoreResult kept;
};

// The token to use at start: the credential store's, else one left in the settings, when it is
// long enough; otherwise a new one. Leaves it in the credential store and none in the settings
// (a settings token the credential store refuses stays where it is, so it is still kept).
LoadedToken loadOrMakeToken(CredentialStore& credentials, SettingsStore& settings);

// The log line for a token that could not be stored; `why` is StoreResult::failure.
std::string unsavedTokenMessage(std::string_view why);

}  // namespace vorlane
