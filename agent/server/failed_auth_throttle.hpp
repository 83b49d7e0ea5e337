#pragma once

// Slows down token guessing from one address: once an address has given `allowedFailures`
// wrong tokens within `window`, each further attempt from it is held for `hold` before it is
// checked, and the held attempts of one address are checked one after another, so that such an
// address gets about one answer a `hold`. The verdict itself is held, not only the refusal: were
// a right token answered at once, a guesser could stop waiting for refusals and learn just as
// fast from the silence. Other addresses are not affected.
//
// Memory stays bounded: at most `maxPeers` addresses are tracked one by one (each a few
// timestamps); an address beyond them shares one record with all other untracked addresses,
// which are then throttled together. Addresses quiet for a whole window are dropped first.
//
// Time is passed in, so that tests need no clock. Runs on the server queue.

#include <array>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <unordered_map>

namespace vorlane {

class FailedAuthThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t allowedFailures = 10;
  static constexpr Clock::duration window = std::chrono::minutes(1);
  static constexpr std::size_t maxPeers = 1024;

  explicit FailedAuthThrottle(Clock::duration hold = std::chrono::seconds(1)) : hold_(hold) {}

  // How long an attempt from `peer` arriving at `now` waits before it is checked: zero for an
  // address that is not throttled. A nonzero answer reserves that address's next turn.
  Clock::duration delay(const boost::asio::ip::address& peer, Clock::time_point now);
  // An attempt from `peer` was refused at `now`. True when this failure is the one that makes
  // the address throttled (for one line in the log).
  bool failed(const boost::asio::ip::address& peer, Clock::time_point now);

  // Addresses tracked one by one, for tests.
  std::size_t trackedPeers() const { return peers_.size(); }

 private:
  struct Record {
    // The newest failures, oldest at `next` once `count` reaches the array's size.
    std::array<Clock::time_point, allowedFailures> failures{};
    std::size_t count = 0;
    std::size_t next = 0;
    Clock::time_point nextTurn{};  // the last reserved turn of a held attempt

    bool throttled(Clock::time_point now) const;
    bool idle(Clock::time_point now) const;
  };
  // The record of `peer`, made if need be; null where there is none and `make` is false.
  Record* find(const boost::asio::ip::address& peer, Clock::time_point now, bool make);

  const Clock::duration hold_;
  std::unordered_map<boost::asio::ip::address, Record> peers_;
  Record others_;
};

}  // namespace vorlane
