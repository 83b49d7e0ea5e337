#include "platform/linux/keep_awake_linux.hpp"

#include <map>

#include "platform/linux/display_backend_linux.hpp"
#include "platform/linux/power_locks_linux.hpp"

namespace vorlane {
namespace platform {
namespace {

// wlroots compositors honour idle inhibitors only for visible surfaces, and the agent has none:
// there the display assertion is refused rather than held on an XWayland that blanks nothing.
std::unique_ptr<PowerLock> keepDisplayOn() {
  if (displayBackend().backend == DisplayBackend::wayland) return nullptr;
  return suspendScreenSaver();
}

class LinuxPowerAssertions final : public PowerAssertions {
 public:
  std::optional<std::uint32_t> create(PowerAssertionType type, std::string_view reason) override {
    auto lock = type == PowerAssertionType::preventUserIdleSystemSleep ? inhibitIdleSleep(reason)
                                                                       : keepDisplayOn();
    if (!lock) return std::nullopt;
    auto id = nextId_++;
    held_.emplace(id, std::move(lock));
    return id;
  }

  void release(std::uint32_t id) override { held_.erase(id); }

 private:
  std::uint32_t nextId_ = 1;
  std::map<std::uint32_t, std::unique_ptr<PowerLock>> held_;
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
