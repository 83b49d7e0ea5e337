#include "server/failed_auth_throttle.hpp"

#include <algorithm>

namespace vorlane {

bool FailedAuthThrottle::Record::throttled(Clock::time_point now) const {
  // Full, the slot at `next` holds the oldest of the last `allowedFailures` failures.
  return count == failures.size() && now - failures[next] < window;
}

bool FailedAuthThrottle::Record::idle(Clock::time_point now) const {
  if (nextTurn > now) return false;
  const auto newest = failures[(next + failures.size() - 1) % failures.size()];
  return count == 0 || now - newest >= window;
}

FailedAuthThrottle::Record* FailedAuthThrottle::find(const boost::asio::ip::address& peer,
                                                     Clock::time_point now, bool make) {
  if (auto it = peers_.find(peer); it != peers_.end()) return &it->second;
  // Only a full table costs a scan, and only when its answer matters.
  if (peers_.size() >= maxPeers && (make || others_.throttled(now)))
    std::erase_if(peers_, [now](const auto& entry) { return entry.second.idle(now); });
  if (peers_.size() >= maxPeers) return &others_;
  return make ? &peers_[peer] : nullptr;
}

FailedAuthThrottle::Clock::duration FailedAuthThrottle::delay(const boost::asio::ip::address& peer,
                                                              Clock::time_point now) {
  auto* record = find(peer, now, false);
  if (!record || !record->throttled(now)) return Clock::duration::zero();
  record->nextTurn = std::max(now, record->nextTurn) + hold_;
  return record->nextTurn - now;
}

bool FailedAuthThrottle::failed(const boost::asio::ip::address& peer, Clock::time_point now) {
  auto& record = *find(peer, now, true);
  const bool before = record.throttled(now);
  record.failures[record.next] = now;
  record.next = (record.next + 1) % record.failures.size();
  record.count = std::min(record.count + 1, record.failures.size());
  return !before && record.throttled(now);
}

}  // namespace vorlane
