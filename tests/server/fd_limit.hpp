#pragma once

// Runs out of file descriptors on purpose, so the system refuses new sockets, then gives them back.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace vorlane::test {

class FdExhaustion {
 public:
  // From here on, no new descriptor can be opened by this process.
  FdExhaustion() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int lowestFree = fcntl(0, F_DUPFD, 0);
    close(lowestFree);
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
    setrlimit(RLIMIT_NOFILE, &tight);
    // Take every slot still free below the limit, including any another thread freed meanwhile.
    for (int fd; (fd = fcntl(0, F_DUPFD, 0)) >= 0;) held_.push_back(fd);
  }
  ~FdExhaustion() { release(); }
  void release() {
    if (released_) return;
    released_ = true;
    for (int fd : held_) close(fd);
    held_.clear();
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  FdExhaustion(const FdExhaustion&) = delete;
  FdExhaustion& operator=(const FdExhaustion&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> held_;
  bool released_ = false;
};

}  // namespace vorlane::test
