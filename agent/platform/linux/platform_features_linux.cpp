#include "platform/linux/platform_features_linux.hpp"

#include <unistd.h>

#include <climits>
#include <string>

#include "platform/linux/input_linux.hpp"
#include "platform/linux/screen_linux.hpp"
#include "platform/linux/terminal_linux.hpp"

namespace vorlane::platform {
namespace {

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

ServerFeatures makeServerFeatures(std::shared_ptr<Permissions> permissions) {
  ServerFeatures features;
  features.makeTerminal = [](boost::asio::io_context& queue) { return makeTerminalSession(queue); };
  features.makeInput = [] { return makeInputInjector(); };
  features.makeStreamer = [](boost::asio::io_context& queue) { return makeScreenStreamer(queue); };
  features.screenCaptureAllowed = [permissions] { return permissions->screenCaptureAllowed(); };
  features.computerName = hostName;
  return features;
}

}  // namespace vorlane::platform
