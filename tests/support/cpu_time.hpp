#pragma once

// CPU time for benchmarks: of a process (or its children) and of the calling thread, in seconds.

#include <sys/resource.h>
#include <time.h>

namespace vorlane::test {

// `who` is RUSAGE_SELF or RUSAGE_CHILDREN.
inline double cpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace vorlane::test
