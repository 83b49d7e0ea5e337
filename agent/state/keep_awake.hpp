#pragma once

// Holds the power assertions that keep the computer from sleeping while the user's keep-awake
// setting is on. Main thread only; no lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlane {

enum class PowerAssertionType { preventUserIdleSystemSleep, preventUserIdleDisplaySleep };

// The platform's named power assertions.
class PowerAssertions {
 public:
  virtual ~PowerAssertions() = default;
  // The id of the held assertion, or none when the system refuses it.
  virtual std::optional<std::uint32_t> create(PowerAssertionType type, std::string_view reason) = 0;
  virtual void release(std::uint32_t id) = 0;
};

class KeepAwake {
 public:
  explicit KeepAwake(std::unique_ptr<PowerAssertions> platform);

  // Off releases everything; on takes both assertions unless some are already held. A refused
  // assertion is skipped and not retried until keep-awake is switched off and on again.
  void setEnabled(bool on);

  const std::vector<std::uint32_t>& assertions() const { return assertions_; }

 private:
  std::unique_ptr<PowerAssertions> platform_;
  std::vector<std::uint32_t> assertions_;
};

}  // namespace vorlane
