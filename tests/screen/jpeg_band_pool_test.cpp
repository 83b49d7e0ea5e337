#include "platform/linux/jpeg/jpeg_band_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace vorlane::platform {
namespace {

TEST(BandPool, ThreadsLeaveOneCoreAndStopAtFour) {
  struct Case {
    unsigned cores;
    int threads;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{5, 4}, Case{64, 4}}) {
    EXPECT_EQ(jpegThreadsFor(c.cores), c.threads) << c.cores << " cores";
  }
}

// Every band runs once per call and the call returns only when all are done; as many bands as
// threads run each on a thread of its own, the first on the caller's, and the rest on the
// caller too. Over many calls of every size, with a pool of one thread among them.
TEST(BandPool, RunsEveryBandOnceAndWaitsForAll) {
  for (const int threads : {1, 4}) {
    BandPool pool(threads);
    ASSERT_EQ(pool.threads(), threads);
    for (int call = 0; call < 200; ++call) {
      const int bands = call % 7;
      std::vector<std::atomic<int>> runs(7);
      std::vector<std::thread::id> ids(7);
      pool.run(bands, [&](int band) {
        ids[static_cast<std::size_t>(band)] = std::this_thread::get_id();
        if (band % 2 == 1) std::this_thread::yield();
        runs[static_cast<std::size_t>(band)].fetch_add(1);
      });
      std::set<std::thread::id> distinct;
      for (int band = 0; band < 7; ++band) {
        const auto i = static_cast<std::size_t>(band);
        ASSERT_EQ(runs[i].load(), band < bands ? 1 : 0) << bands << " bands";
        if (band >= bands) continue;
        if (band < threads) distinct.insert(ids[i]);
        if (band == 0 || band >= threads) {
          EXPECT_EQ(ids[i], std::this_thread::get_id());
        }
      }
      EXPECT_EQ(static_cast<int>(distinct.size()), std::min(bands, threads));
    }
  }
}

}  // namespace
}  // namespace vorlane::platform
