#include "queue/serial_queue.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

namespace vorlane {
namespace {

// Threads of queues that ended on their own thread. They finish by themselves; joining them
// when the process exits (the handler is registered after the statics they use were made, so
// it runs before those are destroyed) keeps that exit orderly. The list itself is never
// destroyed, so a thread may still hand itself in while the process exits.
std::mutex& orphansLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<std::thread>& orphans() {
  static auto* threads = new std::vector<std::thread>;
  return *threads;
}

void joinOrphans() {
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(orphansLock());
    threads.swap(orphans());
  }
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
}

void adoptOrphan(std::thread thread) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(joinOrphans); });
  std::lock_guard guard(orphansLock());
  orphans().push_back(std::move(thread));
}

}  // namespace

SerialQueue::SerialQueue(const std::string& name)
    : work_(io_.get_executor()), thread_([this, name] { run(name); }) {}

SerialQueue::~SerialQueue() {
  if (thread_.joinable() && isCurrentThread()) {
    // Joining itself would never return; the owner broke the rule that it is released elsewhere.
    std::fputs("vorlane: a serial queue was destroyed on its own thread\n", stderr);
    std::abort();
  }
  stopAndJoin();
}

void SerialQueue::run(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  // A throwing handler must not end the thread that everything on the queue depends on.
  for (;;) {
    try {
      io_.run();
      break;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
    }
  }
  if (orphaned_) delete this;
}

void SerialQueue::stopAndJoin() {
  if (!thread_.joinable() || isCurrentThread()) return;
  work_.reset();
  io_.stop();
  thread_.join();
}

void SerialQueue::end(std::unique_ptr<SerialQueue> queue) {
  if (!queue) return;
  if (!queue->isCurrentThread()) return;  // the unique_ptr joins and destroys it
  SerialQueue* q = queue.release();
  q->orphaned_ = true;
  q->work_.reset();
  q->io_.stop();
  adoptOrphan(std::move(q->thread_));
}

}  // namespace vorlane
