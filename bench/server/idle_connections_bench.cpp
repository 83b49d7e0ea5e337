// 1,000 connections that never authenticate, all at once: each must get "auth_failed"
// "Timed out" 5 s (within 0.5 s) after it connected, while a real phone keeps authenticating
// quickly. Prints the server's peak memory.

#include <atomic>
#include <boost/asio/connect.hpp>
#include <cstdio>
#include <thread>

#include "auth_client.hpp"
#include "bench_server.hpp"

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;

struct IdleClient {
  explicit IdleClient(asio::io_context& io) : ws(io) {}
  websocket::stream<asio::ip::tcp::socket> ws;
  boost::beast::flat_buffer buffer;
  Clock::time_point connected;
  double secondsToReply = -1;
  bool timedOut = false;
  bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vorlane::bench;
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  raiseFileLimit();
  ChildServer server;
  const long baselineKb = server.memoryKb("VmRSS");

  asio::io_context io;
  std::vector<std::unique_ptr<IdleClient>> clients;
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.port());
  for (int i = 0; i < count; ++i) {
    auto c = std::make_unique<IdleClient>(io);
    IdleClient* raw = c.get();
    raw->ws.next_layer().async_connect(endpoint, [raw](boost::system::error_code ec) {
      if (ec) {
        raw->failed = true;
        return;
      }
      raw->connected = Clock::now();
      raw->ws.async_handshake("127.0.0.1", "/", [raw](boost::system::error_code ec) {
        if (ec) {
          raw->failed = true;
          return;
        }
        raw->ws.async_read(raw->buffer, [raw](boost::system::error_code ec, std::size_t) {
          if (ec) {
            raw->failed = true;
            return;
          }
          raw->secondsToReply =
              std::chrono::duration<double>(Clock::now() - raw->connected).count();
          auto text = boost::beast::buffers_to_string(raw->buffer.data());
          raw->timedOut = text == R"({"reason":"Timed out","type":"auth_failed"})";
        });
      });
    });
    clients.push_back(std::move(c));
  }

  // A phone that authenticates over and over while the idle ones wait.
  std::atomic<bool> stop{false};
  std::vector<double> authMs;
  int authFailures = 0;
  std::thread phone([&] {
    asio::io_context phoneIo;
    while (!stop) {
      double t = timeAuthentication(phoneIo, server.port(), kToken);
      if (t < 0)
        ++authFailures;
      else
        authMs.push_back(t);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  io.run();  // until every idle connection has its reply or failed
  stop = true;
  phone.join();

  std::vector<double> replies;
  int onTime = 0, failed = 0, wrong = 0;
  for (const auto& c : clients) {
    if (c->failed && c->secondsToReply < 0) {
      ++failed;
      continue;
    }
    if (!c->timedOut) ++wrong;
    replies.push_back(c->secondsToReply);
    onTime += c->timedOut && c->secondsToReply >= 4.5 && c->secondsToReply <= 5.5;
  }
  std::printf(
      "%d idle connections: %d got \"Timed out\" within 5 s +- 0.5 s, %d failed, %d other\n", count,
      onTime, failed, wrong);
  std::printf("  reply after connect: min %.3f s, p50 %.3f s, max %.3f s\n", percentile(replies, 0),
              percentile(replies, 0.5), percentile(replies, 1));
  std::printf("phone meanwhile: %zu authentications, p50 %.3f ms, p99 %.3f ms (%d failed)\n",
              authMs.size(), percentile(authMs, 0.5), percentile(authMs, 0.99), authFailures);
  std::printf("server resident memory: %ld kB before, peak %ld kB\n", baselineKb,
              server.memoryKb("VmHWM"));
  bool ok = onTime == count && percentile(authMs, 0.99) < 50 && authFailures == 0;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
