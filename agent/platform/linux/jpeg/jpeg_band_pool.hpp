#pragma once

// A few threads that each encode one band of a frame's MCU rows, the calling thread among them,
// so that a large frame takes a fraction of one thread's time from capture to JPEG.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlane::platform {

// The threads a frame is encoded on with `cores` processors: one core is left to the capture
// and the server, and more than four bands gain little on the sizes a stream uses.
int jpegThreadsFor(unsigned cores);

class BandPool {
 public:
  // `threads` counts the calling thread; `threads - 1` are started and kept until destruction.
  explicit BandPool(int threads);
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls `work(band)` for every band below `bands` and returns when all have returned: band 0
  // on the calling thread, the next ones each on a thread of the pool, and any beyond the
  // pool's threads on the caller after band 0. One caller at a time.
  void run(int bands, const std::function<void(int band)>& work);

 private:
  void serve(int band);

  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  const std::function<void(int)>* work_ = nullptr;
  int bands_ = 0;
  int pending_ = 0;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vorlane::platform
