#pragma once

// A ServerDelegate that records every call, safe to use from the server queue and the test.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/server_delegate.hpp"

namespace vorlane::test {

class FakeDelegate : public ServerDelegate {
 public:
  explicit FakeDelegate(std::string token = "correct-horse-battery") : token_(std::move(token)) {}

  void setToken(std::string token) {
    std::lock_guard g(mutex_);
    token_ = std::move(token);
  }
  void setFlags(bool keepAwake, bool ax, bool sr) {
    std::lock_guard g(mutex_);
    keepAwake_ = keepAwake;
    ax_ = ax;
    sr_ = sr;
  }

  std::string token() const override {
    std::lock_guard g(mutex_);
    return token_;
  }
  bool keepAwake() const override {
    std::lock_guard g(mutex_);
    return keepAwake_;
  }
  bool accessibilityGranted() const override {
    std::lock_guard g(mutex_);
    return ax_;
  }
  bool screenRecordingGranted() const override {
    std::lock_guard g(mutex_);
    return sr_;
  }
  void serverStatusChanged(ServerStatus status) override {
    std::lock_guard g(mutex_);
    statuses_.push_back(std::move(status));
    changed_.notify_all();
  }
  void clientChanged(std::optional<std::string> name, std::string) override {
    std::lock_guard g(mutex_);
    history_.push_back(name ? "client " + *name : "no client");
    clients_.push_back(std::move(name));
    changed_.notify_all();
  }
  void connectionBegan(std::uint64_t id, ConnectionRecord record) override {
    std::lock_guard g(mutex_);
    history_.push_back("began " + std::to_string(id) + " " + record.clientName +
                       (record.encrypted ? " encrypted" : " plain"));
    changed_.notify_all();
  }
  void connectionEnded(std::uint64_t id, std::chrono::system_clock::time_point) override {
    std::lock_guard g(mutex_);
    history_.push_back("ended " + std::to_string(id));
    changed_.notify_all();
  }
  void keepAwakeRequested(bool on) override {
    std::lock_guard g(mutex_);
    keepAwakeRequests_.push_back(on);
    changed_.notify_all();
  }

  std::vector<ServerStatus> statuses() const {
    std::lock_guard g(mutex_);
    return statuses_;
  }
  std::vector<std::optional<std::string>> clients() const {
    std::lock_guard g(mutex_);
    return clients_;
  }
  // The connection history's reports and the client changes, in the order they came.
  std::vector<std::string> history() const {
    std::lock_guard g(mutex_);
    return history_;
  }
  std::vector<bool> keepAwakeRequests() const {
    std::lock_guard g(mutex_);
    return keepAwakeRequests_;
  }

  // Waits until `done` holds for the recorded calls; false on timeout.
  bool waitFor(const std::function<bool(const FakeDelegate&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock g(mutex_);
    return changed_.wait_for(g, timeout, [&] {
      g.unlock();
      bool ok = done(*this);
      g.lock();
      return ok;
    });
  }
  bool waitForStatusCount(std::size_t n,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    return waitFor([n](const FakeDelegate& d) { return d.statuses().size() >= n; }, timeout);
  }
  bool waitForClientCount(std::size_t n,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    return waitFor([n](const FakeDelegate& d) { return d.clients().size() >= n; }, timeout);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string token_;
  bool keepAwake_ = false;
  bool ax_ = false;
  bool sr_ = false;
  std::vector<ServerStatus> statuses_;
  std::vector<std::optional<std::string>> clients_;
  std::vector<bool> keepAwakeRequests_;
  std::vector<std::string> history_;
};

}  // namespace vorlane::test
