#include "link_watch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlane::cli {
namespace {

using Step = LinkWatch::Step;
using std::chrono::seconds;

// One check a second against a wait of 3 s; each step of a story is (new message?, peer took
// something?) and the step the watch should take then.
struct Moment {
  bool heard;
  bool took;
  Step step;
};

void play(const std::string& story, const std::vector<Moment>& moments) {
  auto start = LinkWatch::Clock::time_point{};
  LinkWatch watch(seconds(3), start);
  std::uint64_t received = 0;
  for (std::size_t i = 0; i < moments.size(); ++i) {
    if (moments[i].heard) ++received;
    auto step = watch.check(start + seconds(i + 1), received, moments[i].took);
    ASSERT_EQ(step, moments[i].step) << story << ", second " << i + 1;
  }
}

constexpr Moment quiet{false, false, Step::wait};

TEST(LinkWatch, PingsASilentLinkAndCallsItLostOnlyWhenNothingSentIsTaken) {
  play("a busy link", {{true, false, Step::wait},
                       {true, false, Step::wait},
                       {true, true, Step::wait},
                       {true, false, Step::wait}});
  play("an agent that answers the ping", {quiet,
                                          quiet,
                                          {false, false, Step::ping},
                                          {true, true, Step::wait},
                                          quiet,
                                          quiet,
                                          {false, false, Step::ping}});
  play("a peer that takes nothing",
       {quiet, quiet, {false, false, Step::ping}, quiet, quiet, {false, false, Step::lost}});
  // The agent reads nothing while its shell reads nothing, yet its computer takes our bytes
  // (or answers window probes): asked again each wait, never lost.
  play("an agent held up by its shell", {quiet,
                                         quiet,
                                         {false, false, Step::ping},
                                         {false, true, Step::wait},
                                         quiet,
                                         {false, false, Step::ping},
                                         quiet,
                                         {false, true, Step::wait},
                                         {false, false, Step::ping},
                                         {false, true, Step::wait},
                                         quiet,
                                         {false, false, Step::ping},
                                         {true, false, Step::wait}});
  play("taken before the ping does not count after it",
       {quiet, quiet, {false, true, Step::ping}, quiet, quiet, {false, false, Step::lost}});
  play("the wait starts again with the last message",
       {quiet, {true, false, Step::wait}, quiet, quiet, {false, false, Step::ping}});
}

}  // namespace
}  // namespace vorlane::cli
