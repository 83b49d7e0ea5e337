#pragma once

// A serial queue: one io_context run by one named thread of its own. The server queue
// "vorlane.server" and the capture queue "vorlane.capture" are both one of these.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <thread>

namespace vorlane {

class SerialQueue {
 public:
  // Starts the thread, named `name` (Linux keeps 15 characters of it); it runs the context
  // until the queue is stopped.
  explicit SerialQueue(const std::string& name);
  // Stops and joins; must not run on the queue's own thread (see end()).
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  boost::asio::io_context& context() { return io_; }
  bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Off the queue thread: lets the running handler finish, stops the context and waits for the
  // thread, so that afterwards the caller alone touches what ran on the queue. Handlers not yet
  // run stay queued (they are destroyed with the queue). On the queue thread: does nothing.
  // Idempotent.
  void stopAndJoin();

  // Ends a queue whose last owner may be running on it. Off the queue thread this joins and
  // destroys it at once. On the queue thread (the last owner went away inside a handler) the
  // thread cannot join itself: the context is stopped, and the thread destroys the queue itself
  // once the running handler has returned; the process joins that thread when it exits.
  static void end(std::unique_ptr<SerialQueue> queue);

 private:
  void run(const std::string& name);

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  bool orphaned_ = false;  // set and read on the queue thread only
  std::thread thread_;
};

}  // namespace vorlane
