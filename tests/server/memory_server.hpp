#pragma once

// A real server, not listening, with one connection on an in-memory transport: the test
// delivers the client's messages and reads what the server sent, each as a turn of the
// server's queue.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <vector>

#include "fake_delegate.hpp"
#include "memory_transport.hpp"
#include "server/agent_server_impl.hpp"
#include "server/client_connection.hpp"
#include "vorlane/binary_frame.hpp"

namespace vorlane::test {

class MemoryServer {
 public:
  static constexpr const char* token = "0123456789abcdef";

  explicit MemoryServer(ServerFeatures features) {
    if (!features.computerName) features.computerName = [] { return std::string("Box"); };
    handle = AgentServer::create(0, delegate, std::move(features), {});
    server = static_cast<ServerHandle&>(*handle).core();
    server->syncFromState();
    onQueue([&] { connection = server->accept(transport); });
  }
  ~MemoryServer() {
    onQueue([&] { connection.reset(); });
  }

  // Runs `f` as one turn of the server queue and waits for it.
  void onQueue(const std::function<void()>& f) {
    std::promise<void> done;
    boost::asio::post(server->queue(), [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }
  void deliver(const ClientMessage& m) { deliverText(m.encoded()); }
  void deliverText(Bytes text) {
    onQueue([&] { ASSERT_TRUE(transport->deliver(MessageKind::text, std::move(text))); });
  }
  void deliverBinary(Bytes message) {
    onQueue([&] { ASSERT_TRUE(transport->deliver(MessageKind::binary, std::move(message))); });
  }
  void deliverBinary(Channel channel, std::string_view payload) {
    deliverBinary(BinaryFrame::encode(channel, asBytes(payload)));
  }
  void authenticate() {
    deliver(client::Auth{token, "Phone"});
    ASSERT_EQ(texts().size(), 2u);  // auth_ok, status
  }
  // The server messages sent so far, in order.
  std::vector<ServerMessage> texts() {
    std::vector<ServerMessage> out;
    onQueue([&] {
      for (const auto& s : transport->sent)
        if (s.kind == MessageKind::text) out.push_back(ServerMessage::decode(s.data));
    });
    return out;
  }
  // Every message sent so far, in order.
  std::vector<MemoryTransport::Sent> sent() {
    std::vector<MemoryTransport::Sent> out;
    onQueue([&] {
      for (const auto& s : transport->sent) out.push_back({s.kind, s.data, {}});
    });
    return out;
  }

  std::shared_ptr<FakeDelegate> delegate = std::make_shared<FakeDelegate>(token);
  std::shared_ptr<AgentServer> handle;
  std::shared_ptr<AgentServerImpl> server;
  std::shared_ptr<MemoryTransport> transport = std::make_shared<MemoryTransport>();
  std::shared_ptr<ClientConnection> connection;
};

}  // namespace vorlane::test
