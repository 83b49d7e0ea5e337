#include "platform/linux/pty/pty_host_linux.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "terminal/terminal_session.hpp"

namespace vorlane::platform {
namespace {

using namespace std::chrono_literals;

std::string home() {
  passwd* entry = getpwuid(getuid());
  if (entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') return entry->pw_dir;
  return getenv("HOME") != nullptr ? getenv("HOME") : "/";
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count - 1;  // the directory stream itself
}

// Children of this process in any state; zombies are those in state Z.
struct Children {
  int alive = 0;
  int zombies = 0;
};
Children children() {
  Children found;
  DIR* dir = opendir("/proc");
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state;
    pid_t parent;
    if (!(rest >> state >> parent) || parent != getpid()) continue;
    if (state == 'Z') {
      ++found.zombies;
    } else {
      ++found.alive;
    }
  }
  closedir(dir);
  return found;
}

class RealShell : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SHELL", "/bin/sh", 1); }

  // A shell still running is hung up as its host goes; running the queue reaps it, so no
  // test leaves children behind for the next one.
  void TearDown() override {
    session.reset();
    EXPECT_TRUE(runUntil([] {
      Children now = children();
      return now.alive == 0 && now.zombies == 0;
    }));
  }

  void makeSession(std::chrono::milliseconds grace = PtyHostLinux::defaultHangupGrace) {
    session = std::make_shared<TerminalSession>(queue, ptyHostLinuxFactory(grace));
    session->onOutput = [this](ByteView bytes) {
      ++outputCalls;
      output.append(asText(bytes));
      lastCall.assign(asText(bytes));
    };
    session->onExit = [this](std::int32_t status) {
      exits.push_back(status);
      outputAtExit = output;
    };
  }

