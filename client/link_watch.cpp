#include "link_watch.hpp"

namespace vorlane::cli {

LinkWatch::Step LinkWatch::check(Clock::time_point now, std::uint64_t received, bool peerTook) {
  if (received != received_) {
    received_ = received;
    heard_ = now;
    pinged_.reset();
    return Step::wait;
  }
  took_ = took_ || peerTook;
  if (!pinged_) {
    if (now - heard_ < wait_) return Step::wait;
  } else if (now - *pinged_ < wait_) {
    return Step::wait;
  } else if (!took_) {
    return Step::lost;
  }
  // Silent, or still holding what we send: ask again, and see whether that is taken.
  pinged_ = now;
  took_ = false;
  return Step::ping;
}

}  // namespace vorlane::cli
