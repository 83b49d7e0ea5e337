#include "state/keep_awake.hpp"

#include "state/local_texts.hpp"

namespace vorlane {

KeepAwake::KeepAwake(std::unique_ptr<PowerAssertions> platform) : platform_(std::move(platform)) {}

void KeepAwake::setEnabled(bool on) {
  if (!on) {
    for (auto id : assertions_) platform_->release(id);
    assertions_.clear();
    return;
  }
  if (!assertions_.empty()) return;
  for (auto type : {PowerAssertionType::preventUserIdleSystemSleep,
                    PowerAssertionType::preventUserIdleDisplaySleep}) {
    if (auto id = platform_->create(type, texts::keepAwakeReason)) assertions_.push_back(*id);
  }
}

}  // namespace vorlane
