// Connect-to-"auth_ok" latency over 1,000 sequential connections to a real server.

#include <cstdio>

#include "auth_client.hpp"
#include "bench_server.hpp"

int main() {
  using namespace vorlane::bench;
  raiseFileLimit();
  ChildServer server;
  boost::asio::io_context io;
  std::vector<double> ms;
  int failures = 0;
  for (int i = 0; i < 1000; ++i) {
    double t = timeAuthentication(io, server.port(), kToken);
    if (t < 0)
      ++failures;
    else
      ms.push_back(t);
  }
  std::printf("connect to auth_ok over %zu connections: p50 %.3f ms, p99 %.3f ms, max %.3f ms",
              ms.size(), percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0));
  std::printf(" (%d failed)\n", failures);
  std::printf("server peak resident memory: %ld kB\n", server.memoryKb("VmHWM"));
  return failures == 0 ? 0 : 1;
}
