#include "platform/linux/power/keep_awake_linux.hpp"

#include <map>

#include "platform/linux/power/desktop_idle_inhibitor_linux.hpp"
#include "platform/linux/power/logind_inhibitor_linux.hpp"

namespace vorlane::platform {
namespace {

// The desktop's idle inhibitor and the display system's own lock, whichever of them exist.
class DisplayLocks final : public PowerLock {
 public:
  DisplayLocks(std::unique_ptr<PowerLock> desktop, std::unique_ptr<PowerLock> display)
      : desktop_(std::move(desktop)), display_(std::move(display)) {}

 private:
  std::unique_ptr<PowerLock> desktop_;
  std::unique_ptr<PowerLock> display_;
};

class LinuxPowerAssertions final : public PowerAssertions {
 public:
  explicit LinuxPowerAssertions(std::shared_ptr<DisplaySystem> display)
      : display_(std::move(display)) {}

  std::optional<std::uint32_t> create(PowerAssertionType type, std::string_view reason) override {
    auto lock = type == PowerAssertionType::preventUserIdleSystemSleep ? inhibitIdleSleep(reason)
                                                                       : keepDisplayOn(reason);
    if (!lock) return std::nullopt;
    auto id = nextId_++;
    held_.emplace(id, std::move(lock));
    return id;
  }

  void release(std::uint32_t id) override { held_.erase(id); }

 private:
  // A desktop that blanks on its own idle (GNOME, Plasma) is asked itself; the display system
  // holds what the desktop does not see, such as an X server's own screen saver.
  std::unique_ptr<PowerLock> keepDisplayOn(std::string_view reason) {
    auto desktop = inhibitDesktopIdle(reason);
    auto display = display_->keepDisplayOn();
    if (!desktop && !display) return nullptr;
    return std::make_unique<DisplayLocks>(std::move(desktop), std::move(display));
  }

  std::shared_ptr<DisplaySystem> display_;
  std::uint32_t nextId_ = 1;
  std::map<std::uint32_t, std::unique_ptr<PowerLock>> held_;
};

}  // namespace

std::unique_ptr<PowerAssertions> makePowerAssertions(std::shared_ptr<DisplaySystem> display) {
  return std::make_unique<LinuxPowerAssertions>(std::move(display));
}

}  // namespace vorlane::platform
