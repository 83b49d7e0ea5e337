#include "server/websocket_transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <future>
#include <string>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorlane::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// The head of a joinable stream: the channel byte of terminal output.
constexpr std::uint8_t kHeadByte = 0x01;
const ByteView kHead(&kHeadByte, 1);

// One transport on its own queue thread, and a peer whose socket buffers are small, so that
// what the peer does not read stays in the transport's queue instead of in the kernels'.
class WebSocketTransportTest : public ::testing::Test {
 protected:
  static constexpr int smallBuffer = 16 * 1024;

  void open(std::size_t maxQueuedBytes = WebSocketTransport::defaultMaxQueuedBytes) {
    tcp::acceptor acceptor(queue, {asio::ip::make_address("127.0.0.1"), 0});
    acceptor.listen();
    std::promise<void> accepted;
    acceptor.async_accept([&](boost::system::error_code ec, tcp::socket socket) {
      ASSERT_FALSE(ec);
      socket.set_option(asio::socket_base::send_buffer_size(smallBuffer));
      transport = std::make_shared<WebSocketTransport>(std::move(socket), maxQueuedBytes);
      transport->start([this] { failed = true; });
      accepted.set_value();
    });
    thread = std::thread([this] { queue.run(); });
    peer.next_layer().open(tcp::v4());
    peer.next_layer().set_option(asio::socket_base::receive_buffer_size(smallBuffer));
    peer.next_layer().connect(acceptor.local_endpoint());
    peer.read_message_max(64 * 1024 * 1024);
    peer.handshake("127.0.0.1", "/");
    accepted.get_future().wait();
  }

  template <typename F>
  auto onQueue(F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    asio::post(queue, [&] { task(); });
    return result.get();
  }

  void TearDown() override {
    // A peer that is gone ends the transport's writes at once, without the close grace.
    boost::system::error_code ignored;
    peer.next_layer().close(ignored);
    onQueue([&] {
      if (transport) transport->cancel();
    });
    work.reset();
    thread.join();
  }

  void queueTinyOutputs(bool joinable);

  std::string readMessage(bool& isText) {
    boost::beast::flat_buffer buffer;
    peer.read(buffer);
    isText = peer.got_text();
    return boost::beast::buffers_to_string(buffer.data());
  }

  asio::io_context queue;
  asio::executor_work_guard<asio::io_context::executor_type> work{queue.get_executor()};
  std::thread thread;
  std::shared_ptr<WebSocketTransport> transport;
  std::atomic<bool> failed{false};
  asio::io_context peerContext;
  boost::beast::websocket::stream<tcp::socket> peer{peerContext};
};

TEST_F(WebSocketTransportTest, OutputWaitingBehindAWriteJoinsOneMessageUpToTheCap) {
  open();
  constexpr std::size_t chunks = 3000, chunkSize = 100;
  std::string stream;
  onQueue([&] {
    // Far more than the socket buffers hold: this write stays outstanding.
    transport->send(Bytes(4 << 20, 0x55), MessageKind::binary, {});
    for (std::size_t i = 0; i < chunks; ++i) {
      std::string chunk(chunkSize, static_cast<char>('a' + i % 26));
      chunk.replace(0, std::to_string(i).size(), std::to_string(i));
      stream += chunk;
      transport->sendJoinable(kHead, asBytes(chunk));
    }
    transport->send(Bytes{'e', 'n', 'd'}, MessageKind::text, {});
    // Joined messages are counted as they grew.
    EXPECT_GT(transport->queuedBytes(), (4u << 20) + chunks * chunkSize);
  });

  bool isText = false;
  EXPECT_EQ(readMessage(isText).size(), 4u << 20);
  std::string joined;
  std::vector<std::size_t> sizes;
  for (;;) {
    std::string message = readMessage(isText);
    if (isText) {
      EXPECT_EQ(message, "end");
      break;
    }
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message[0], '\x01');
    sizes.push_back(message.size());
    joined += message.substr(1);
  }
  EXPECT_EQ(joined, stream);
  // Three thousand runs in two messages: one filled to the cap, one with the rest.
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_LE(sizes[0], WebSocketTransport::maxJoinedMessage);
  EXPECT_GT(sizes[0], WebSocketTransport::maxJoinedMessage - chunkSize);
  EXPECT_FALSE(failed);
  EXPECT_LT(onQueue([&] { return transport->queuedBytes(); }), 4096u);
}

// Under a 1 MiB bound, a half-megabyte write the peer does not take, then 20,000 one-byte
// outputs: their payload fits many times over, what the queue holds for them does not.
void WebSocketTransportTest::queueTinyOutputs(bool joinable) {
  open(1 << 20);
  onQueue([&] {
    transport->send(Bytes(512 << 10, 0x55), MessageKind::binary, {});
    for (int i = 0; i < 20000; ++i) {
      std::uint8_t byte = 'x';
      if (joinable) {
        transport->sendJoinable(kHead, ByteView(&byte, 1));
      } else {
        transport->send(Bytes{byte}, MessageKind::binary, {});
      }
    }
  });
}

TEST_F(WebSocketTransportTest, SmallMessagesCountWhatTheQueueHoldsForThem) {
  queueTinyOutputs(false);
  EXPECT_TRUE(failed);
  // A peer given up holds no more than the write its socket still had.
  EXPECT_LE(onQueue([&] { return transport->queuedBytes(); }), 600u << 10);
}

TEST_F(WebSocketTransportTest, JoinedRunsCostLittleMoreThanTheirBytes) {
  queueTinyOutputs(true);
  EXPECT_FALSE(failed);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// What it took to read the largest messages goes back to the system once they are handled: the
// allocator keeps no free space of their size. (The sanitizers' allocators are not glibc's.)
TEST_F(WebSocketTransportTest, MemoryTakenToReadLargeMessagesGoesBack) {
  open();
  std::atomic<int> handled{0};
  std::function<void()> receive = [&] {
    transport->receive([&](boost::system::error_code ec, IncomingMessage message) {
      if (ec || message.kind == MessageKind::close) return;
      ++handled;
      receive();
    });
  };
  onQueue([&] {
    transport->limitMessages(MessageTransport::maxMessageSize);
    receive();
  });
  auto heldFree = [] { return mallinfo2().fordblks; };
  const std::size_t before = heldFree();
  const Bytes large(MessageTransport::maxMessageSize, 'p');
  peer.binary(true);
  // Several: glibc learns from the first large block it frees to keep later ones.
  for (int i = 1; i <= 3; ++i) {
    peer.write(asio::buffer(large));
    while (handled.load() < i) onQueue([] {});
    onQueue([] {});  // the handler has returned and its message is freed
    const std::size_t after = heldFree();
    EXPECT_LT(after, before + 8 * 1024 * 1024) << "after message " << i << ", malloc holds "
                                               << (after - before) / 1024 << " KiB more free";
  }
  onQueue([&] { receive = nullptr; });
}
#endif

}  // namespace
}  // namespace vorlane::test
