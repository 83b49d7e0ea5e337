#pragma once

// One phone's authentication, timed from the TCP connect to "auth_ok".

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.hpp"

namespace vorlane::bench {

// Milliseconds from connect to "auth_ok", or a negative value when it failed.
inline double timeAuthentication(boost::asio::io_context& io, std::uint16_t port,
                                 const std::string& token) {
  namespace websocket = boost::beast::websocket;
  auto start = std::chrono::steady_clock::now();
  try {
    websocket::stream<boost::asio::ip::tcp::socket> ws(io);
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
    ws.handshake("127.0.0.1", "/");
    ws.text(true);
    std::string auth = R"({"client_name":"Bench","token":")" + token + R"(","type":"auth"})";
    ws.write(boost::asio::buffer(auth));
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    auto reply = boost::beast::buffers_to_string(buffer.data());
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    boost::system::error_code ignored;
    ws.next_layer().close(ignored);
    return reply.find("\"auth_ok\"") != std::string::npos ? ms : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

// A phone that authenticates over and over, 10 ms apart, on a thread of its own, while a flood
// waits and for at least `atLeast`, so that a flood refused at once is measured over as many
// attempts.
class RepeatedAuthentication {
 public:
  RepeatedAuthentication(std::uint16_t port, const std::string& token, std::chrono::seconds atLeast)
      : until_(std::chrono::steady_clock::now() + atLeast), thread_([this, port, token] {
          boost::asio::io_context io;
          while (!stop_ || std::chrono::steady_clock::now() < until_) {
            double t = timeAuthentication(io, port, token);
            if (t < 0)
              ++failures;
            else
              ms.push_back(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  // Ends the attempts (once `atLeast` has passed) and waits for the last.
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ~RepeatedAuthentication() { finish(); }

  // Read after finish().
  std::vector<double> ms;
  int failures = 0;

 private:
  const std::chrono::steady_clock::time_point until_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The figures every flood prints after its own, then whether the flood passed: each connection
// ended as it should (`endedRight`), the phone's p99 under 50 ms with no failure, the server's
// peak under 64 MB.
inline bool judgeFlood(const std::vector<double>& ends, const RepeatedAuthentication& phone,
                       long baselineKb, long peakKb, bool endedRight) {
  std::printf("  end after connect: min %.3f s, p50 %.3f s, max %.3f s\n", percentile(ends, 0),
              percentile(ends, 0.5), percentile(ends, 1));
  std::printf("  phone meanwhile: %zu authentications, p50 %.3f ms, p99 %.3f ms (%d failed)\n",
              phone.ms.size(), percentile(phone.ms, 0.5), percentile(phone.ms, 0.99),
              phone.failures);
  std::printf("  server resident memory: %ld kB before, peak %ld kB\n", baselineKb, peakKb);
  bool ok =
      endedRight && percentile(phone.ms, 0.99) < 50 && phone.failures == 0 && peakKb < 64 * 1000;
  std::printf("  %s\n", ok ? "PASS" : "FAIL");
  return ok;
}

// Runs the floods named after the count on the command line (all without names); true when
// every one passed.
template <class Flood, std::size_t N, class Run>
bool runChosenFloods(int argc, char** argv, const Flood (&floods)[N], Run run) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  bool ok = true;
  for (const auto& flood : floods) {
    bool wanted = argc <= 2;
    for (int i = 2; i < argc; ++i) wanted |= std::strcmp(argv[i], flood.name) == 0;
    if (wanted) ok &= run(flood, count);
  }
  return ok;
}

}  // namespace vorlane::bench
