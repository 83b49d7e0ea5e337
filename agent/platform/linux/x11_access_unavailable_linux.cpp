// A build without X11: nothing to drive and nothing to capture.
#include "platform/linux/x11_access_linux.hpp"

namespace vorlane::platform {

bool xtestPresent() {
  return false;
}

bool rootWindowReadable() {
  return false;
}

std::function<bool()> inputConnectionWorks() {
  return [] { return false; };
}

}  // namespace vorlane::platform
