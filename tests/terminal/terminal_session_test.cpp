#include "terminal/terminal_session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include "terminal/login_shell.hpp"

namespace vorlane {
namespace {

// A host that records what the session asks of it; the test plays the child's part.
class FakePtyHost : public PtyHost {
 public:
  FakePtyHost(std::weak_ptr<PtyHostDelegate> delegate, bool startSucceeds, int fd)
      : delegate(std::move(delegate)), startSucceeds(startSucceeds), master(fd) {}

  void start(const std::string& executable, const std::vector<std::string>& args,
             const std::vector<std::string>& environment, const std::string& processName,
             const std::string& workingDirectory) override {
    ++starts;
    this->executable = executable;
    this->args = args;
    this->environment = environment;
    this->processName = processName;
    this->workingDirectory = workingDirectory;
    if (auto session = delegate.lock()) sizeAtStart = session->ptyHostWindowSize(*this);
    isRunning = startSucceeds;
  }
  bool running() const override { return isRunning; }
  int fd() const override { return master; }
  void write(ByteView bytes) override { written.insert(written.end(), bytes.begin(), bytes.end()); }
  void terminate() override { ++terminations; }

  void output(std::string_view text) { delegate.lock()->ptyHostReceived(*this, asBytes(text)); }
  void end(std::optional<std::int32_t> status) {
    isRunning = false;
    delegate.lock()->ptyHostEnded(*this, status);
  }

  std::weak_ptr<PtyHostDelegate> delegate;
  bool startSucceeds;
  int master;
  bool isRunning = false;
  int starts = 0;
  int terminations = 0;
  std::string executable, processName, workingDirectory;
  std::vector<std::string> args, environment;
  winsize sizeAtStart{};
  Bytes written;
};

class TerminalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SHELL", "/bin/sh", 1);
    session = std::make_shared<TerminalSession>(
        queue, [this](std::weak_ptr<PtyHostDelegate> delegate, boost::asio::io_context&) {
          auto host = std::make_shared<FakePtyHost>(delegate, startSucceeds, hostFd);
          hosts.push_back(host);
          return host;
        });
    session->onOutput = [this](ByteView bytes) { outputs.emplace_back(asText(bytes)); };
    session->onExit = [this](std::int32_t status) { exits.push_back(status); };
  }

  FakePtyHost& host() { return *hosts.back(); }

  boost::asio::io_context queue;
  std::shared_ptr<TerminalSession> session;
  std::vector<std::shared_ptr<FakePtyHost>> hosts;
  bool startSucceeds = true;
  int hostFd = -1;
  std::vector<std::string> outputs;
  std::vector<std::int32_t> exits;
};

TEST_F(TerminalSessionTest, LimitsTheWindowSize) {
  struct Case {
    std::int64_t cols, rows;
    std::uint16_t wantCols, wantRows;
  };
  for (Case c : {Case{0, 0, 10, 4}, Case{70000, 70000, 65535, 65535}, Case{-5, 3, 10, 4},
                 Case{10, 4, 10, 4}, Case{120, 40, 120, 40}, Case{65535, 65535, 65535, 65535}}) {
    session->resize(c.cols, c.rows);
    EXPECT_EQ(session->size().ws_col, c.wantCols) << c.cols;
    EXPECT_EQ(session->size().ws_row, c.wantRows) << c.rows;
    session->attach(c.cols, c.rows);
    EXPECT_EQ(session->size().ws_col, c.wantCols) << c.cols;
    EXPECT_EQ(session->size().ws_row, c.wantRows) << c.rows;
    EXPECT_EQ(session->size().ws_xpixel, 0);
    EXPECT_EQ(session->size().ws_ypixel, 0);
  }
  EXPECT_EQ(hosts.size(), 1u) << "a running shell is reused";
}

TEST_F(TerminalSessionTest, FirstAttachStartsALoginShellWithTheAttachSizeAndReplaysNothing) {
  EXPECT_EQ(session->size().ws_row, 24);
  EXPECT_EQ(session->size().ws_col, 80);
  session->attach(120, 40);
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(host().executable, "/bin/sh");
  EXPECT_EQ(host().processName, "-sh");
  EXPECT_TRUE(host().args.empty());
  EXPECT_EQ(host().workingDirectory, homeDirectory());
  EXPECT_EQ(host().sizeAtStart.ws_col, 120);
  EXPECT_EQ(host().sizeAtStart.ws_row, 40);
  EXPECT_NE(std::find(host().environment.begin(), host().environment.end(), "VORLANE=1"),
            host().environment.end());
  EXPECT_TRUE(outputs.empty());
  EXPECT_TRUE(session->attached());
}