  // Runs the queue on this thread until `done` holds; false after the timeout.
  template <typename Predicate>
  bool runUntil(Predicate done, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      queue.restart();
      if (queue.run_one_for(10ms) == 0) std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  bool outputHas(std::string_view text, std::chrono::milliseconds timeout = 10s) {
    return runUntil([&] { return output.find(text) != std::string::npos; }, timeout);
  }

  void type(std::string_view text) { session->write(asBytes(text)); }

  // Types a command that prints `marker` when done; the command line itself never contains
  // it, since the shell computes it.
  void runCommand(const std::string& command) {
    ++commands;
    type(command + "; echo @@$((" + std::to_string(commands) + "+1000))@@\n");
    ASSERT_TRUE(outputHas("@@" + std::to_string(commands + 1000) + "@@")) << output;
  }

  boost::asio::io_context queue;
  std::shared_ptr<TerminalSession> session;
  std::string output;
  std::string lastCall;
  std::string outputAtExit;
  int outputCalls = 0;
  int commands = 0;
  std::vector<std::int32_t> exits;
};

// What one command prints, between two distinct markers.
#define EXPECT_PRINTS(command, expected)                         \
  do {                                                           \
    output.clear();                                              \
    type(std::string("echo \"<<$((1+1))\"; ") + command + "\n"); \
    type("echo \">>$((2+2))\"\n");                               \
    ASSERT_TRUE(outputHas(">>4")) << output;                     \
    std::size_t from = output.find("<<2") + 3;                   \
    std::size_t to = output.find(">>4");                         \
    std::string printed = output.substr(from, to - from);        \
    EXPECT_NE(printed.find(expected), std::string::npos)         \
        << "`" << command << "` printed: " << printed;           \
  } while (0)

TEST_F(RealShell, StartsWithTheAttachSizeAndFollowsResizes) {
  makeSession();
  session->attach(120, 40);
  EXPECT_PRINTS("stty size", "\r\n40 120\r\n");
  session->resize(0, 0);
  EXPECT_PRINTS("stty size", "\r\n4 10\r\n");
  session->attach(90, 33);
  EXPECT_PRINTS("stty size", "\r\n33 90\r\n");
}

TEST_F(RealShell, GivesTheShellItsEnvironmentAndHome) {
  struct Case {
    const char* inheritedLang;  // null: unset
    const char* lang;
  };
  for (Case c : {Case{nullptr, "en_US.UTF-8"}, Case{"de_DE.UTF-8", "de_DE.UTF-8"}}) {
    if (c.inheritedLang) {
      setenv("LANG", c.inheritedLang, 1);
    } else {
      unsetenv("LANG");
    }
    setenv("TERM", "dumb", 1);
    setenv("HOME", "/inherited/home", 1);
    setenv("VORLANE_TEST_PASSED_ON", "kept", 1);
    makeSession();
    session->attach(80, 24);
    EXPECT_PRINTS("echo \"[$VORLANE|$TERM|$COLORTERM|$LANG|$VORLANE_TEST_PASSED_ON]\"",
                  std::string("[1|xterm-256color|truecolor|") + c.lang + "|kept]");
    EXPECT_PRINTS("echo \"[$HOME]\"", "[" + home() + "]");
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(home().c_str(), resolved), nullptr);
    EXPECT_PRINTS("pwd -P", std::string("\r\n") + resolved + "\r\n");
    session.reset();
  }
}

TEST_F(RealShell, RunsTheShellUnderItsLoginName) {
  for (const char* shell : {"/bin/sh", "/bin/bash"}) {
    setenv("SHELL", shell, 1);
    makeSession();
    session->attach(80, 24);
    std::string name = std::string("-") + (std::strrchr(shell, '/') + 1);
    EXPECT_PRINTS("echo \"[$0]\"", "[" + name + "]");
    auto* host = dynamic_cast<PtyHostLinux*>(session->process());
    ASSERT_NE(host, nullptr);
    std::ifstream cmdline("/proc/" + std::to_string(host->pid()) + "/cmdline");
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    EXPECT_EQ(argv0, name);
    session.reset();
  }
}

TEST_F(RealShell, HandsTheShellOnlyThePty) {
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);  // without close-on-exec, as careless code elsewhere might open it
  makeSession();
  session->attach(80, 24);
  for (int fd : leaky) {
    std::string n = std::to_string(fd);
    EXPECT_PRINTS("[ -e /proc/$$/fd/" + n + " ] && echo open-" + n + " || echo closed-" + n,
                  "closed-" + n);
  }
  EXPECT_PRINTS("readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | sort -u | wc -l",
                "\r\n1\r\n");
  EXPECT_PRINTS("readlink /proc/$$/fd/0", "/dev/pts/");
  ::close(leaky[0]);
  ::close(leaky[1]);
}

TEST_F(RealShell, ReplaysOutputMadeWhileDetachedInOneCall) {
  makeSession();
  session->attach(80, 24);
  runCommand("echo before");
  session->detach();
  int callsBefore = outputCalls;
  type("echo \"while $((6*7)) detached\"; echo @@$((1+2))@@\n");
  // Output arrives in the buffer only.
  ASSERT_TRUE(runUntil(
      [&] { return asText(session->buffer().storage).find("@@3@@") != std::string_view::npos; }));
  EXPECT_EQ(outputCalls, callsBefore);
  session->attach(80, 24);
  EXPECT_EQ(outputCalls, callsBefore + 1);
  EXPECT_EQ(lastCall, asText(session->buffer().storage));
  EXPECT_NE(lastCall.find("before"), std::string::npos);
  EXPECT_NE(lastCall.find("while 42 detached"), std::string::npos);
}

TEST_F(RealShell, KeepsTheNewestOutputOfALongRun) {
  makeSession();
  session->attach(80, 24);
  // Roughly 480,000 bytes of numbered lines, seen whole through onOutput while attached.
  runCommand("seq 1 70000");
  const Bytes& kept = session->buffer().storage;
  EXPECT_GE(kept.size(), 262144u);
  EXPECT_LE(kept.size(), 393216u);
  ASSERT_GE(output.size(), kept.size());
  EXPECT_EQ(asText(kept), std::string_view(output).substr(output.size() - kept.size()));
  EXPECT_NE(asText(kept).find("\r\n70000\r\n"), std::string_view::npos);
  EXPECT_EQ(asText(kept).find("\r\n1\r\n"), std::string_view::npos);
}

