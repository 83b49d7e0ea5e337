// Connections that never authenticate, 1,000 at once, while a real phone keeps authenticating:
// each must get "auth_failed" "Timed out" 5 s (within 0.5 s) after it connected, or be refused
// at once, the phone must authenticate with p99 under 50 ms, and the server's peak memory stays
// under 64 MB. The floods:
//   silent     the connections send nothing after the handshake (limits lifted, all pending);
//   announcing each sends a frame header announcing a 16 MiB message and one byte of it (15
//              bytes; limits lifted): over the limit before authentication, so closed with 1009;
//   largest    each announces 4 KiB, the most a pending connection may, and sends one byte of
//              it (limits lifted, all pending);
//   capped     the largest flood from one other address under the default limits;
//   spread     the largest flood from 100 other addresses under the default limits: the places
//              fill up, and the phone's attempts each take the oldest place of an address that
//              holds the most (that connection is closed without a word).
// Usage: server_idle_connections_bench [count] [flood...]

#include <atomic>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <cstring>
#include <thread>

#include "auth_client.hpp"
#include "bench_server.hpp"

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;

struct Flood {
  const char* name;
  std::uint64_t announce;  // the message size a frame header announces; 0: no header
  const char* source;      // the flood's first address; the phone connects from 127.0.0.1
  int sources;             // consecutive addresses from `source` on, taken in turn
  vorlane::ServerLimits limits;
};

constexpr vorlane::ServerLimits kLifted{100000, 100000};

struct IdleClient {
  explicit IdleClient(asio::io_context& io) : ws(io) {}
  websocket::stream<asio::ip::tcp::socket> ws;
  boost::beast::flat_buffer buffer;
  Clock::time_point connected;
  double secondsToEnd = -1;
  bool timedOut = false;
  bool tooBig = false;   // closed with 1009
  bool refused = false;  // ended within 0.5 s
  bool silent = false;   // ended without a word
  unsigned char header[15] = {};
};

// A masked binary frame header announcing `size` bytes, in the shortest form the protocol
// allows (a longer one is refused as malformed), and the first byte; returns their length.
std::size_t announce(std::uint64_t size, unsigned char (&out)[15]) {
  out[0] = 0x82;
  std::size_t n = 2;
  if (size < 126) {
    out[1] = static_cast<unsigned char>(0x80 | size);
  } else if (size <= 0xffff) {
    out[1] = 0x80 | 126;
    for (int i = 0; i < 2; ++i) out[n++] = static_cast<unsigned char>(size >> (8 - 8 * i));
  } else {
    out[1] = 0x80 | 127;
    for (int i = 0; i < 8; ++i) out[n++] = static_cast<unsigned char>(size >> (56 - 8 * i));
  }
  for (int i = 0; i < 4; ++i) out[n++] = static_cast<unsigned char>(i + 1);  // the mask
  out[n++] = 'x';
  return n;
}

void startClient(IdleClient* c, const asio::ip::tcp::endpoint& server, const Flood& flood,
                 int index) {
  auto ended = [c](bool timedOut) {
    c->secondsToEnd = std::chrono::duration<double>(Clock::now() - c->connected).count();
    c->timedOut = timedOut;
    c->refused = !timedOut && c->secondsToEnd < 0.5;
  };
  c->ws.next_layer().open(asio::ip::tcp::v4());
  auto first = asio::ip::make_address_v4(flood.source).to_uint();
  c->ws.next_layer().bind({asio::ip::address_v4(first + index % flood.sources), 0});
  c->connected = Clock::now();
  c->ws.next_layer().async_connect(server, [c, ended, &flood](boost::system::error_code ec) {
    if (ec) return ended(false);
    c->ws.async_handshake("127.0.0.1", "/", [c, ended, &flood](boost::system::error_code ec) {
      if (ec) {
        c->silent = true;
        return ended(false);
      }
      if (flood.announce) {
        auto n = announce(flood.announce, c->header);
        boost::system::error_code ignored;
        asio::write(c->ws.next_layer(), asio::buffer(c->header, n), ignored);
      }
      c->ws.async_read(c->buffer, [c, ended](boost::system::error_code ec, std::size_t) {
        c->tooBig =
            ec == websocket::error::closed && c->ws.reason().code == websocket::close_code::too_big;
        c->silent = ec && !c->tooBig;
        ended(!ec && boost::beast::buffers_to_string(c->buffer.data()) ==
                         R"({"reason":"Timed out","type":"auth_failed"})");
      });
    });
  });
}

bool run(const Flood& flood, int count) {
  using namespace vorlane::bench;
  ChildServer server(flood.limits);
  const long baselineKb = server.memoryKb("VmRSS");

  asio::io_context io;
  std::vector<std::unique_ptr<IdleClient>> clients;
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.port());
  for (int i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<IdleClient>(io));
    startClient(clients.back().get(), endpoint, flood, i);
  }

  RepeatedAuthentication phone(server.port(), kToken, std::chrono::seconds(6));
  io.run();  // until every flood connection has ended
  phone.finish();

  std::vector<double> ends;
  int onTime = 0, tooBig = 0, refused = 0, madeRoom = 0, other = 0;
  for (const auto& c : clients) {
    ends.push_back(c->secondsToEnd);
    if (c->timedOut && c->secondsToEnd >= 4.5 && c->secondsToEnd <= 5.5)
      ++onTime;
    else if (c->tooBig && c->refused)
      ++tooBig;
    else if (c->refused)
      ++refused;
    else if (c->silent && flood.sources > 1)
      ++madeRoom;
    else
      ++other;
  }
  const long peakKb = server.memoryKb("VmHWM");
  std::printf("%s flood of %d from %d address(es) from %s on:\n", flood.name, count, flood.sources,
              flood.source);
  std::printf(
      "  %d got \"Timed out\" within 5 s +- 0.5 s, %d closed with 1009 at once, %d refused at "
      "once, %d made room for the phone later, %d otherwise\n",
      onTime, tooBig, refused, madeRoom, other);
  return judgeFlood(ends, phone, baselineKb, peakKb, other == 0);
}

}  // namespace

int main(int argc, char** argv) {
  vorlane::bench::raiseFileLimit();
  const Flood floods[] = {
      {"silent", 0, "127.0.0.2", 1, kLifted},
      {"announcing", 16 << 20, "127.0.0.2", 1, kLifted},
      {"largest", 4 << 10, "127.0.0.2", 1, kLifted},
      {"capped", 4 << 10, "127.0.0.2", 1, vorlane::ServerLimits{}},
      {"spread", 4 << 10, "127.0.1.1", 100, vorlane::ServerLimits{}},
  };
  return vorlane::bench::runChosenFloods(argc, argv, floods, run) ? 0 : 1;
}
