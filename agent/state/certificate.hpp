#pragma once

// The agent's own TLS certificate: self-signed, ECDSA P-256, made at first start and kept in the
// credential store beside the token (the private key is as secret as the token). Clients trust
// it by the fingerprint the pairing link carries, never by a certificate authority.

#include <optional>
#include <string>
#include <string_view>

#include "state/credential_store.hpp"

namespace vorlane {

inline constexpr std::string_view certificateKey = "certificate";

struct Certificate {
  std::string certificatePem;
  std::string privateKeyPem;
  // SHA-256 of the certificate's DER, 64 lower-case hexadecimal digits.
  std::string fingerprint;

  bool operator==(const Certificate&) const = default;
};

// A new key pair and certificate for `commonName`, with OpenSSL. Aborts only when the system
// has no secure randomness, as makeToken() does.
Certificate makeCertificate(std::string_view commonName = "vorlane-agent");

// The certificate in `stored` (its key's PEM followed by the certificate's, as toStored()
// writes them); none unless both parse and the key is the certificate's.
std::optional<Certificate> certificateFromStored(std::string_view stored);
std::string toStored(const Certificate& certificate);

// SHA-256 of the DER of the PEM certificate `pem`; empty when it does not parse.
std::string certificateFingerprint(std::string_view pem);

struct LoadedCertificate {
  Certificate certificate;
  // Failed when a new certificate could not be stored: paired clients refuse the next one.
  StoreResult kept;
};

// The stored certificate, else a new one, stored.
LoadedCertificate loadOrMakeCertificate(CredentialStore& credentials);

// The log line for a certificate that could not be stored; `why` is StoreResult::failure.
std::string unsavedCertificateMessage(std::string_view why);

}  // namespace vorlane
