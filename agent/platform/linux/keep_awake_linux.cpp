#include "platform/linux/keep_awake_linux.hpp"

#include <X11/extensions/scrnsaver.h>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <map>
#include <string>
#include <variant>

#include "platform/linux/x11_display.hpp"

namespace vorlane {
namespace platform {
namespace {

// sd-bus waits 25 s by default; a missing or wedged logind must not stall the main thread.
constexpr std::uint64_t kBusCallTimeoutUsec = 2'000'000;

// Returns an owned inhibitor descriptor, or -1.
int takeSleepInhibitor(std::string_view reason) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return -1;
  sd_bus_message* request = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int fd = -1;
  std::string why(reason);
  int r = sd_bus_message_new_method_call(bus, &request, "org.freedesktop.login1",
                                         "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "Inhibit");
  if (r >= 0)
    r = sd_bus_message_append(request, "ssss", "idle:sleep", "Vorlane", why.c_str(), "block");
  if (r >= 0) r = sd_bus_call(bus, request, kBusCallTimeoutUsec, &error, &reply);
  if (r >= 0) {
    int held = -1;
    // The reply owns its descriptor; keep a copy of our own.
    if (sd_bus_message_read(reply, "h", &held) >= 0 && held >= 0)
      fd = fcntl(held, F_DUPFD_CLOEXEC, 3);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(request);
  sd_bus_flush_close_unref(bus);
  return fd;
}

class LinuxPowerAssertions final : public PowerAssertions {
 public:
  std::optional<std::uint32_t> create(PowerAssertionType type, std::string_view reason) override {
    Held held;
    if (type == PowerAssertionType::preventUserIdleSystemSleep) {
      int fd = takeSleepInhibitor(reason);
      if (fd < 0) return std::nullopt;
      held = fd;
    } else {
      auto x = X11Connection::open();
      if (!x) return std::nullopt;
      int event = 0, error = 0;
      if (!XScreenSaverQueryExtension(x->display(), &event, &error)) return std::nullopt;
      // Also holds off DPMS, and the server undoes it if this connection goes away.
      XScreenSaverSuspend(x->display(), True);
      XSync(x->display(), False);
      if (x->lost()) return std::nullopt;
      held = std::move(x);
    }
    auto id = nextId_++;
    held_.emplace(id, std::move(held));
    return id;
  }

  void release(std::uint32_t id) override {
    auto it = held_.find(id);
    if (it == held_.end()) return;
    if (auto* fd = std::get_if<int>(&it->second)) {
      close(*fd);
    } else if (auto* x = std::get_if<std::unique_ptr<X11Connection>>(&it->second)) {
      if (*x && !(*x)->lost()) {
        XScreenSaverSuspend((*x)->display(), False);
        XSync((*x)->display(), False);
      }
    }
    held_.erase(it);
  }

 private:
  using Held = std::variant<int, std::unique_ptr<X11Connection>>;
  std::uint32_t nextId_ = 1;
  std::map<std::uint32_t, Held> held_;
};

}  // namespace

std::unique_ptr<PowerAssertions> makePowerAssertions() {
  return std::make_unique<LinuxPowerAssertions>();
}

}  // namespace platform

KeepAwake& KeepAwake::shared() {
  // Never destroyed: the assertions end with the process, as the locks do.
  static KeepAwake* instance = new KeepAwake(platform::makePowerAssertions());
  return *instance;
}

}  // namespace vorlane
