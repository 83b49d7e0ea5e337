#include "app/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "temp_dir.hpp"

namespace vorlane {
namespace {

using Answer = SingleInstance::Answer;

TEST(SingleInstanceTest, SecondClaimFindsTheFirstAndItsAnswer) {
  test::TempDir dir;
  auto first = SingleInstance::claim(dir.path());
  ASSERT_TRUE(first.instance);
  EXPECT_FALSE(first.anotherRunning);

  auto second = SingleInstance::claim(dir.path());
  EXPECT_FALSE(second.instance);
  EXPECT_TRUE(second.anotherRunning);

  // Still starting up: the later start gets no answer within its wait and goes; its request
  // is kept and shows the window once the first is ready.
  EXPECT_EQ(SingleInstance::askToShow(dir.path()), Answer::noAnswer);

  std::atomic<int> shows = 0;
  first.instance->serve([&] { ++shows; });
  EXPECT_EQ(SingleInstance::askToShow(dir.path()), Answer::shown);
  EXPECT_EQ(SingleInstance::askToShow(dir.path()), Answer::shown);
  EXPECT_EQ(shows, 3);

  first.instance->serve(nullptr);  // a headless agent, or a window that is gone
  EXPECT_EQ(SingleInstance::askToShow(dir.path()), Answer::noWindow);
  EXPECT_EQ(shows, 3);
}

TEST(SingleInstanceTest, TheLockGoesWithTheFirstAndAStaleSocketIsReplaced) {
  test::TempDir dir;
  {
    auto first = SingleInstance::claim(dir.path());
    ASSERT_TRUE(first.instance);
    first.instance->serve(nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "vorlane-agent.sock"));
  EXPECT_EQ(SingleInstance::askToShow(dir.path()), Answer::noAnswer);

  // What an agent that crashed leaves behind: a socket file nobody answers on.
  std::ofstream(dir.path() / "vorlane-agent.sock") << "stale";
  auto again = SingleInstance::claim(dir.path());
  ASSERT_TRUE(again.instance);
  again.instance->serve(nullptr);
  EXPECT_EQ(SingleInstance::askToShow(dir.path()), Answer::noWindow);
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "vorlane-agent.sock").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0077, 0u) << "the socket is for this user only";
}

TEST(SingleInstanceTest, AFolderThatCannotHoldTheLockChecksNothing) {
  auto claim = SingleInstance::claim("/nonexistent/vorlane-run");
  EXPECT_FALSE(claim.instance);
  EXPECT_FALSE(claim.anotherRunning);
}

}  // namespace
}  // namespace vorlane
