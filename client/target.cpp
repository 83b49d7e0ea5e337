#include "target.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "exit_codes.hpp"
#include "pairing_store.hpp"
#include "printable.hpp"
#include "vorlane/pairing_link.hpp"
#include "vorlane/protocol.hpp"

namespace vorlane::cli {

namespace {

std::optional<std::uint16_t> parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string trimmed(std::string text) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  return text;
}

Endpoint fromLink(const PairingLink& link) {
  return {link.hosts, static_cast<std::uint16_t>(link.port), link.token, link.fingerprint};
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A word with no token to go with it was meant as a saved name: say which one comes close.
[[noreturn]] void failUnknownName(std::string_view name, const PairingStore& store) {
  std::string message = "no saved pairing named \"" + std::string(name) + "\"";
  std::optional<std::string> closest;
  std::size_t best = 3;  // further than two edits is another name, not a typo
  for (const auto& saved : store.names()) {
    std::size_t distance = editDistance(name, saved);
    if (distance < best && distance < name.size()) {
      best = distance;
      closest = saved;
    }
  }
  if (closest) message += " (did you mean \"" + *closest + "\"?)";
  message +=
      "; `vorlane list` shows the saved ones. For a host, give its token with --token-file "
      "FILE or VORLANE_TOKEN";
  throw ClientError(ExitCode::badTarget, message);
}

}  // namespace

std::optional<HostPort> parseHostPort(std::string_view text, std::uint16_t defaultPort) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    HostPort result{std::string(text.substr(1, close - 1)), defaultPort};
    auto rest = text.substr(close + 1);
    if (rest.empty()) return result;
    if (rest.front() != ':') return std::nullopt;
    auto port = parsePort(rest.substr(1));
    if (!port) return std::nullopt;
    result.port = *port;
    return result;
  }
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return HostPort{std::string(text), defaultPort};
  // More than one colon and no brackets: an IPv6 address without a port.
  if (text.find(':', colon + 1) != std::string_view::npos)
    return HostPort{std::string(text), defaultPort};
  if (colon == 0) return std::nullopt;
  auto port = parsePort(text.substr(colon + 1));
  if (!port) return std::nullopt;
  return HostPort{std::string(text.substr(0, colon)), *port};
}

bool looksLikeLink(std::string_view text) {
  constexpr std::string_view prefix = "vorlane:";
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> explicitToken(const TokenSources& sources) {
  if (sources.tokenFile) {
    std::ifstream in(*sources.tokenFile, std::ios::binary);
    if (!in) throw ClientError(ExitCode::localFailure, "cannot read " + *sources.tokenFile);
    std::stringstream content;
    content << in.rdbuf();
    std::string token = trimmed(content.str());
    if (token.empty())
      throw ClientError(ExitCode::localFailure, *sources.tokenFile + " holds no token");
    return token;
  }
  if (sources.envToken && !sources.envToken->empty()) return *sources.envToken;
  return std::nullopt;
}

Endpoint resolveTarget(std::string_view target, const TokenSources& sources,
                       const PairingStore& store) {
  Endpoint endpoint;
  if (looksLikeLink(target)) {
    auto link = PairingLink::fromString(target);
    if (!link) throw ClientError(ExitCode::badTarget, "not a valid pairing link");
    endpoint = fromLink(*link);
  } else if (auto saved = store.load(target)) {
    endpoint = fromLink(*saved);
  } else if (auto address = parseHostPort(target, VorlaneProtocol::defaultPort)) {
    endpoint.hosts = {address->host};
    endpoint.port = address->port;
  } else {
    throw ClientError(
        ExitCode::badTarget,
        "\"" + printable(target) + "\" is neither a saved pairing, a pairing link nor HOST[:PORT]");
  }
  if (auto token = explicitToken(sources)) endpoint.token = *token;
  if (endpoint.token.empty() && isValidPairingName(target)) failUnknownName(target, store);
  if (endpoint.token.empty()) {
    throw ClientError(ExitCode::usage, "no token for " + printable(target) +
                                           ": pair first, or give --token-file FILE or "
                                           "VORLANE_TOKEN");
  }
  return endpoint;
}

std::string displayAddress(const std::string& host, std::uint16_t port) {
  std::string shown = printable(host);
  if (host.find(':') != std::string::npos) return "[" + shown + "]:" + std::to_string(port);
  return shown + ":" + std::to_string(port);
}

}  // namespace vorlane::cli
