#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <string>
#include <thread>

namespace vorlane {

// A serial queue of its own: one io_context run by one named thread until `shutdown()`.
class CaptureQueue {
 public:
  explicit CaptureQueue(const std::string& threadName);
  // Shuts down; must not run on the queue's own thread.
  ~CaptureQueue();

  CaptureQueue(const CaptureQueue&) = delete;
  CaptureQueue& operator=(const CaptureQueue&) = delete;

  boost::asio::io_context& context() { return context_; }
  // Lets the running handler finish, then stops the thread and waits for it. Handlers not yet
  // run stay queued (they are destroyed with the queue). Idempotent.
  void shutdown();
  bool runningInThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  boost::asio::io_context context_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace vorlane
