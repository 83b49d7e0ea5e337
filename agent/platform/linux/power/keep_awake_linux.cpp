#include "platform/linux/power/keep_awake_linux.hpp"

#include <map>

#include "platform/linux/power/logind_inhibitor_linux.hpp"

namespace vorlane::platform {
namespace {

class LinuxPowerAssertions final : public PowerAssertions {
 public:
  explicit LinuxPowerAssertions(std::shared_ptr<DisplaySystem> display)
      : display_(std::move(display)) {}

  std::optional<std::uint32_t> create(PowerAssertionType type, std::string_view reason) override {
    auto lock = type == PowerAssertionType::preventUserIdleSystemSleep ? inhibitIdleSleep(reason)
                                                                       : display_->keepDisplayOn();
    if (!lock) return std::nullopt;
    auto id = nextId_++;
    held_.emplace(id, std::move(lock));
    return id;
  }

  void release(std::uint32_t id) override { held_.erase(id); }

 private:
  std::shared_ptr<DisplaySystem> display_;
  std::uint32_t nextId_ = 1;
  std::map<std::uint32_t, std::unique_ptr<PowerLock>> held_;
};

}  // namespace

std::unique_ptr<PowerAssertions> makePowerAssertions(std::shared_ptr<DisplaySystem> display) {
  return std::make_unique<LinuxPowerAssertions>(std::move(display));
}

}  // namespace vorlane::platform
