#include "app/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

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

TEST(SingleInstanceTest, ALaterPairGetsTheRunningAgentsLinkAndProcess) {
  test::TempDir dir;
  EXPECT_FALSE(SingleInstance::askForLink(dir.path())) << "no agent runs";

  auto first = SingleInstance::claim(dir.path());
  ASSERT_TRUE(first.instance);
  LinkBoard links;
  first.instance->serve(nullptr, links);

  // Still starting: the process answers, with no link yet.
  auto starting = SingleInstance::askForLink(dir.path());
  ASSERT_TRUE(starting);
  EXPECT_EQ(starting->pid, ::getpid());
  EXPECT_FALSE(starting->link);

  // A stored token may hold any byte, the field separators included.
  const AgentLink kept{7979, "odd token,with:1:separators\n", std::nullopt, std::string(64, 'f')};
  const AgentLink inMemory{7878, "Kp3mZ8rT2wXy9aBcDeFgHjKmNpQrStUv",
                           "/home/a/.config/vorlane: Permission denied", ""};
  for (const auto& link : {kept, inMemory}) {
    links.publish(link);
    auto running = SingleInstance::askForLink(dir.path());
    ASSERT_TRUE(running);
    EXPECT_EQ(running->pid, ::getpid());
    EXPECT_EQ(running->link, link);
  }
  // A show request still gets its own answer on the same socket.
  EXPECT_EQ(SingleInstance::askToShow(dir.path()), Answer::noWindow);
}

TEST(SingleInstanceTest, ALaterPairCanHaveTheRunningAgentMakeANewCertificate) {
  test::TempDir dir;
  auto first = SingleInstance::claim(dir.path());
  ASSERT_TRUE(first.instance);
  LinkBoard links;
  first.instance->serve(nullptr, links);
  const AgentLink before{7878, "Kp3mZ8rT2wXy9aBcDeFgHjKmNpQrStUv", std::nullopt,
                         std::string(64, 'a')};
  links.publish(before);
  // An agent that cannot make one: no link, rather than the old one passed off as new.
  auto refused = SingleInstance::askForLink(dir.path(), true);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->link);

  // The agent's own thread makes it and publishes the link, as the main queue would.
  std::thread agentThread;
  links.onRenewCertificate([&] {
    agentThread = std::thread([&] {
      AgentLink renewed = before;
      renewed.fingerprint = std::string(64, 'b');
      links.publish(renewed);
    });
  });
  auto running = SingleInstance::askForLink(dir.path(), true);
  agentThread.join();
  ASSERT_TRUE(running && running->link);
  EXPECT_EQ(running->link->fingerprint, std::string(64, 'b'));
  EXPECT_EQ(running->link->token, before.token);
}

TEST(SingleInstanceTest, AFolderOthersCouldWriteToIsNotTrusted) {
  for (mode_t mode : {0777, 0770, 01777}) {
    SCOPED_TRACE(mode);
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
    // What another user could do there: hold the lock, so that no agent of ours would start.
    int held = ::open((dir.path() / "vorlane-agent.lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    auto claim = SingleInstance::claim(dir.path());
    EXPECT_FALSE(claim.instance);
    EXPECT_FALSE(claim.anotherRunning);
    EXPECT_NE(claim.skipped.find("writable by others"), std::string::npos) << claim.skipped;
    EXPECT_FALSE(SingleInstance::askForLink(dir.path()));
    ::close(held);
  }
}

TEST(SingleInstanceTest, ALockThatIsALinkIsNotFollowed) {
  test::TempDir dir;
  test::TempDir elsewhere;
  const auto target = elsewhere.path() / "someone-elses.lock";
  std::filesystem::create_symlink(target, dir.path() / "vorlane-agent.lock");

  auto claim = SingleInstance::claim(dir.path());
  EXPECT_FALSE(claim.instance);
  EXPECT_FALSE(claim.anotherRunning);
  EXPECT_NE(claim.skipped.find("vorlane-agent.lock"), std::string::npos) << claim.skipped;
  EXPECT_FALSE(std::filesystem::exists(target)) << "the link was followed";
}

TEST(SingleInstanceTest, AFolderThatCannotHoldTheLockChecksNothing) {
  auto claim = SingleInstance::claim("/nonexistent/vorlane-run");
  EXPECT_FALSE(claim.instance);
  EXPECT_FALSE(claim.anotherRunning);
}

}  // namespace
}  // namespace vorlane
