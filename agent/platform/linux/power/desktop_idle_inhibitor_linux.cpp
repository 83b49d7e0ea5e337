#include "platform/linux/power/desktop_idle_inhibitor_linux.hpp"

#include <systemd/sd-bus.h>

#include <optional>
#include <string>

namespace vorlane::platform {
namespace {

// sd-bus waits 25 s by default; a wedged desktop must not stall the main thread.
constexpr std::uint64_t kCallTimeoutUsec = 2'000'000;

// GNOME's session manager: inhibit flag 8 is "idle", which blanking and locking follow.
constexpr std::uint32_t kInhibitIdle = 8;

struct Service {
  const char* name;
  const char* path;
  const char* interface;
  const char* release;  // the method that takes the cookie back
};

constexpr Service kGnome{"org.gnome.SessionManager", "/org/gnome/SessionManager",
                         "org.gnome.SessionManager", "Uninhibit"};
constexpr Service kScreenSaver{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", "UnInhibit"};

// The cookie lives as long as the connection that asked for it: the lock keeps both.
class DesktopIdleLock final : public PowerLock {
 public:
  DesktopIdleLock(sd_bus* bus, const Service& service, std::uint32_t cookie)
      : bus_(bus), service_(service), cookie_(cookie) {}
  ~DesktopIdleLock() override {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_call_method(bus_, service_.name, service_.path, service_.interface, service_.release,
                       &error, nullptr, "u", cookie_);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus_);
  }

 private:
  sd_bus* bus_;
  Service service_;
  std::uint32_t cookie_;
};

// The cookie, or none where the service is absent or refuses. Never starts a service.
std::optional<std::uint32_t> inhibit(sd_bus* bus, const Service& service,
                                     const std::string& reason) {
  sd_bus_message* request = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(bus, &request, service.name, service.path,
                                         service.interface, "Inhibit");
  if (r >= 0) r = sd_bus_message_set_auto_start(request, 0);
  if (r >= 0) {
    // GNOME: application, toplevel X window (none), reason, flags. Others: application, reason.
    r = &service == &kGnome
            ? sd_bus_message_append(request, "susu", "Vorlane", 0u, reason.c_str(), kInhibitIdle)
            : sd_bus_message_append(request, "ss", "Vorlane", reason.c_str());
  }
  if (r >= 0) r = sd_bus_call(bus, request, kCallTimeoutUsec, &error, &reply);
  std::uint32_t cookie = 0;
  const bool held = r >= 0 && sd_bus_message_read(reply, "u", &cookie) >= 0;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(request);
  if (!held) return std::nullopt;
  return cookie;
}

}  // namespace

std::unique_ptr<PowerLock> inhibitDesktopIdle(std::string_view reason) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
  const std::string why(reason);
  for (const Service* service : {&kGnome, &kScreenSaver}) {
    if (auto cookie = inhibit(bus, *service, why))
      return std::make_unique<DesktopIdleLock>(bus, *service, *cookie);
  }
  sd_bus_flush_close_unref(bus);
  return nullptr;
}

}  // namespace vorlane::platform
