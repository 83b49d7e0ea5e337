// Terminal bytes between a real shell and a real WebSocket client: input the shell is not
// reading is held back in the socket, and bursts of output arrive unchanged in few frames.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <future>
#include <thread>

#include "platform/linux/pty_host_linux.hpp"
#include "server/agent_server_impl.hpp"
#include "server_fixture.hpp"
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
    ServerFeatures features = plainFeatures();
    features.makeTerminal = [reads = reads, proxies = proxies](boost::asio::io_context& q) {
      auto makeHost = [reads, proxies, realHost = platform::ptyHostLinuxFactory()](
                          std::weak_ptr<PtyHostDelegate> session, boost::asio::io_context& q) {
        auto proxy = std::make_shared<CountingDelegate>(std::move(session), reads);
        proxies->push_back(proxy);
        return realHost(proxy, q);
      };
      return std::make_shared<TerminalSession>(q, makeHost);
    };
    return features;
  }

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

  // Terminal output until `marker` appears; `frames` counts the output frames.
  std::string readUntil(std::string_view marker, std::size_t* frames = nullptr,
                        std::chrono::seconds timeout = 20s) {
    std::string output;
    auto deadline = Clock::now() + timeout;
    while (output.find(marker) == std::string::npos && Clock::now() < deadline) {
      auto r = client->next(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (r.kind == Received::Kind::binary && !r.data.empty() && r.data[0] == '\x01') {
        output.append(r.data, 1);
        if (frames) ++*frames;
      } else if (r.kind != Received::Kind::text) {
        break;
      }
    }
    EXPECT_NE(output.find(marker), std::string::npos) << "no " << marker;
    return output;
  }

  // Input waiting in the shell's pty host, read on the server queue.
  std::size_t queuedInput() {
    auto core = std::static_pointer_cast<ServerHandle>(running.server)->core();
    std::promise<std::size_t> queued;
    boost::asio::post(running.server->queue(), [&] {
      PtyHost* host = core->terminal()->process();
      queued.set_value(host ? host->queuedInput() : 0);
    });
    return queued.get_future().get();
  }

  std::shared_ptr<std::size_t> reads = std::make_shared<std::size_t>(0);
  std::shared_ptr<std::vector<std::shared_ptr<CountingDelegate>>> proxies =
      std::make_shared<std::vector<std::shared_ptr<CountingDelegate>>>();
  RunningServer running{fastTimings(), withShell()};
  std::uint16_t port = running.waitListening();
  std::optional<WsTestClient> client;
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
  readUntil("S-2\r\n");
  // A reader that falls behind: once the socket buffers are full, output waits behind an
  // outstanding write and joins up.
  std::this_thread::sleep_for(1500ms);
  std::size_t frames = 0;
  std::string output = readUntil("E-4", &frames);

  std::string expected;
  for (int i = 1; i <= 1100000; ++i) expected += std::to_string(i) + "\r\n";
  std::string between = output.substr(0, output.find("E-4"));
  ASSERT_EQ(between.size(), expected.size());
  EXPECT_TRUE(between == expected);
  // Runs that waited behind a write left together.
  std::size_t runs = outputReads();
  EXPECT_LT(frames, runs);
}

}  // namespace
}  // namespace vorlane::test
