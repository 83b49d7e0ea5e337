#include "platform/linux/notify/freedesktop_notifier_linux.hpp"

#include <systemd/sd-bus.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "notify/notice_texts.hpp"

namespace vorlane::platform {
namespace {

// sd-bus waits 25 s by default; a wedged service must not hold the agent's exit that long.
constexpr std::uint64_t kCallTimeoutUsec = 2'000'000;
constexpr std::string_view kUnavailable = "desktop notifications unavailable: ";

class FreedesktopNotifier final : public DesktopNotifier {
 public:
  explicit FreedesktopNotifier(std::function<void(std::string_view)> log)
      : log_(std::move(log)), worker_([this] { run(); }) {}

  ~FreedesktopNotifier() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
    if (bus_) sd_bus_flush_close_unref(bus_);
  }

  void notify(std::string summary, std::string body) override {
    {
      std::lock_guard lock(mutex_);
      pending_.emplace_back(std::move(summary), std::move(body));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      // Notices still waiting at exit are of no use to anyone.
      if (stopping_) return;
      auto [summary, body] = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      send(summary, body);
      lock.lock();
    }
  }

  // The worker's own: the bus is never touched by another thread.
  void send(const std::string& summary, const std::string& body) {
    if (!bus_) {
      // No session at all (a server reached over ssh): nothing to tell, nobody to tell it.
      if (sd_bus_open_user(&bus_) < 0) {
        bus_ = nullptr;
        return;
      }
    }
    sd_bus_message* request = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const std::string app(texts::noticeApp);
    int r = sd_bus_message_new_method_call(bus_, &request, "org.freedesktop.Notifications",
                                           "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", "Notify");
    // app name, replaces id, icon, summary, body, actions, hints, expiry (the server's own).
    if (r >= 0)
      r = sd_bus_message_append(request, "susssasa{sv}i", app.c_str(), 0u, "vorlane-agent",
                                summary.c_str(), body.c_str(), 0, 1, "desktop-entry", "s",
                                "vorlane-agent", -1);
    if (r >= 0) r = sd_bus_call(bus_, request, kCallTimeoutUsec, &error, &reply);
    if (r >= 0) {
      reported_ = false;
    } else {
      failed(sd_bus_error_is_set(&error) ? std::string(error.message ? error.message : error.name)
                                         : std::string(std::strerror(-r)));
      // A bus that went away is opened again for the next notice.
      if (!sd_bus_is_open(bus_)) {
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
      }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(request);
  }

  void failed(const std::string& why) {
    if (reported_ || !log_) return;
    reported_ = true;
    log_(std::string(kUnavailable) + why);
  }

  std::function<void(std::string_view)> log_;
  sd_bus* bus_ = nullptr;
  bool reported_ = false;  // the current trouble is in the log already
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::string, std::string>> pending_;
  bool stopping_ = false;
  std::thread worker_;  // last: starts once the rest exists
};

}  // namespace

std::unique_ptr<DesktopNotifier> makeFreedesktopNotifier(
    std::function<void(std::string_view)> log) {
  return std::make_unique<FreedesktopNotifier>(std::move(log));
}

}  // namespace vorlane::platform
