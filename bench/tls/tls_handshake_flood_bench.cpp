// TLS handshakes that never finish, 1,000 at once, while a real phone keeps authenticating in
// plain WebSocket on the same port: each must be ended 5 s (within 0.5 s) after it connected
// (stalled) or at once (garbage), the phone must authenticate with p99 under 50 ms, and the
// server's peak memory stays under 64 MB. The floods:
//   stalled  a TLS record header announcing a ClientHello, and then nothing (limits lifted);
//   partial  a real ClientHello cut short before its end (limits lifted);
//   garbage  0x16 and then bytes that are no TLS record (limits lifted);
//   capped   the stalled flood from one other address under the default limits.
// Usage: tls_handshake_flood_bench [count] [flood...]

#include <atomic>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "auth_client.hpp"
#include "tls_server.hpp"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

struct Flood {
  const char* name;
  std::string bytes;  // what each connection sends, then it waits
  bool endsAtOnce;
  vorlane::ServerLimits limits;
};

constexpr vorlane::ServerLimits kLifted{100000, 100000};

// The first 64 bytes of a TLS 1.3 ClientHello's record: a handshake the server must wait for.
std::string partialClientHello() {
  std::string hello("\x16\x03\x01\x00\xf8\x01\x00\x00\xf4\x03\x03", 11);
  hello.append(53, '\x2a');
  return hello;
}

struct StalledClient {
  explicit StalledClient(asio::io_context& io) : socket(io) {}
  asio::ip::tcp::socket socket;
  Clock::time_point connected;
  double secondsToEnd = -1;
  char sink[256];
};

void startClient(StalledClient* c, const asio::ip::tcp::endpoint& server, const Flood& flood) {
  c->socket.open(asio::ip::tcp::v4());
  c->socket.bind({asio::ip::make_address("127.0.0.2"), 0});
  c->connected = Clock::now();
  c->socket.async_connect(server, [c, &flood](boost::system::error_code ec) {
    auto ended = [c] {
      c->secondsToEnd = std::chrono::duration<double>(Clock::now() - c->connected).count();
    };
    if (ec) return ended();
    boost::system::error_code ignored;
    asio::write(c->socket, asio::buffer(flood.bytes), ignored);
    // Whatever the server answers (an alert, nothing), the end is what counts.
    asio::async_read(c->socket, asio::buffer(c->sink),
                     [ended](boost::system::error_code, std::size_t) { ended(); });
  });
}

bool run(const Flood& flood, int count) {
  using namespace vorlane::bench;
  ChildServer server(flood.limits, serveTls);
  const long baselineKb = server.memoryKb("VmRSS");

  asio::io_context io;
  std::vector<std::unique_ptr<StalledClient>> clients;
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.port());
  for (int i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<StalledClient>(io));
    startClient(clients.back().get(), endpoint, flood);
  }
  RepeatedAuthentication phone(server.port(), kToken, std::chrono::seconds(6));
  io.run();  // until every flood connection has ended
  phone.finish();

  std::vector<double> ends;
  int onTime = 0, atOnce = 0, other = 0;
  for (const auto& c : clients) {
    ends.push_back(c->secondsToEnd);
    if (c->secondsToEnd >= 0 && c->secondsToEnd < 0.5)
      ++atOnce;
    else if (c->secondsToEnd >= 4.5 && c->secondsToEnd <= 5.5)
      ++onTime;
    else
      ++other;
  }
  const long peakKb = server.memoryKb("VmHWM");
  std::printf("%s flood of %d TLS handshakes:\n", flood.name, count);
  std::printf("  %d ended 5 s +- 0.5 s after connecting, %d at once, %d otherwise\n", onTime,
              atOnce, other);
  // Under the default limits most are refused at once; lifted, each ends as its kind does.
  const bool endedRight = flood.limits.maxPending != kLifted.maxPending
                              ? other == 0
                              : (flood.endsAtOnce ? atOnce : onTime) == count;
  return judgeFlood(ends, phone, baselineKb, peakKb, endedRight);
}

}  // namespace

int main(int argc, char** argv) {
  vorlane::bench::raiseFileLimit();
  const Flood floods[] = {
      {"stalled", std::string("\x16\x03\x01\x00\xf8", 5), false, kLifted},
      {"partial", partialClientHello(), false, kLifted},
      {"garbage", std::string("\x16garbage, no TLS record at all\r\n\r\n"), true, kLifted},
      {"capped", std::string("\x16\x03\x01\x00\xf8", 5), false, vorlane::ServerLimits{}},
  };
  return vorlane::bench::runChosenFloods(argc, argv, floods, run) ? 0 : 1;
}
