#pragma once

// Runs out of file descriptors on purpose, so the system refuses new sockets, then gives them back.

#include <sys/resource.h>
#include <unistd.h>

namespace vorlane::test {

class FdExhaustion {
 public:
  // From here on, no new descriptor can be opened by this process.
  FdExhaustion() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int lowestFree = dup(0);
    close(lowestFree);
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &tight);
  }
  ~FdExhaustion() { release(); }
  void release() {
    if (released_) return;
    released_ = true;
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  FdExhaustion(const FdExhaustion&) = delete;
  FdExhaustion& operator=(const FdExhaustion&) = delete;

 private:
  rlimit saved_{};
  bool released_ = false;
};

}  // namespace vorlane::test
