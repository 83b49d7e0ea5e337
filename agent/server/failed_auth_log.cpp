#include "server/failed_auth_log.hpp"

#include <algorithm>

namespace vorlane {
namespace {

constexpr std::string_view kOthers = "other addresses";

std::string describe(const boost::asio::ip::address& peer) {
  return peer.is_unspecified() ? "an unknown address" : peer.to_string();
}

}  // namespace

FailedAuthLog::FailedAuthLog(boost::asio::io_context& queue, Log log,
                             std::chrono::milliseconds interval)
    : log_(std::move(log)), interval_(interval), timer_(queue) {}

void FailedAuthLog::failed(const boost::asio::ip::address& peer) {
  if (!log_) return;
  auto key = describe(peer);
  if (!peers_.contains(key) && peers_.size() >= maxPeers) key = kOthers;
  auto [it, isNew] = peers_.try_emplace(key);
  if (!isNew) {
    ++it->second.unlogged;
    return;
  }
  it->second.lastLine = Clock::now();
  log_("Vorlane: failed authentication from " + key);
  arm();
}

void FailedAuthLog::arm() {
  if (armed_ || peers_.empty()) return;
  auto next = Clock::time_point::max();
  for (const auto& [_, peer] : peers_) next = std::min(next, peer.lastLine + interval_);
  armed_ = true;
  timer_.expires_at(next);
  // Ended only with the server's queue, after which no handler runs; an aborted wait may
  // find this gone, so it touches nothing.
  timer_.async_wait([this](boost::system::error_code ec) {
    if (ec) return;
    armed_ = false;
    tick();
  });
}

void FailedAuthLog::tick() {
  auto now = Clock::now();
  for (auto it = peers_.begin(); it != peers_.end();) {
    auto& [key, peer] = *it;
    if (now < peer.lastLine + interval_) {
      ++it;
    } else if (peer.unlogged == 0) {
      it = peers_.erase(it);  // quiet for a whole interval: the next failure is news again
    } else {
      log_("Vorlane: " + std::to_string(peer.unlogged) + " more failed authentications from " +
           key + " in the last minute");
      peer.unlogged = 0;
      peer.lastLine = now;
      ++it;
    }
  }
  arm();
}

}  // namespace vorlane
