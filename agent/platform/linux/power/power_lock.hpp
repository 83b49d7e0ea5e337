#pragma once

#include <memory>

namespace vorlane::platform {

// A held lock behind a keep-awake assertion; destroying it lets the lock go.
class PowerLock {
 public:
  virtual ~PowerLock() = default;
};

}  // namespace vorlane::platform
