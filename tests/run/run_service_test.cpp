// The run service between a connection and its processes: what a run starts with, the flow
// control of both directions, the ends it reports and the limits it keeps.

#include "run/run_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "memory_server.hpp"
#include "vorlane/features.hpp"
#include "vorlane/run_protocol.hpp"

namespace vorlane::test {
namespace {

class FakeProcess final : public RunProcess {
 public:
  void write(ByteView bytes) override { input.insert(input.end(), bytes.begin(), bytes.end()); }
  std::size_t queuedInput() const override { return queued; }
  void closeInput() override { inputClosed = true; }
  void holdOutput(bool held) override { holds.push_back(held); }
  void resize(std::uint16_t cols, std::uint16_t rows) override { sizes.emplace_back(cols, rows); }
  void signal(int number) override { signals.push_back(number); }
  void hangUp() override { hungUp = true; }

  RunCommand command;
  std::weak_ptr<RunProcessDelegate> delegate;
  Bytes input;
  std::size_t queued = 0;
  bool inputClosed = false;
  bool hungUp = false;
  std::vector<bool> holds;
  std::vector<std::pair<int, int>> sizes;
  std::vector<int> signals;
};

RunServiceOptions smallBounds() {
  RunServiceOptions options;
  options.outputHighWater = 1000;
  options.outputLowWater = 500;
  options.inputBacklog = 100;
  return options;
}

struct Runs {
  Runs() {
    RunService::Host host;
    host.makeProcess = [this](const RunCommand& command, std::weak_ptr<RunProcessDelegate> delegate,
                              boost::asio::io_context&,
                              std::string& error) -> std::shared_ptr<RunProcess> {
      if (command.argv.front() == "missing") {
        error = "missing: command not found";
        return nullptr;
      }
      auto process = std::make_shared<FakeProcess>();
      process->command = command;
      process->delegate = std::move(delegate);
      processes.push_back(process);
      return process;
    };
    host.environment = [] {
      return std::vector<std::string>{"PATH=/bin", "A=old", "TERM=dumb", "HOME=/elsewhere"};
    };
    host.home = "/home/u";
    ServerFeatures features;
    features.services = {RunService::factory(host, smallBounds())};
    memory.emplace(std::move(features));
    memory->deliver(client::Auth{
        MemoryServer::token, "script",
        std::vector<std::string>{std::string(companionFeature), std::string(run::feature)}});
  }
  ~Runs() {
    memory->onQueue([&] { processes.clear(); });
  }

  void send(const run::ClientMessage& message) { memory->deliverText(run::encode(message)); }
  void start(std::uint32_t id, std::vector<std::string> argv = {"cat"}) {
    run::Start start;
    start.id = id;
    start.argv = std::move(argv);
    send(start);
  }
  // What the server sent after "auth_ok" and "status".
  std::vector<MemoryTransport::Sent> sent() {
    auto all = memory->sent();
    return {all.begin() + 2, all.end()};
  }
  std::vector<run::ServerMessage> runMessages() {
    std::vector<run::ServerMessage> out;
    for (const auto& s : sent())
      if (s.kind == MessageKind::text)
        if (auto m = run::decodeServer(s.data)) out.push_back(*m);
    return out;
  }
  std::shared_ptr<RunProcessDelegate> delegateOf(std::size_t index) {
    return processes.at(index)->delegate.lock();
  }

