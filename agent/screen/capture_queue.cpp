#include "screen/capture_queue.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace vorlane {

CaptureQueue::CaptureQueue(const std::string& threadName)
    : work_(boost::asio::make_work_guard(context_)) {
  thread_ = std::thread([this, threadName] {
    // Linux keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
    context_.run();
  });
}

CaptureQueue::~CaptureQueue() {
  shutdown();
}

void CaptureQueue::shutdown() {
  if (!thread_.joinable()) return;
  if (runningInThisThread()) {
    // Joining itself would never return; the owner broke the rule that it is released elsewhere.
    std::fputs("vorlane: capture queue shut down from its own thread\n", stderr);
    std::abort();
  }
  work_.reset();
  context_.stop();
  thread_.join();
}

}  // namespace vorlane
