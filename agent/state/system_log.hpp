#pragma once

#include <string_view>

namespace vorlane {

// One line to the system's log.
class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void write(std::string_view line) = 0;
};

}  // namespace vorlane