  std::vector<std::shared_ptr<FakeProcess>> processes;
  std::optional<MemoryServer> memory;
};

bool has(const std::vector<std::string>& list, const std::string& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

TEST(RunService, StartsInTheFolderAndEnvironmentAsked) {
  Runs r;
  run::Start piped;
  piped.id = 1;
  piped.argv = {"env"};
  piped.env = {"A=new", "EXTRA=x=y"};
  r.send(piped);
  run::Start inWork = piped;
  inWork.id = 2;
  inWork.cwd = "work";
  inWork.pty = true;
  inWork.cols = 5;  // below the terminal's limits
  inWork.rows = 100;
  r.send(inWork);
  run::Start absolute = piped;
  absolute.id = 3;
  absolute.cwd = "/tmp";
  r.send(absolute);
  ASSERT_EQ(r.processes.size(), 3u);

  const RunCommand& pipes = r.processes[0]->command;
  EXPECT_EQ(pipes.workingDirectory, "/home/u");
  EXPECT_FALSE(pipes.terminal);
  EXPECT_EQ(std::count_if(pipes.environment.begin(), pipes.environment.end(),
                          [](const std::string& e) { return e.starts_with("A="); }),
            1);
  EXPECT_TRUE(has(pipes.environment, "A=new"));
  EXPECT_TRUE(has(pipes.environment, "EXTRA=x=y"));
  EXPECT_TRUE(has(pipes.environment, "HOME=/home/u"));
  EXPECT_TRUE(has(pipes.environment, "PATH=/bin"));
  // Pipes are no terminal, so no TERM says they are.
  EXPECT_FALSE(std::any_of(pipes.environment.begin(), pipes.environment.end(),
                           [](const std::string& e) { return e.starts_with("TERM="); }));

  const RunCommand& terminal = r.processes[1]->command;
  EXPECT_EQ(terminal.workingDirectory, "/home/u/work");
  ASSERT_TRUE(terminal.terminal);
  EXPECT_EQ(*terminal.terminal, (std::pair<std::uint16_t, std::uint16_t>{10, 100}));
  EXPECT_TRUE(has(terminal.environment, "TERM=xterm-256color"));
  EXPECT_EQ(r.processes[2]->command.workingDirectory, "/tmp");
}

TEST(RunService, OutputPastTheBoundHoldsTheRunsUntilTheClientTakesIt) {
  Runs r;
  r.start(1);
  const Bytes chunk(600, 'x');
  r.memory->onQueue([&] {
    auto delegate = r.delegateOf(0);
    delegate->runOutput(RunStream::out, chunk);
    EXPECT_TRUE(r.processes[0]->holds.empty());
    delegate->runOutput(RunStream::err, chunk);  // 1,210 bytes unsent
  });
  EXPECT_EQ(r.processes[0]->holds, std::vector<bool>{true});
  // A run started meanwhile starts held too.
  r.start(2);
  EXPECT_EQ(r.processes[1]->holds, std::vector<bool>{true});

  auto frames = r.sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(run::decodeFrame(frames[0].data)->channel, run::stdoutChannel);
  EXPECT_EQ(run::decodeFrame(frames[1].data)->channel, run::stderrChannel);
  EXPECT_EQ(run::decodeFrame(frames[1].data)->id, 1u);
  EXPECT_EQ(run::decodeFrame(frames[1].data)->data.size(), chunk.size());
  r.memory->onQueue([&] { r.memory->transport->complete(2); });
  EXPECT_EQ(r.processes[0]->holds, std::vector<bool>{true});  // 605 still above 500
  r.memory->onQueue([&] { r.memory->transport->complete(3); });
  EXPECT_EQ(r.processes[0]->holds, (std::vector<bool>{true, false}));
  EXPECT_EQ(r.processes[1]->holds, (std::vector<bool>{true, false}));
}

TEST(RunService, InputTheProcessDoesNotTakeHoldsTheConnectionBack) {
  Runs r;
  r.start(1);
  r.processes[0]->queued = 150;  // above the backlog once this input lands
  r.memory->deliverBinary(run::encodeFrame(run::stdinChannel, 1, asBytes("abc")));
  EXPECT_EQ(asText(r.processes[0]->input), "abc");
  bool delivered = true;
  r.memory->onQueue([&] {
    delivered = r.memory->transport->deliver(MessageKind::text, run::encode(run::StdinClose{1}));
  });
  EXPECT_FALSE(delivered) << "the connection still reads";
  r.memory->onQueue([&] {
    r.processes[0]->queued = 0;
    r.delegateOf(0)->runInputDrained();
  });
  r.send(run::StdinClose{1});
  EXPECT_TRUE(r.processes[0]->inputClosed);
}

TEST(RunService, EndsRefusalsAndLimits) {
  Runs r;
  r.start(1);
  r.start(1);  // its id is taken
  r.start(2, {"missing"});
  const std::string_view noId = R"({"type":"run_start","argv":["ls"]})";
  r.memory->deliverText(Bytes(noId.begin(), noId.end()));
  r.memory->onQueue([&] { r.delegateOf(0)->runEnded({3, {}}); });
  r.start(1);  // free again
  r.memory->onQueue([&] { r.delegateOf(1)->runEnded({{}, 9}); });
  auto messages = r.runMessages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(std::get<run::Error>(messages[0]).id, 1u);
  EXPECT_EQ(std::get<run::Error>(messages[1]), (run::Error{2, "missing: command not found"}));
  EXPECT_EQ(std::get<run::Exit>(messages[2]), (run::Exit{1, 3, {}}));
  EXPECT_EQ(std::get<run::Exit>(messages[3]), (run::Exit{1, {}, 9}));
  // A message without an id cannot be a run's: the connection's own error answers it.
  const std::string_view expected =
      R"x({"message":"Bad message: missingField(\"id\")","type":"error"})x";
  auto sent = r.sent();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const MemoryTransport::Sent& m) {
    return asText(m.data) == expected;
  }));

  for (std::uint32_t id = 10; id < 10 + run::maxPerConnection; ++id) r.start(id);
  r.start(99);
  auto refused = std::get<run::Error>(r.runMessages().back());
  EXPECT_EQ(refused.id, 99u);
  EXPECT_NE(refused.message.find("too many"), std::string::npos);
  EXPECT_EQ(r.processes.size(), 2 + run::maxPerConnection);
}

TEST(RunService, SignalsResizesAndTheConnectionsEnd) {
  Runs r;
  r.start(1);
  r.start(2);
  r.send(run::Signal{1, 2});
  r.send(run::Signal{1, 10});  // not one of the shared numbers: skipped
  r.send(run::Resize{1, 120, 2});
  EXPECT_EQ(r.processes[0]->signals, std::vector<int>{2});
  EXPECT_EQ(r.processes[0]->sizes, (std::vector<std::pair<int, int>>{{120, 4}}));
  const auto before = r.sent().size();
  r.memory->onQueue([&] { r.memory->connection->close(); });
  EXPECT_TRUE(r.processes[0]->hungUp);
  EXPECT_TRUE(r.processes[1]->hungUp);
  // The runs are gone with the client: a process that ends now reports to nobody.
  EXPECT_EQ(r.delegateOf(0), nullptr);
  EXPECT_EQ(r.sent().size(), before);
}

}  // namespace
}  // namespace vorlane::test
