#pragma once

// Doubles at AgentState's seams.

#include <boost/asio/io_context.hpp>
#include <map>
#include <string>
#include <vector>

#include "state/agent_state.hpp"

namespace vorlane::test {

// The main queue as a list the test drains by hand.
class ManualQueue final : public MainQueue {
 public:
  void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  std::shared_ptr<void> every(std::chrono::milliseconds interval,
                              std::function<void()> tick) override {
    this->interval = interval;
    this->tick = std::move(tick);
    return std::make_shared<int>(0);
  }
  void drain() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.erase(tasks.begin());
      task();
    }
  }
  std::vector<std::function<void()>> tasks;
  std::chrono::milliseconds interval{0};
  std::function<void()> tick;
};

class MemorySettings final : public SettingsStore {
 public:
  std::optional<std::string> string(std::string_view key) const override {
    auto it = strings.find(std::string(key));
    return it == strings.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<bool> boolean(std::string_view key) const override {
    auto it = booleans.find(std::string(key));
    return it == booleans.end() ? std::nullopt : std::optional(it->second);
  }
  void setString(std::string_view key, std::string_view value) override {
    strings[std::string(key)] = value;
  }
  void setBoolean(std::string_view key, bool value) override { booleans[std::string(key)] = value; }
  void remove(std::string_view key) override {
    strings.erase(std::string(key));
    booleans.erase(std::string(key));
  }
  std::map<std::string, std::string> strings;
  std::map<std::string, bool> booleans;
};

class MemoryCredentials final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view key) override {
    auto it = values.find(std::string(key));
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  StoreResult write(std::string_view key, std::string_view value) override {
    ++writes;
    if (failWrites) return StoreResult::failed("/memory/token: No space left on device");
    values[std::string(key)] = value;
    return StoreResult::stored();
  }
  void remove(std::string_view key) override { values.erase(std::string(key)); }
  std::map<std::string, std::string> values;
  int writes = 0;
  bool failWrites = false;
};

class FakePermissions final : public PermissionService {
 public:
  bool accessibilityTrusted() override { return ax; }
  bool screenCaptureAllowed() override { return sr; }
  bool requestAccessibility() override {
    ++axRequests;
    return ax;
  }
  bool requestScreenRecording() override {
    ++srRequests;
    return sr;
  }
  void openUrl(std::string_view url) override { opened.emplace_back(url); }
  bool ax = false, sr = false;
  int axRequests = 0, srRequests = 0;
  std::vector<std::string> opened;
};

class FakePowerAssertions final : public PowerAssertions {
 public:
  std::optional<std::uint32_t> create(PowerAssertionType type, std::string_view reason) override {
    created.push_back(type);
    reasons.emplace_back(reason);
    if (type == PowerAssertionType::preventUserIdleSystemSleep && refuseSystem) return {};
    if (type == PowerAssertionType::preventUserIdleDisplaySleep && refuseDisplay) return {};
    auto id = next++;
    held.push_back(id);
    return id;
  }
  void release(std::uint32_t id) override {
    released.push_back(id);
    std::erase(held, id);
  }
  bool refuseSystem = false, refuseDisplay = false;
  std::uint32_t next = 100;
  std::vector<PowerAssertionType> created;
  std::vector<std::string> reasons;
  std::vector<std::uint32_t> held, released;
};

class FakeLoginItem final : public LoginItem {
 public:
  bool enabled() override { return on; }
  std::optional<std::string> setEnabled(bool wanted) override {
    if (error) return error;
    on = wanted;
    return std::nullopt;
  }
  bool on = false;
  std::optional<std::string> error;
};

class RecordingLog final : public SystemLog {
 public:
  void write(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Records what the state asks of its server, and the token each sync saw.
class FakeServer final : public AgentServer {
 public:
  explicit FakeServer(std::uint16_t port, std::weak_ptr<ServerDelegate> delegate,
                      std::vector<std::string>* log)
      : port_(port), delegate_(std::move(delegate)), log_(log) {}
  void start() override { log_->push_back("start"); }
  void syncFromState() override {
    if (auto d = delegate_.lock()) syncedToken = d->token();
    log_->push_back("sync");
  }
  void broadcastStatus() override {
    syncFromState();
    log_->push_back("broadcast");
  }
  void disconnectAll() override {
    syncFromState();
    log_->push_back("disconnectAll");
  }
  std::uint16_t port() const override { return port_; }
  std::uint16_t boundPort() const { return port_; }
  boost::asio::io_context& queue() override { return io_; }

  std::string syncedToken;

 private:
  std::uint16_t port_;
  std::weak_ptr<ServerDelegate> delegate_;
  std::vector<std::string>* log_;
  boost::asio::io_context io_;
};

}  // namespace vorlane::test
