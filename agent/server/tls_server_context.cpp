#include "server/tls_server_context.hpp"

#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>
#include <boost/system/system_error.hpp>

namespace vorlane {

std::optional<std::string> TlsServerContext::use(std::string_view certificatePem,
                                                 std::string_view privateKeyPem) {
  namespace ssl = boost::asio::ssl;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  // Our own clients are new; nothing older than 1.3 needs serving, and 1.3 leaves no weak
  // choices to configure.
  if (SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION) != 1)
    return std::string("TLS 1.3 is not available");
  // AES-128-GCM first: as strong as the pairing token it protects, and cheaper per frame than
  // AES-256; ChaCha20 for clients without AES instructions.
  SSL_CTX_set_ciphersuites(native,
                           "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:"
                           "TLS_AES_256_GCM_SHA384");
  SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE);
  // No resumption: a client pins the certificate, and a full handshake costs a millisecond.
  SSL_CTX_set_num_tickets(native, 0);
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
  boost::system::error_code ec;
  context->use_certificate_chain(boost::asio::buffer(certificatePem.data(), certificatePem.size()),
                                 ec);
  if (!ec)
    context->use_private_key(boost::asio::buffer(privateKeyPem.data(), privateKeyPem.size()),
                             ssl::context::pem, ec);
  if (ec) return ec.message();
  if (SSL_CTX_check_private_key(native) != 1)
    return std::string("the private key does not belong to the certificate");
  std::lock_guard lock(mutex_);
  context_ = std::move(context);
  return std::nullopt;
}

std::shared_ptr<boost::asio::ssl::context> TlsServerContext::current() const {
  std::lock_guard lock(mutex_);
  return context_;
}

}  // namespace vorlane
