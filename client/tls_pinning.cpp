#include "tls_pinning.hpp"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ssl/verify_context.hpp>

#include "vorlane/fingerprint.hpp"

namespace vorlane::cli {
namespace {

std::string sha256Hex(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  return fingerprintText(ByteView(digest, length));
}

}  // namespace

std::unique_ptr<boost::asio::ssl::context> pinnedClientContext(std::shared_ptr<PinCheck> check) {
  namespace ssl = boost::asio::ssl;
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_3_VERSION);
  context->set_verify_mode(ssl::verify_peer);
  // OpenSSL calls back for each certificate of the chain, the agent's own last (depth 0). The
  // chain's authority does not matter, only that the agent's certificate is the pinned one.
  context->set_verify_callback([check](bool, ssl::verify_context& verify) {
    X509_STORE_CTX* store = verify.native_handle();
    if (X509_STORE_CTX_get_error_depth(store) != 0) return true;
    X509* certificate = X509_STORE_CTX_get_current_cert(store);
    check->seen = certificate ? sha256Hex(certificate) : std::string("?");
    return check->seen == check->expected;
  });
  return context;
}

std::string readableFingerprint(const std::string& hex) {
  std::string text;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (i) text += ':';
    text += hex.substr(i, 2);
  }
  return text;
}

}  // namespace vorlane::cli
