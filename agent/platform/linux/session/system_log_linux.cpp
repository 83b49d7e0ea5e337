#include "platform/linux/session/system_log_linux.hpp"

#include <syslog.h>

#include <string>

namespace vorlane::platform {
namespace {

class Syslog final : public SystemLog {
 public:
  void write(std::string_view line) override {
    std::string text(line);
    syslog(LOG_USER | LOG_WARNING, "%s", text.c_str());
  }
};

}  // namespace

std::shared_ptr<SystemLog> makeSystemLog() {
  return std::make_shared<Syslog>();
}

}  // namespace vorlane::platform
