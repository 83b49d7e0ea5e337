// Terminal bytes between a real shell and a real WebSocket client: input the shell is not
// reading is held back in the socket, and bursts of output arrive unchanged in few frames.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/linux/pty/pty_host_linux.hpp"
#include "server/agent_server_impl.hpp"
#include "server/client_connection.hpp"
#include "server/websocket_transport.hpp"
#include "server_fixture.hpp"
#include "temp_dir.hpp"
#include "vorlane/binary_frame.hpp"
#include "ws_test_client.hpp"

namespace vorlane::test {
namespace {

using Clock = std::chrono::steady_clock;

// Counts the shell's output reads on their way from the real pty host to the session.
class CountingDelegate final : public PtyHostDelegate {
 public:
  CountingDelegate(std::weak_ptr<PtyHostDelegate> session, std::shared_ptr<std::size_t> reads)
      : session_(std::move(session)), reads_(std::move(reads)) {}
  void ptyHostReceived(PtyHost& host, ByteView bytes) override {
    ++*reads_;
    if (auto s = session_.lock()) s->ptyHostReceived(host, bytes);
  }
  void ptyHostEnded(PtyHost& host, std::optional<std::int32_t> status) override {
    if (auto s = session_.lock()) s->ptyHostEnded(host, status);
  }
  winsize ptyHostWindowSize(PtyHost& host) override {
    auto s = session_.lock();
    return s ? s->ptyHostWindowSize(host) : winsize{24, 80, 0, 0};
  }
  void ptyHostInputDrained(PtyHost& host) override {
    if (auto s = session_.lock()) s->ptyHostInputDrained(host);
  }

 private:
  std::weak_ptr<PtyHostDelegate> session_;
  std::shared_ptr<std::size_t> reads_;
};

class TerminalFlow : public ::testing::Test {
 protected:
  // The real session and pty host, with every output read counted.
  ServerFeatures withShell() {
    auto makeSession = [reads = reads, proxies = proxies, made = made](boost::asio::io_context& q) {
      auto makeHost = [reads, proxies, realHost = platform::ptyHostLinuxFactory()](
                          std::weak_ptr<PtyHostDelegate> session, boost::asio::io_context& q) {
        auto proxy = std::make_shared<CountingDelegate>(std::move(session), reads);
        proxies->push_back(proxy);
        return realHost(proxy, q);
      };
      auto session = std::make_shared<TerminalSession>(q, makeHost);
      *made = session;
      return session;
    };
    return plainFeatures("Test Box", TerminalService::factory(makeSession));
  }

  // The server's terminal session; on the server queue.
  std::shared_ptr<TerminalSession> terminal() const { return made->lock(); }

  // Read on the server queue, where they change.
  std::size_t outputReads() {
    std::promise<std::size_t> count;
    boost::asio::post(running.server->queue(), [&] { count.set_value(*reads); });
    return count.get_future().get();
  }

  void SetUp() override {
    client.emplace(port, "127.0.0.1", "/", 64 * 1024);
    client->sendAuth(running.token());
    ASSERT_TRUE(client->nextMessage());  // auth_ok
    ASSERT_TRUE(client->nextMessage());  // status
    client->send(client::PtyOpen{80, 24});
  }

  void type(std::string_view text) {
    client->sendBinary(BinaryFrame::encode(Channel::ptyInput, asBytes(text)));
  }

