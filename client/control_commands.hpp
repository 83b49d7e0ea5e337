#pragma once

// The one-shot commands: status, awake, type, key and screenshot. Each returns the exit status
// or throws ClientError.

#include <cstdint>
#include <optional>
#include <string>

#include "log.hpp"
#include "target.hpp"
#include "vorlane/messages.hpp"

namespace vorlane::cli {

int runStatus(const Endpoint& endpoint, const Log& log);
int runAwake(const Endpoint& endpoint, bool on, const Log& log);
// A "text" or "key"/"char_key" message, acknowledged once the agent has handled it.
int runInput(const Endpoint& endpoint, const ClientMessage& message, const Log& log);

struct ScreenshotRequest {
  std::string file;  // "-" for stdout
  std::int64_t maxWidth = 1280;
  double quality = 0.8;
  std::optional<std::int64_t> display;  // the main display when absent
};
int runScreenshot(const Endpoint& endpoint, const ScreenshotRequest& request, const Log& log);

}  // namespace vorlane::cli
