#pragma once

// TLS towards an agent whose certificate the pairing link pins: no certificate authority, only
// the SHA-256 of the certificate's DER the link carries. TLS 1.3 only, as the agent serves it.

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

namespace vorlane::cli {

// What one handshake saw of the agent's certificate.
struct PinCheck {
  std::string expected;  // the link's fingerprint, lower-case hex
  std::string seen;      // the certificate's, once shown; empty before
  bool mismatch() const { return !seen.empty() && seen != expected; }
};

// A client context that trusts exactly the certificate `check->expected` names and records in
// `check` what the agent showed; a handshake with any other certificate fails before a byte of
// ours is sent. The context holds `check` for its life.
std::unique_ptr<boost::asio::ssl::context> pinnedClientContext(std::shared_ptr<PinCheck> check);

// "ab:cd:…" for a person comparing it with what the agent's window or a browser shows.
std::string readableFingerprint(const std::string& hex);

}  // namespace vorlane::cli