  // Terminal output until `marker` appears; `frames` counts the output frames. A `pause`
  // after every 64 KiB makes a reader slower than the shell.
  std::string readUntil(std::string_view marker, std::size_t* frames = nullptr,
                        std::chrono::seconds timeout = 20s, std::chrono::milliseconds pause = {},
                        WsTestClient* from = nullptr) {
    WsTestClient& reader = from ? *from : *client;
    std::string output;
    std::size_t searched = 0;  // the marker cannot start before this
    auto deadline = Clock::now() + timeout;
    while (output.find(marker, searched) == std::string::npos && Clock::now() < deadline) {
      auto r = reader.next(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (r.kind == Received::Kind::binary && !r.data.empty() && r.data[0] == '\x01') {
        searched = output.size() >= marker.size() ? output.size() - marker.size() + 1 : 0;
        if ((output.size() + r.data.size() - 1) / 65536 != output.size() / 65536) {
          std::this_thread::sleep_for(pause);
        }
        output.append(r.data, 1);
        if (frames) ++*frames;
      } else if (r.kind != Received::Kind::text) {
        break;
      }
    }
    EXPECT_NE(output.find(marker), std::string::npos) << "no " << marker;
    return output;
  }

  // What followed `marker` in the output read up to it: on a busy machine the shell may run
  // on before the agent reads, so the marker shares its frame with what comes next.
  std::string readPast(std::string_view marker) {
    std::string output = readUntil(marker);
    std::size_t at = output.find(marker);
    return at == std::string::npos ? std::string() : output.substr(at + marker.size());
  }

  // Output until nothing more comes for a moment: the prompt after a command, say.
  void readUntilQuiet() {
    for (int i = 0; i < 100 && client->next(300ms).kind == Received::Kind::binary; ++i) {
    }
  }

  template <typename F>
  auto onServer(F f) {
    std::promise<decltype(f())> result;
    boost::asio::post(running.server->queue(), [&] { result.set_value(f()); });
    return result.get_future().get();
  }

  std::shared_ptr<AgentServerImpl> core() {
    return std::static_pointer_cast<ServerHandle>(running.server)->core();
  }

  // The most the active client's transport held right after any output was handed to it.
  std::shared_ptr<std::size_t> watchQueuePeak() {
    auto peak = std::make_shared<std::size_t>(0);
    onServer([&, core = core()] {
      auto terminal = this->terminal();
      terminal->onOutput = [peak, core, original = terminal->onOutput](ByteView bytes) {
        original(bytes);
        if (auto* active = core->activeClient()) {
          *peak = std::max(*peak, active->queuedBytes());
        }
      };
      return true;
    });
    return peak;
  }

  // Whether the shell's output is held back now.
  bool outputHeld() {
    return onServer([this] { return terminal()->outputHeld(); });
  }

  // The output of `seq 1 last` as the pty hands it on.
  static std::string seqOutput(int last) {
    std::string expected;
    for (int i = 1; i <= last; ++i) expected += std::to_string(i) + "\r\n";
    return expected;
  }

  // A shell flooding output to a client that has stopped reading: the shell must wait, and
  // whatever ends that client's turn must let it go on.
  void floodAStalledClient(const std::filesystem::path& done) {
    type("stty -echo; echo S-$((1+1)); seq 1 2000000; echo E-$((2+2)); touch " + done.string() +
         "\n");
    readUntil("S-2\r\n");
    // The output is held and released a few times while the kernel grows the agent's socket
    // buffer; once that is full it stays held, since this client reads nothing.
    auto deadline = Clock::now() + 30s;
    auto heldSince = Clock::now();
    bool held = false;
    while (Clock::now() < deadline && !(held && Clock::now() - heldSince >= 500ms)) {
      bool now = outputHeld();
      if (now && !held) heldSince = Clock::now();
      held = now;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(outputHeld());
    // Far more than the queue, the sockets and the pty hold together: the shell is waiting.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(std::filesystem::exists(done));
    EXPECT_TRUE(outputHeld());
  }

  static bool waitForFile(const std::filesystem::path& path) {
    auto deadline = Clock::now() + 60s;
    while (!std::filesystem::exists(path) && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    return std::filesystem::exists(path);
  }

  const std::filesystem::path& scratch() const { return directory.path(); }

  // Input waiting in the shell's pty host, read on the server queue.
  std::size_t queuedInput() {
    std::promise<std::size_t> queued;
    boost::asio::post(running.server->queue(), [&] {
      PtyHost* host = terminal()->process();
      queued.set_value(host ? host->queuedInput() : 0);
    });
    return queued.get_future().get();
  }

  std::shared_ptr<std::size_t> reads = std::make_shared<std::size_t>(0);
  std::shared_ptr<std::vector<std::shared_ptr<CountingDelegate>>> proxies =
      std::make_shared<std::vector<std::shared_ptr<CountingDelegate>>>();
  // Held weakly: the session is the server's, and goes with it.
  std::shared_ptr<std::weak_ptr<TerminalSession>> made =
      std::make_shared<std::weak_ptr<TerminalSession>>();
  RunningServer running{fastTimings(), withShell()};
  std::uint16_t port = running.waitListening();
  std::optional<WsTestClient> client;
  test::TempDir directory{"vorlane-flow"};
};

TEST_F(TerminalFlow, InputTheShellIsNotReadingWaitsInTheSocketAndCtrlCStillInterrupts) {
  // Non-canonical, so the line discipline takes only what fits in its buffer instead of
  // discarding the overflow of an endless line.
  type("stty -echo -icanon; echo R-$((1+1)); sleep 3; cat >/dev/null\n");
  readUntil("R-2\r\n");

  constexpr std::size_t total = 24 << 20, piece = 64 << 10;
  std::atomic<std::size_t> sent{0};
  std::thread flood([&] {
    Bytes frame(piece + 1, 'x');
    frame[0] = static_cast<std::uint8_t>(Channel::ptyInput);
    auto& ws = client->stream();
    ws.binary(true);
    boost::system::error_code ec;
    while (sent < total && !ec) {
      ws.write(boost::asio::buffer(frame), ec);
      sent += piece;
    }
    // The interrupt waits behind the flood, in order.
    std::uint8_t interrupt[] = {static_cast<std::uint8_t>(Channel::ptyInput), 0x03};
    ws.write(boost::asio::buffer(interrupt), ec);
  });

  // While the shell sleeps the server holds only a bounded backlog; the rest waits in the
  // client, which TCP keeps from sending more than the sockets buffer.
  std::size_t mostQueued = 0;
  for (int i = 0; i < 15; ++i) {
    std::this_thread::sleep_for(100ms);
    mostQueued = std::max(mostQueued, queuedInput());
  }
  std::size_t sentWhileAsleep = sent;
  EXPECT_LE(mostQueued, TerminalSession::inputHighWater + piece);
  EXPECT_LT(sentWhileAsleep, total / 2) << "of " << total;

  // Once the shell reads, the flood drains, the ^C behind it interrupts `cat`, and the same
  // connection goes on.
  flood.join();
  // The shell's answer to the interrupt (a new line and its prompt) comes once the server has
  // worked through the flood, which a sanitizer makes slow; only then is the next line typed,
  // so that it cannot reach `cat` before the signal does.
  readUntil("\n", nullptr, 60s);
  std::this_thread::sleep_for(300ms);
  type("echo D-$((6*7))\n");
  readUntil("D-42");
  EXPECT_EQ(running.delegate->clients(), (std::vector<std::optional<std::string>>{"Test Phone"}));
}

TEST_F(TerminalFlow, ABurstArrivesUnchangedInFewerFramesThanReads) {
  type("stty -echo; echo S-$((1+1)); sleep 0.5; seq 1 1100000; echo E-$((2+2))\n");
  std::string output = readPast("S-2\r\n");
  // A reader that falls behind: once the socket buffers are full, output waits behind an
  // outstanding write and joins up.
  std::this_thread::sleep_for(1500ms);
  std::size_t frames = 0;
  output += readUntil("E-4", &frames);

  std::string expected = seqOutput(1100000);
  std::string between = output.substr(0, output.find("E-4"));
  ASSERT_EQ(between.size(), expected.size());
  EXPECT_TRUE(between == expected);
  // Runs that waited behind a write left together.
  std::size_t runs = outputReads();
  EXPECT_LT(frames, runs);
}

TEST_F(TerminalFlow, AReaderSlowerThanTheShellGetsEveryByteWhileTheQueueStaysBounded) {
  auto peak = watchQueuePeak();
  type("stty -echo; echo S-$((1+1)); seq 1 2500000; stty echo; echo E-$((2+2))\n");
  std::string output = readPast("S-2\r\n");
  // The reader stops until the agent's queue is full, however fast the shell runs on a busy
  // machine; 19 MB of output is far more than the sockets and the queue hold together.
  auto deadline = Clock::now() + 120s;
  while (onServer([&] { return *peak; }) < TerminalService::outputHighWater &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  // Then it drains at about 6 MB/s at most, so the shell keeps running into the hold-back.
  output += readUntil("E-4", nullptr, 180s, 10ms);
  std::string expected = seqOutput(2500000);
  std::string between = output.substr(0, output.find("E-4"));
  ASSERT_EQ(between.size(), expected.size());
  EXPECT_TRUE(between == expected);

  std::size_t mostQueued = onServer([&] { return *peak; });
  EXPECT_GE(mostQueued, TerminalService::outputHighWater) << "the queue never filled";
  EXPECT_LE(mostQueued,
            TerminalService::outputHighWater + WebSocketTransport::maxJoinedMessage + 1024);
  EXPECT_FALSE(outputHeld());

  // Still the same connection, and a lone keystroke is echoed.
  readUntilQuiet();
  type("Q");
  readUntil("Q");
  EXPECT_EQ(running.delegate->clients(), (std::vector<std::optional<std::string>>{"Test Phone"}));
}

TEST_F(TerminalFlow, AClientThatLeavesReleasesTheShellWhoseOutputThenGoesToTheBuffer) {
  auto done = scratch() / "done";
  floodAStalledClient(done);
  client.reset();
  ASSERT_TRUE(waitForFile(done)) << "the shell waited for a client that is gone";
  // The shell touches the file as soon as it has written its last line, which the agent may
  // not have read from the pty yet.
  const std::string tail = "\r\n1999999\r\n2000000\r\nE-4\r\n";
  auto deadline = Clock::now() + 30s;
  std::string kept;
  do {
    kept = onServer([this] {
      const Bytes& storage = terminal()->buffer().storage;
      return std::string(storage.begin(), storage.end());
    });
    if (kept.find(tail) != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  } while (Clock::now() < deadline);
  EXPECT_NE(kept.find(tail), std::string::npos);
}

TEST_F(TerminalFlow, AClientThatIsDisplacedReleasesTheShellToItsSuccessor) {
  auto done = scratch() / "done";
  floodAStalledClient(done);
  WsTestClient next(port, "127.0.0.1", "/");
  next.sendAuth(running.token(), "Other Phone");
  next.send(client::PtyOpen{80, 24});
  std::string output = readUntil("E-4", nullptr, 60s, {}, &next);
  EXPECT_NE(output.find("\r\n2000000\r\nE-4"), std::string::npos);
  EXPECT_TRUE(waitForFile(done));
}

TEST_F(TerminalFlow, AShellEchoingItsInputToASlowReaderDoesNotDeadlock) {
  // `cat` turns every input byte into an output byte: the shell stops reading input while its
  // output is held, and input is held back while the shell does not read it.
  type("stty -echo -icanon; echo C-$((1+1)); cat\n");
  readUntil("C-2\r\n");

  constexpr std::size_t total = 8 << 20, piece = 64 << 10;
  auto& ws = client->stream();
  auto& io = client->context();
  Bytes frame(piece + 1, 'x');
  frame[0] = static_cast<std::uint8_t>(Channel::ptyInput);
  std::size_t sent = 0, echoed = 0;
  boost::system::error_code failure;
  std::function<void()> writeNext = [&] {
    if (sent >= total) return;
    ws.async_write(boost::asio::buffer(frame), [&](boost::system::error_code ec, std::size_t) {
      if (ec) failure = ec;
      sent += piece;
      if (!ec) writeNext();
    });
  };
  boost::beast::flat_buffer buffer;
  boost::asio::steady_timer pause(io);
  std::function<void()> readNext = [&] {
    ws.async_read(buffer, [&](boost::system::error_code ec, std::size_t) {
      if (ec) {
        failure = ec;
        return;
      }
      std::string data = boost::beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      if (ws.got_binary() && !data.empty() && data[0] == '\x01') {
        echoed += static_cast<std::size_t>(std::count(data.begin() + 1, data.end(), 'x'));
      }
      if (echoed >= total) return;
      pause.expires_after(2ms);
      pause.async_wait([&](boost::system::error_code) { readNext(); });
    });
  };
  ws.binary(true);
  writeNext();
  readNext();
  io.restart();
  auto deadline = Clock::now() + 120s;
  while (!failure && (echoed < total || sent < total) && Clock::now() < deadline) {
    io.run_one_until(deadline);
  }
  ASSERT_FALSE(failure) << failure.message();
  EXPECT_EQ(sent, total);
  EXPECT_EQ(echoed, total);

  type("\x03");
  readUntilQuiet();
  type("echo D-$((6*7))\n");
  readUntil("D-42");
}

}  // namespace
}  // namespace vorlane::test
