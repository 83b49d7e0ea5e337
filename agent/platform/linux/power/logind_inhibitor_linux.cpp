#include "platform/linux/power/logind_inhibitor_linux.hpp"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <string>

namespace vorlane::platform {
namespace {

// sd-bus waits 25 s by default; a missing or wedged logind must not stall the main thread.
constexpr std::uint64_t kBusCallTimeoutUsec = 2'000'000;

class InhibitorLock final : public PowerLock {
 public:
  explicit InhibitorLock(int fd) : fd_(fd) {}
  ~InhibitorLock() override { close(fd_); }

 private:
  int fd_;
};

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

}  // namespace

std::unique_ptr<PowerLock> inhibitIdleSleep(std::string_view reason) {
  int fd = takeSleepInhibitor(reason);
  if (fd < 0) return nullptr;
  return std::make_unique<InhibitorLock>(fd);
}

}  // namespace vorlane::platform
