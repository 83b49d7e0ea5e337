#include "platform/linux/jpeg/jpeg_band_pool.hpp"

#include <pthread.h>

#include <algorithm>

namespace vorlane::platform {

int jpegThreadsFor(unsigned cores) {
  if (cores <= 1) return 1;
  return static_cast<int>(std::min(4u, cores - 1));
}

BandPool::BandPool(int threads) {
  for (int band = 1; band < threads; ++band) {
    workers_.emplace_back([this, band] {
      pthread_setname_np(pthread_self(), "vorlane.jpeg");
      serve(band);
    });
  }
}

BandPool::~BandPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void BandPool::serve(int band) {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    if (band >= bands_) continue;
    const auto* work = work_;
    lock.unlock();
    (*work)(band);
    lock.lock();
    if (--pending_ == 0) finished_.notify_one();
  }
}

void BandPool::run(int bands, const std::function<void(int)>& work) {
  if (bands <= 0) return;
  const int shared = std::min(bands, threads());
  if (shared > 1) {
    {
      std::lock_guard lock(mutex_);
      work_ = &work;
      bands_ = shared;
      pending_ = shared - 1;
      ++generation_;
    }
    started_.notify_all();
  }
  // The other bands read `work` until they are done: wait for them even when band 0 throws.
  struct Join {
    BandPool& pool;
    bool waits;
    ~Join() {
      if (!waits) return;
      std::unique_lock lock(pool.mutex_);
      pool.finished_.wait(lock, [&] { return pool.pending_ == 0; });
    }
  } join{*this, shared > 1};
  work(0);
  for (int band = shared; band < bands; ++band) work(band);
}

}  // namespace vorlane::platform
