#pragma once

// The agent's TLS identity as the listener uses it: an OpenSSL context with the current
// certificate and key, TLS 1.3 only. The certificate can be replaced while connections run;
// each keeps the context it started with.

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

class TlsServerContext {
 public:
  // Any thread. Serves `certificatePem` with `privateKeyPem` from the next connection on; the
  // error's text, and the old identity kept, when OpenSSL refuses them or they do not match.
  std::optional<std::string> use(std::string_view certificatePem, std::string_view privateKeyPem);

  // Any thread. The context of new connections; null until use() has succeeded.
  std::shared_ptr<boost::asio::ssl::context> current() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<boost::asio::ssl::context> context_;
};

}  // namespace vorlane