TEST_F(RealShell, ReportsTheExitStatusOnceAndStartsAfreshAfterwards) {
  makeSession();
  session->attach(80, 24);
  runCommand("echo old-shell-$((3*3))");
  type("exec sh -c 'seq 1 20000; exit 3'\n");
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<std::int32_t>{3});
  EXPECT_NE(outputAtExit.find("\r\n20000\r\n"), std::string::npos)
      << "all output comes before the exit";
  EXPECT_EQ(session->process(), nullptr);
  type("echo dropped-$((5*5))\n");

  outputCalls = 0;
  session->attach(80, 24);
  EXPECT_EQ(outputCalls, 0) << "the old shell's output is not replayed";
  runCommand("echo new-shell");
  EXPECT_EQ(asText(session->buffer().storage).find("old-shell-9"), std::string_view::npos);
  EXPECT_EQ(output.find("dropped-25"), std::string::npos);
  runUntil([] { return false; }, 100ms);
  EXPECT_EQ(exits.size(), 1u);
}

TEST_F(RealShell, AShellThatCannotBeRunEndsWithStatus127) {
  setenv("SHELL", "/nonexistent/shell", 1);
  makeSession();
  session->attach(80, 24);
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<std::int32_t>{127});
  setenv("SHELL", "/bin/sh", 1);
  session->attach(80, 24);
  EXPECT_PRINTS("echo \"[$0]\"", "[-sh]");
}

TEST_F(RealShell, ABackgroundJobHoldingThePtyDoesNotHoldBackTheExit) {
  makeSession();
  session->attach(80, 24);
  output.clear();
  type("sleep 30 & echo \"pid$((0))=$!.\"\n");
  ASSERT_TRUE(runUntil([&] {
    std::size_t at = output.find("pid0=");
    return at != std::string::npos && output.find('.', at) != std::string::npos;
  }));
  pid_t job = std::stoi(output.substr(output.find("pid0=") + 5));
  type("exit 3\n");
  bool reported = runUntil([&] { return !exits.empty(); });
  kill(job, SIGKILL);
  ASSERT_TRUE(reported) << "the exit waited for the background job";
  EXPECT_EQ(exits, std::vector<std::int32_t>{3});
}

TEST_F(RealShell, OutputHeldWhenTheShellEndsIsKeptUntilItIsReadAgain) {
  // Output left in the pty by a shell that ended while its reader was behind is still read
  // once the hold goes: released by the client, or by the client leaving.
  for (bool byDetach : {false, true}) {
    SCOPED_TRACE(byDetach ? "detach" : "release");
    exits.clear();
    makeSession();
    session->attach(80, 24);
    runCommand("true");
    session->holdOutput();
    type("printf 'last-%s\\n' words; exit 7\n");
    // Well past the drain grace the exit still waits for the held output.
    EXPECT_FALSE(runUntil([&] { return !exits.empty(); }, 1500ms));
    if (byDetach) {
      session->detach();
    } else {
      session->releaseOutput();
    }
    ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
    EXPECT_EQ(exits, std::vector<std::int32_t>{7});
    const Bytes& kept = session->buffer().storage;
    EXPECT_NE(std::string(kept.begin(), kept.end()).find("last-words"), std::string::npos);
  }
}

TEST_F(RealShell, CloseHangsUpAnInteractiveShell) {
  struct Case {
    const char* shell;
    const char* setup;
    std::int32_t status;
  };
  // An interactive shell ignores SIGTERM; the hang-up ends it, and one that ignores even
  // that is killed after the grace.
  for (Case c : {Case{"/bin/sh", "trap '' TERM", 128 + SIGHUP},
                 Case{"/bin/bash", "trap '' TERM", 128 + SIGHUP},
                 Case{"/bin/bash", "trap '' HUP TERM", 128 + SIGKILL}}) {
    setenv("SHELL", c.shell, 1);
    exits.clear();
    // A short grace only where the hang-up is meant to fail, so a slow machine cannot turn
    // a hang-up into a kill.
    makeSession(c.status == 128 + SIGKILL ? 200ms : PtyHostLinux::defaultHangupGrace);
    session->attach(80, 24);
    runCommand(c.setup);
    session->close();
    ASSERT_TRUE(runUntil([&] { return !exits.empty(); })) << c.shell;
    EXPECT_EQ(exits, std::vector<std::int32_t>{c.status}) << c.shell << " " << c.setup;
    EXPECT_TRUE(session->attached());
    session.reset();
  }
}

