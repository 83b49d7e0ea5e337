// Runs as Linux processes: pipes kept apart, ends told as status or signal, starts that fail
// with the system's reason, held output left in the pipe, end of input, and a hang-up that a
// process group cannot ignore.

#include "platform/linux/run/run_process_linux.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <string>

namespace vorlane::platform {
namespace {

using namespace std::chrono_literals;

struct Recorder final : RunProcessDelegate {
  void runOutput(RunStream stream, ByteView bytes) override {
    (stream == RunStream::out ? out : err).append(asText(bytes));
  }
  void runEnded(RunEnd e) override { end = e; }
  std::string out, err;
  std::optional<RunEnd> end;
};

struct Started {
  boost::asio::io_context io;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<RunProcess> process;
  std::string error;

  explicit Started(std::vector<std::string> argv, bool terminal = false, std::string folder = "/",
                   std::chrono::milliseconds grace = runHangupGrace) {
    RunCommand command{std::move(argv), {"PATH=/usr/bin:/bin"}, std::move(folder), std::nullopt};
    if (terminal) command.terminal.emplace(80, 24);
    process = runProcessLinuxFactory(grace)(command, recorder, io, error);
  }
  // Runs the queue until `done` or the time is up.
  template <typename Done>
  bool runUntil(Done done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) io.run_one_for(50ms);
    return done();
  }
  bool ended() {
    return runUntil([&] { return recorder->end.has_value(); });
  }
};

TEST(RunProcessLinux, PipesKeepTheStreamsApartAndTheEndSaysStatusOrSignal) {
  struct Case {
    const char* script;
    std::string out, err;
    std::optional<int> status, signal;
  };
  const Case cases[] = {
      {"echo o; echo e >&2; exit 4", "o\n", "e\n", 4, std::nullopt},
      {"echo before; kill -KILL $$", "before\n", "", std::nullopt, SIGKILL},
  };
  for (const auto& c : cases) {
    Started run({"sh", "-c", c.script});
    ASSERT_TRUE(run.process) << run.error;
    ASSERT_TRUE(run.ended()) << c.script;
    EXPECT_EQ(run.recorder->out, c.out);
    EXPECT_EQ(run.recorder->err, c.err);
    EXPECT_EQ(run.recorder->end->status, c.status) << c.script;
    EXPECT_EQ(run.recorder->end->signal, c.signal) << c.script;
  }
}

TEST(RunProcessLinux, AStartThatFailsSaysWhy) {
  struct Case {
    std::vector<std::string> argv;
    std::string folder;
    std::string error;
  };
  const Case cases[] = {
      {{"vorlane-no-such-program"}, "/", "vorlane-no-such-program: command not found"},
      {{"true"},
       "/vorlane-no-such-folder",
       "cannot enter /vorlane-no-such-folder: No such file or directory"},
      {{"/dev/null"}, "/", "cannot run /dev/null: Permission denied"},
  };
  for (const auto& c : cases) {
    Started run(c.argv, false, c.folder);
    EXPECT_FALSE(run.process);
    EXPECT_EQ(run.error, c.error);
  }
}

TEST(RunProcessLinux, HeldOutputStaysInThePipeUntilReleased) {
  constexpr std::size_t total = 4 << 20;
  Started run({"head", "-c", std::to_string(total), "/dev/zero"});
  ASSERT_TRUE(run.process) << run.error;
  run.process->holdOutput(true);
  // Far more than the pipe holds: the writer blocks and never ends while held.
  run.runUntil([] { return false; }, 500ms);
  EXPECT_FALSE(run.recorder->end);
  EXPECT_LT(run.recorder->out.size(), std::size_t{1} << 20);
  run.process->holdOutput(false);
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(run.recorder->out.size(), total);
  EXPECT_EQ(run.recorder->end->status, 0);
}

TEST(RunProcessLinux, EndOfInputReachesAReaderOnPipesAndOnATerminal) {
  for (bool terminal : {false, true}) {
    Started run({"cat"}, terminal);
    ASSERT_TRUE(run.process) << run.error;
    run.process->write(asBytes("hello\n"));
    run.process->closeInput();
    ASSERT_TRUE(run.ended()) << (terminal ? "terminal" : "pipes");
    EXPECT_NE(run.recorder->out.find("hello"), std::string::npos);
    EXPECT_EQ(run.recorder->end->status, 0);
  }
}

TEST(RunProcessLinux, AHangUpIgnoredIsFollowedByAKill) {
  Started run({"sh", "-c", "trap '' HUP; echo ready; sleep 30"}, false, "/", 200ms);
  ASSERT_TRUE(run.process) << run.error;
  ASSERT_TRUE(run.runUntil([&] { return run.recorder->out == "ready\n"; }));
  run.process->hangUp();
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(run.recorder->end->signal, SIGKILL);
}

}  // namespace
}  // namespace vorlane::platform
