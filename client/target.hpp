#pragma once

// TARGET on the command line: a saved pairing's name, a pairing link, or HOST[:PORT] with the
// token from a file or from VORLANE_TOKEN (never from the command line itself).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::cli {

class PairingStore;

// Where to connect and how to authenticate.
struct Endpoint {
  std::vector<std::string> hosts;  // tried in this order
  std::uint16_t port = 0;
  std::string token;
  // The agent's certificate as the link pins it: with one, only TLS; without, plain WebSocket.
  std::optional<std::string> fingerprint;
  bool operator==(const Endpoint&) const = default;
};

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const HostPort&) const = default;
};

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address. No value when the port is
// not 1 to 65535 or the host is empty.
std::optional<HostPort> parseHostPort(std::string_view text, std::uint16_t defaultPort);

// True for text that names the pairing link's scheme, whether or not the rest parses.
bool looksLikeLink(std::string_view text);

struct TokenSources {
  std::optional<std::string> tokenFile;  // --token-file
  std::optional<std::string> envToken;   // VORLANE_TOKEN
};

// The token of --token-file (white space around it dropped), else VORLANE_TOKEN; throws
// ClientError when the file cannot be read or holds nothing.
std::optional<std::string> explicitToken(const TokenSources& sources);

// Resolves TARGET; a saved name wins over a host of the same spelling. An explicit token
// replaces the one of a link or pairing. Throws ClientError (badTarget, usage, localFailure).
Endpoint resolveTarget(std::string_view target, const TokenSources& sources,
                       const PairingStore& store);

// "host:port", with IPv6 addresses in brackets.
std::string displayAddress(const std::string& host, std::uint16_t port);

}  // namespace vorlane::cli