TEST_F(RealShell, LargeInputDoesNotBlockTheQueue) {
  makeSession();
  session->attach(80, 24);
  // Far more than the pty takes at once; the shell reads it only after `sleep`.
  runCommand("stty raw -echo");
  type("echo @@$((3+4))@@; sleep 0.3; head -c 300000 | wc -c; echo @@$((7+7))@@\n");
  // Once the shell sleeps, what follows its command line is left for head.
  ASSERT_TRUE(outputHas("@@7@@")) << output;
  std::string input(300000, 'x');
  session->write(asBytes(input));
  // What the pty did not take waits, and writers are told to hold back until it has drained.
  EXPECT_TRUE(session->inputBacklogged());
  bool drained = false;
  session->whenInputDrained([&] { drained = true; });
  EXPECT_FALSE(drained);
  ASSERT_TRUE(runUntil([&] { return drained; })) << output;
  EXPECT_EQ(session->process()->queuedInput(), 0u);
  EXPECT_FALSE(session->inputBacklogged());
  ASSERT_TRUE(outputHas("@@14@@")) << output;
  EXPECT_NE(output.find("300000"), std::string::npos) << output;
}

TEST_F(RealShell, InputWaitersAreReleasedWhenTheShellEnds) {
  makeSession();
  session->attach(80, 24);
  runCommand("stty raw -echo");
  type("echo @@$((3+4))@@; sleep 30\n");
  ASSERT_TRUE(outputHas("@@7@@")) << output;
  session->write(asBytes(std::string(300000, 'x')));
  ASSERT_TRUE(session->inputBacklogged());
  bool released = false;
  session->whenInputDrained([&] { released = true; });
  session->close();
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); })) << output;
  EXPECT_TRUE(released);
}

TEST_F(RealShell, ReplacedOrDestroyedHostsLeaveNoZombie) {
  makeSession();
  session->attach(80, 24);
  runCommand("echo running");
  ASSERT_EQ(children().alive, 1);
  session.reset();  // the host goes with a shell still running
  EXPECT_TRUE(runUntil([] {
    Children now = children();
    return now.alive == 0 && now.zombies == 0;
  }));
}

TEST_F(RealShell, WorksFromItsOwnServerThread) {
  // As in the agent: one thread runs the queue; everything else only posts to it.
  auto guard = boost::asio::make_work_guard(queue);
  std::thread server([&] { queue.run(); });
  std::promise<std::pair<std::int32_t, std::string>> ended;
  boost::asio::post(queue, [&] {
    makeSession();
    session->onExit = [&](std::int32_t status) { ended.set_value({status, output}); };
    session->attach(80, 24);
    session->write(asBytes("echo from-$((6*7)); exit 5\n"));
  });
  auto result = ended.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  auto [status, seen] = result.get();
  EXPECT_EQ(status, 5);
  EXPECT_NE(seen.find("from-42"), std::string::npos);
  boost::asio::post(queue, [&] { session.reset(); });
  guard.reset();
  server.join();
}

TEST_F(RealShell, AThousandStartsAndClosesLeakNothing) {
  makeSession();
  // The first start loads what the session keeps for good.
  session->attach(80, 24);
  session->close();
  ASSERT_TRUE(runUntil([&] { return exits.size() == 1; }));
  std::size_t descriptors = openDescriptors();

  for (int cycle = 0; cycle < 1000; ++cycle) {
    session->attach(80, 24);
    session->close();
    ASSERT_TRUE(runUntil([&] { return exits.size() == 2u + cycle; })) << cycle;
  }
  EXPECT_EQ(openDescriptors(), descriptors);
  Children left = children();
  EXPECT_EQ(left.alive, 0);
  EXPECT_EQ(left.zombies, 0);
}

}  // namespace
}  // namespace vorlane::platform
