#include "state/token.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "state/credential_store.hpp"
#include "state/local_texts.hpp"
#include "state/settings_store.hpp"

namespace vorlane {
namespace {

std::uint64_t systemRandom64() {
  std::uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No secure randomness means no safe token: refuse to go on with a guessable one.
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  return value;
}

}  // namespace

std::string makeToken(const std::function<std::uint64_t()>& random64) {
  constexpr auto n = static_cast<std::uint64_t>(tokenAlphabet.size());
  // 2^64 mod n, computed in 64 bits: (2^64 - n) mod n.
  constexpr std::uint64_t threshold = (std::numeric_limits<std::uint64_t>::max() - n + 1) % n;
  std::string token;
  token.reserve(tokenLength);
  while (token.size() < tokenLength) {
    auto product = static_cast<unsigned __int128>(random64()) * n;
    if (static_cast<std::uint64_t>(product) < threshold) continue;  // would favour low indices
    token.push_back(tokenAlphabet[static_cast<std::size_t>(product >> 64)]);
  }
  return token;
}

std::string makeToken() {
  return makeToken(systemRandom64);
}

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

LoadedToken loadOrMakeToken(CredentialStore& credentials, SettingsStore& settings) {
  auto stored = credentials.read(tokenKey);
  bool inCredentials = stored.has_value();
  bool fromSettings = false;
  if (!stored) {
    stored = settings.string(tokenKey);
    fromSettings = stored.has_value();
  }
  LoadedToken loaded;
  if (stored && codePointCount(*stored) >= minimumStoredTokenLength) {
    loaded.token = std::move(*stored);
  } else {
    loaded.token = makeToken();
    inCredentials = fromSettings = false;
  }
  if (!inCredentials) loaded.kept = credentials.write(tokenKey, loaded.token);
  // The settings copy goes only once the protected store has the token, so it is never lost;
  // while it stays there, the token is still kept.
  if (loaded.kept)
    settings.remove(tokenKey);
  else if (fromSettings)
    loaded.kept = StoreResult::stored();
  return loaded;
}

std::string unsavedTokenMessage(std::string_view why) {
  std::string line(texts::tokenNotStored);
  line += why;
  line += texts::tokenNotStoredMeans;
  return line;
}

}  // namespace vorlane
