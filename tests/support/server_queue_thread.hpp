#pragma once

// A stand-in for the server queue: one io_context run by a thread of the test. Objects that
// live on the queue are only touched through `call`, which runs work there and waits for it.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <thread>

namespace vorlane::test {

class ServerQueueThread {
 public:
  ServerQueueThread() : thread_([this] { context.run(); }) {}
  ~ServerQueueThread() {
    work_.reset();
    context.stop();
    thread_.join();
  }
  ServerQueueThread(const ServerQueueThread&) = delete;
  ServerQueueThread& operator=(const ServerQueueThread&) = delete;

  template <typename Work>
  auto call(Work work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    boost::asio::post(context, [&task] { task(); });
    return result.get();
  }

  boost::asio::io_context context;

 private:
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ =
      boost::asio::make_work_guard(context);
  std::thread thread_;
};

}  // namespace vorlane::test
