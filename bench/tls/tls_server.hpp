#pragma once

// The benchmarks' child server with TLS on its port beside plain WebSocket, as the agent runs.

#include <memory>

#include "bench_server.hpp"
#include "server/tls_server_context.hpp"
#include "server/websocket_transport.hpp"
#include "state/certificate.hpp"

namespace vorlane::bench {

// Makes the child's certificate and puts the sniffing transport in front of its features.
inline void serveTls(ServerFeatures& features) {
  auto certificate = makeCertificate();
  auto tls = std::make_shared<TlsServerContext>();
  if (tls->use(certificate.certificatePem, certificate.privateKeyPem)) std::abort();
  features.makeTransport = webSocketTransports({}, tls);
}

}  // namespace vorlane::bench
