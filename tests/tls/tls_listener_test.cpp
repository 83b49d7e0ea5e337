// The listener's one port for TLS and plain clients: a real server on loopback, real clients.

#include <gtest/gtest.h>
#include <poll.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <thread>

#include "../server/server_fixture.hpp"
#include "../server/ws_test_client.hpp"
#include "server/agent_server_impl.hpp"
#include "server/client_connection.hpp"
#include "server/tls_server_context.hpp"
#include "server/websocket_transport.hpp"
#include "state/certificate.hpp"
#include "state/pairing.hpp"
#include "tls_test_client.hpp"

namespace vorlane::test {
namespace {

namespace asio = boost::asio;

struct TlsServer {
  explicit TlsServer(ServerTimings timings = fastTimings(), ServerLimits limits = {})
      : certificate(makeCertificate()), tls(std::make_shared<TlsServerContext>()) {
    EXPECT_FALSE(tls->use(certificate.certificatePem, certificate.privateKeyPem));
    auto features = plainFeatures();
    features.makeTransport = webSocketTransports({}, tls);
    running.emplace(timings, std::move(features), "correct-horse-battery", 0, limits);
    port = running->waitListening();
  }
  Certificate certificate;
  std::shared_ptr<TlsServerContext> tls;
  std::optional<RunningServer> running;
  std::uint16_t port = 0;
};

// Whether the server's active client came over TLS, asked on the server's queue.
bool activeIsEncrypted(RunningServer& running) {
  auto* handle = static_cast<ServerHandle*>(running.server.get());
  std::promise<bool> answer;
  boost::asio::post(running.server->queue(), [&] {
    auto* active = handle->core()->activeClient();
    answer.set_value(active && active->encrypted());
  });
  return answer.get_future().get();
}

// True when the server ended `s` within `within` (a close, a reset, or an alert and a close).
bool endedWithin(asio::ip::tcp::socket& s, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{s.native_handle(), POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
    char buffer[512];
    boost::system::error_code ec;
    s.read_some(asio::buffer(buffer), ec);
    if (ec) return true;
  }
}

TEST(TlsListener, TlsClientSeesThePinnedCertificateAndAuthenticates) {
  TlsServer server;
  // The fingerprint a pairing link carries for this certificate.
  Pairing pairing({NetworkAddress{"lo", "127.0.0.1"}}, server.port, "correct-horse-battery", "",
                  server.certificate.fingerprint);
  auto link = PairingLink::fromString(pairing.link.urlString());
  ASSERT_TRUE(link && link->fingerprint);

  TlsTestClient client(server.port);
  ASSERT_FALSE(client.handshake());
  EXPECT_EQ(client.peerFingerprint(), *link->fingerprint);
  EXPECT_EQ(client.negotiatedVersion(), TLS1_3_VERSION);
  ASSERT_FALSE(client.upgrade());
  client.sendAuth(server.running->token());
  EXPECT_EQ(client.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
  EXPECT_TRUE(client.nextMessage());  // status
  EXPECT_TRUE(activeIsEncrypted(*server.running));

  // A plain client on the same port, as a phone speaks.
  WsTestClient phone(server.port);
  phone.sendAuth(server.running->token());
  EXPECT_EQ(phone.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
  EXPECT_TRUE(phone.nextMessage());  // status
  EXPECT_FALSE(activeIsEncrypted(*server.running));
}

TEST(TlsListener, OlderProtocolVersionsAreRefused) {
  TlsServer server;
  TlsTestClient client(server.port, TLS1_2_VERSION);
  EXPECT_TRUE(client.handshake());
}

TEST(TlsListener, ANewCertificateServesTheNextConnection) {
  TlsServer server;
  TlsTestClient before(server.port);
  ASSERT_FALSE(before.handshake());
  auto renewed = makeCertificate();
  ASSERT_FALSE(server.tls->use(renewed.certificatePem, renewed.privateKeyPem));
  TlsTestClient after(server.port);
  ASSERT_FALSE(after.handshake());
  EXPECT_EQ(after.peerFingerprint(), renewed.fingerprint);
  // The connection made before keeps working under the old one.
  ASSERT_FALSE(before.upgrade());
  before.sendAuth(server.running->token());
  EXPECT_EQ(before.nextMessage(), ServerMessage(server::AuthOK{"Test Box", "1"}));
}

TEST(TlsListener, MismatchedKeyIsRefusedAndTheOldIdentityStays) {
  TlsServer server;
  auto other = makeCertificate();
  EXPECT_TRUE(server.tls->use(server.certificate.certificatePem, other.privateKeyPem));
  TlsTestClient client(server.port);
  ASSERT_FALSE(client.handshake());
  EXPECT_EQ(client.peerFingerprint(), server.certificate.fingerprint);
}

// What a peer that never finishes its handshake gets: the same deadline as one that never
// sends its request.
TEST(TlsListener, StalledAndGarbageHandshakesEndWithinTheDeadline) {
  auto timings = fastTimings();  // 600 ms to authenticate
  TlsServer server(timings);
  struct Case {
    const char* name;
    std::string bytes;
    bool endsBeforeDeadline;
  };
  const std::vector<Case> cases = {
      // A record header that announces a ClientHello which never comes.
      {"stalled after the first byte", std::string("\x16", 1), false},
      {"stalled inside the record", std::string("\x16\x03\x01\x02\x00\x01\x00", 7), false},
      // Not a ClientHello at all: OpenSSL gives up at once.
      {"garbage after the record type", std::string("\x16garbage garbage garbage\r\n\r\n"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestClient client(server.port);
    auto started = std::chrono::steady_clock::now();
    client.sendRaw(c.bytes);
    EXPECT_TRUE(endedWithin(client.socket(), timings.authTimeout + 2s));
    auto took = std::chrono::steady_clock::now() - started;
    if (c.endsBeforeDeadline)
      EXPECT_LT(took, timings.authTimeout);
    else
      EXPECT_GE(took, timings.authTimeout - 50ms);
  }
}

// A ClientHello that arrives in pieces (a slow link, or a peer probing the wait) is still served
// once it is whole.
TEST(TlsListener, AClientHelloInPiecesIsServedOnceWhole) {
  TlsServer server;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  BIO* toServer = BIO_new(BIO_s_mem());
  BIO* fromServer = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, fromServer, toServer);  // the SSL reads the first, writes the second
  SSL_set_connect_state(ssl);
  ASSERT_EQ(SSL_do_handshake(ssl), -1);  // wants the server's answer
  std::string hello(static_cast<std::size_t>(BIO_pending(toServer)), '\0');
  BIO_read(toServer, hello.data(), static_cast<int>(hello.size()));
  ASSERT_GT(hello.size(), 100u);

  TlsTestClient raw(server.port);
  std::size_t sent = 0;
  for (std::size_t cut : {std::size_t{1}, std::size_t{4}, hello.size() / 2, hello.size()}) {
    if (sent) {
      EXPECT_FALSE(endedWithin(raw.socket(), 150ms));  // waiting, not refused
    }
    raw.sendRaw(hello.substr(sent, cut - sent));
    sent = cut;
  }
  // The server's flight, up to its certificate, taken by the client.
  X509* shown = nullptr;
  bool firstRecord = true;
  for (int reads = 0; !shown && reads < 20; ++reads) {
    pollfd p{raw.socket().native_handle(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    char answer[4096];
    boost::system::error_code ec;
    std::size_t n = raw.socket().read_some(asio::buffer(answer), ec);
    ASSERT_FALSE(ec) << ec.message();
    if (firstRecord) {
      EXPECT_EQ(static_cast<std::uint8_t>(answer[0]), 0x16);
    }
    firstRecord = false;
    BIO_write(fromServer, answer, static_cast<int>(n));
    SSL_do_handshake(ssl);
    shown = SSL_get1_peer_certificate(ssl);
  }
  ASSERT_TRUE(shown);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(shown, EVP_sha256(), digest, &length);
  X509_free(shown);
  EXPECT_EQ(fingerprintText(ByteView(digest, length)), server.certificate.fingerprint);
  SSL_free(ssl);
  SSL_CTX_free(context);
}

TEST(TlsListener, HandshakesInProgressTakePendingPlaces) {
  ServerLimits limits;
  limits.maxPending = 8;
  limits.maxPendingPerPeer = 3;
  auto timings = fastTimings();
  timings.authTimeout = 3s;  // nothing times out before the places are checked
  TlsServer server(timings, limits);
  std::vector<std::unique_ptr<TlsTestClient>> stalled;
  for (int i = 0; i < 3; ++i) {
    stalled.push_back(std::make_unique<TlsTestClient>(server.port));
    stalled.back()->sendRaw(std::string("\x16\x03\x01", 3));
  }
  // The fourth from the same address is refused before anything is read, TLS or not.
  TlsTestClient refused(server.port);
  EXPECT_TRUE(endedWithin(refused.socket(), 1s));
  for (auto& held : stalled) EXPECT_FALSE(endedWithin(held->socket(), 0ms));
}

}  // namespace
}  // namespace vorlane::test
