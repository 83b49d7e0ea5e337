#pragma once

// The main thread as a queue: where AgentState lives. The headless agent runs it as an asio
// io_context; a UI toolkit can supply its own event loop behind the same seam.

#include <chrono>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace vorlane {

class MainQueue {
 public:
  virtual ~MainQueue() = default;
  // Any thread. Tasks posted from one thread run in the order they were posted.
  virtual void post(std::function<void()> task) = 0;
  // Main thread. Calls `tick` on the main thread every `interval` until the handle is dropped.
  virtual std::shared_ptr<void> every(std::chrono::milliseconds interval,
                                      std::function<void()> tick) = 0;
};

std::shared_ptr<MainQueue> makeAsioMainQueue(boost::asio::io_context& context);

}  // namespace vorlane
