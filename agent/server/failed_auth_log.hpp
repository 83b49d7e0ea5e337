#pragma once

// Log lines for failed authentications, at most one a minute per peer address: the first
// failure from an address is logged at once, later ones are counted and logged as one line per
// minute while they go on. Never the attempted token. Wrong tokens can arrive at 100,000 a
// second on pipelined connections; a line each would flood the log.
//
// Runs on the server queue.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorlane {

class FailedAuthLog {
 public:
  using Log = std::function<void(std::string_view line)>;
  using Clock = std::chrono::steady_clock;

  // Addresses tracked one by one; failures from further ones are counted together.
  static constexpr std::size_t maxPeers = 1024;

  FailedAuthLog(boost::asio::io_context& queue, Log log,
                std::chrono::milliseconds interval = std::chrono::minutes(1));

  // One refused attempt from `peer` (unspecified where unknown).
  void failed(const boost::asio::ip::address& peer);

 private:
  struct Peer {
    Clock::time_point lastLine;
    std::uint64_t unlogged = 0;
  };
  void arm();
  void tick();

  Log log_;
  const std::chrono::milliseconds interval_;
  boost::asio::steady_timer timer_;
  bool armed_ = false;
  std::unordered_map<std::string, Peer> peers_;
};

}  // namespace vorlane