TEST_F(TerminalSessionTest, OutputWhileDetachedIsReplayedWithEarlierOutputInOneCall) {
  session->attach(80, 24);
  host().output("one ");
  EXPECT_EQ(outputs, std::vector<std::string>{"one "});
  session->detach();
  host().output("two ");
  host().output("three");
  EXPECT_EQ(outputs.size(), 1u) << "nothing is forwarded while detached";
  session->attach(80, 24);
  EXPECT_EQ(outputs, (std::vector<std::string>{"one ", "one two three"}));
  // A second attach while attached replays again.
  session->attach(80, 24);
  EXPECT_EQ(outputs.back(), "one two three");
  EXPECT_EQ(hosts.size(), 1u);
}

// A program's questions reach the terminal attached when it asks, never a later one.
TEST_F(TerminalSessionTest, TheReplayLeavesOutTerminalQueriesThatLiveOutputCarries) {
  session->attach(80, 24);
  host().output("vim\x1b[>c\x1b]11;?\x07\x1b[?1049h");
  EXPECT_EQ(outputs.back(), "vim\x1b[>c\x1b]11;?\x07\x1b[?1049h");
  session->detach();
  host().output("\x1b[6n~");
  session->attach(80, 24);
  EXPECT_EQ(outputs.back(), "vim\x1b[?1049h~");
}

TEST_F(TerminalSessionTest, AttachAndResizeApplyTheSizeToARunningShellsPty) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  hostFd = master;
  session->attach(80, 24);
  session->attach(100, 30);
  winsize applied{};
  ASSERT_EQ(ioctl(master, TIOCGWINSZ, &applied), 0);
  EXPECT_EQ(applied.ws_col, 100);
  EXPECT_EQ(applied.ws_row, 30);
  session->resize(0, 70000);
  ASSERT_EQ(ioctl(master, TIOCGWINSZ, &applied), 0);
  EXPECT_EQ(applied.ws_col, 10);
  EXPECT_EQ(applied.ws_row, 65535);

  // Without a running shell only the stored size changes.
  host().end(0);
  session->resize(50, 20);
  ASSERT_EQ(ioctl(master, TIOCGWINSZ, &applied), 0);
  EXPECT_EQ(applied.ws_col, 10);
  EXPECT_EQ(session->size().ws_col, 50);
  ::close(master);
}

TEST_F(TerminalSessionTest, InputReachesOnlyARunningShell) {
  session->write(asBytes("lost"));
  EXPECT_TRUE(hosts.empty());
  session->attach(80, 24);
  session->write(asBytes("ls\n"));
  EXPECT_EQ(asText(host().written), "ls\n");
  host().end(0);
  session->write(asBytes("also lost"));
  EXPECT_EQ(asText(hosts[0]->written), "ls\n");
}

TEST_F(TerminalSessionTest, ShellEndReportsItsStatusAndTheNextAttachStartsAfresh) {
  session->attach(80, 24);
  host().output("old output");
  host().end(3);
  EXPECT_EQ(exits, std::vector<std::int32_t>{3});
  EXPECT_EQ(session->process(), nullptr);
  EXPECT_TRUE(session->attached()) << "the end of the shell does not detach";
  EXPECT_EQ(asText(session->buffer().storage), "old output") << "kept until the next start";

  outputs.clear();
  session->attach(80, 24);
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_TRUE(outputs.empty()) << "old output is never replayed";
  EXPECT_TRUE(session->buffer().storage.empty());
  host().end(std::nullopt);
  EXPECT_EQ(exits, (std::vector<std::int32_t>{3, -1}));
}

TEST_F(TerminalSessionTest, CloseAsksTheHostAndChangesNothingElse) {
  session->close();  // no host: nothing to do
  session->attach(80, 24);
  session->close();
  EXPECT_EQ(host().terminations, 1);
  EXPECT_TRUE(session->attached());
  EXPECT_NE(session->process(), nullptr);
  EXPECT_TRUE(exits.empty());
}

TEST_F(TerminalSessionTest, AStaleHostsReportChangesNothing) {
  session->attach(80, 24);
  FakePtyHost& first = host();
  first.isRunning = false;  // its child died, the report not yet delivered
  session->attach(80, 24);
  ASSERT_EQ(hosts.size(), 2u);
  FakePtyHost& second = host();
  first.end(9);
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(session->process(), &second);
  session->write(asBytes("x"));
  EXPECT_EQ(asText(second.written), "x");
}

TEST_F(TerminalSessionTest, AFailedStartIsRetriedWithANewHostAtTheNextAttach) {
  startSucceeds = false;
  session->attach(80, 24);
  session->write(asBytes("dropped"));
  EXPECT_TRUE(hosts[0]->written.empty());
  startSucceeds = true;
  session->attach(80, 24);
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_TRUE(host().isRunning);
}

TEST(TerminalSessionWithoutHosts, DropsEverything) {
  boost::asio::io_context queue;
  auto session = std::make_shared<TerminalSession>(queue);
  int outputs = 0;
  session->onOutput = [&](ByteView) { ++outputs; };
  session->attach(80, 24);
  session->write(asBytes("x"));
  session->close();
  EXPECT_EQ(session->process(), nullptr);
  EXPECT_EQ(outputs, 0);
}

}  // namespace
}  // namespace vorlane
