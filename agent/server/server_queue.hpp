#pragma once

// The server queue "vorlane.server": one io_context run by one thread of its own.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <thread>

namespace vorlane {

class ServerQueue {
 public:
  // Starts the thread; it runs the context until the queue is ended.
  ServerQueue();
  ServerQueue(const ServerQueue&) = delete;
  ServerQueue& operator=(const ServerQueue&) = delete;

  boost::asio::io_context& context() { return io_; }
  bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Off the queue thread: stops the context and waits for the thread, so that afterwards the
  // caller alone touches what ran on the queue. On the queue thread: does nothing.
  void stopAndJoin();

  // Ends the queue. Off the queue thread this joins and destroys it at once. On the queue thread
  // (the last owner went away inside a handler) the thread cannot join itself: the context is
  // stopped, and the thread destroys the queue itself once the running handler has returned;
  // the process joins that thread when it exits.
  static void end(std::unique_ptr<ServerQueue> queue);

 private:
  ~ServerQueue();
  friend struct std::default_delete<ServerQueue>;
  void run();

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  bool orphaned_ = false;  // set and read on the queue thread only
  std::thread thread_;
};

}  // namespace vorlane
