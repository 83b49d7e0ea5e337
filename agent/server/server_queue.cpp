#include "server/server_queue.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>

namespace vorlane {

ServerQueue::ServerQueue() : work_(io_.get_executor()), thread_([this] { run(); }) {}

ServerQueue::~ServerQueue() {
  stopAndJoin();
}

void ServerQueue::run() {
  pthread_setname_np(pthread_self(), "vorlane.server");
  // A throwing handler must not end the thread that every connection depends on.
  for (;;) {
    try {
      io_.run();
      break;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vorlane.server: %s\n", e.what());
    }
  }
  if (orphaned_) delete this;
}

void ServerQueue::stopAndJoin() {
  if (isCurrentThread() || !thread_.joinable()) return;
  work_.reset();
  io_.stop();
  thread_.join();
}

void ServerQueue::end(std::unique_ptr<ServerQueue> queue) {
  if (!queue) return;
  if (!queue->isCurrentThread()) return;  // the unique_ptr joins and destroys it
  ServerQueue* q = queue.release();
  q->orphaned_ = true;
  q->work_.reset();
  q->io_.stop();
  q->thread_.detach();
}

}  // namespace vorlane
