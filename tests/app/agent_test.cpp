// The agent as the app makes it, the state with the real server on a real socket: regenerating
// the token closes the phone's connection without a message, and only the new token
// authenticates afterwards; the agent ends the server before the state.
#include "app/agent.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <future>

#include "../state/state_doubles.hpp"
#include "app/features.hpp"
#include "platform/linux/display/no_display_system.hpp"

namespace vorlane {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

std::uint16_t freePort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// The phone's side, synchronous, on the calling thread.
class Phone {
 public:
  explicit Phone(std::uint16_t port) : ws_(io_) {
    tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.handshake("127.0.0.1", "/");
  }
  void send(const boost::json::object& message) {
    ws_.text(true);
    ws_.write(asio::buffer(boost::json::serialize(message)));
  }
  // The next text message, or none when the connection ended.
  std::optional<boost::json::object> next() {
    boost::beast::flat_buffer buffer;
    boost::system::error_code error;
    ws_.read(buffer, error);
    if (error) return std::nullopt;
    return boost::json::parse(boost::beast::buffers_to_string(buffer.data())).as_object();
  }
  std::string auth(const std::string& token) {
    send({{"type", "auth"}, {"token", token}, {"client_name", "test phone"}});
    auto reply = next();
    return reply ? std::string((*reply)["type"].as_string()) : "closed";
  }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
};

// Runs the main queue until `work` has finished on another thread.
template <typename F>
auto whileMainRuns(asio::io_context& main, F work) {
  auto future = std::async(std::launch::async, std::move(work));
  while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    main.restart();
    main.run_for(std::chrono::milliseconds(5));
  }
  return future.get();
}

// The state on the real server and the fakes, its main queue `main`; `server` sees the server.
struct AgentOnRealServer {
  std::shared_ptr<test::MemorySettings> settings = std::make_shared<test::MemorySettings>();
  std::shared_ptr<test::MemoryCredentials> credentials =
      std::make_shared<test::MemoryCredentials>();
  std::shared_ptr<Permissions> permissions =
      std::make_shared<Permissions>(std::make_shared<test::FakePermissions>());
  KeepAwake keepAwake{std::make_unique<test::FakePowerAssertions>()};
  std::weak_ptr<AgentServer> server;
  std::unique_ptr<Agent> agent;

  AgentState& start(asio::io_context& main) {
    AgentStateServices services;
    services.mainQueue = makeAsioMainQueue(main);
    services.settings = settings;
    services.credentials = credentials;
    services.keepAwake = &keepAwake;
    services.permissions = permissions;
    services.loginItem = std::make_shared<test::FakeLoginItem>();
    services.systemLog = std::make_shared<test::RecordingLog>();
    services.currentAddresses = [] { return std::vector<NetworkAddress>{}; };
    services.port = freePort();
    agent = std::make_unique<Agent>(
        std::move(services), makeServerFeatures(permissions, platform::makeNoDisplaySystem()));
    server = agent->server().shared_from_this();
    auto& state = *agent->state();
    for (int i = 0; i < 400 && state.serverStatus().kind != ServerStatus::Kind::listening; ++i) {
      main.restart();
      main.run_for(std::chrono::milliseconds(5));
    }
    return state;
  }
};

TEST(AgentStateWithServer, RegenerateTokenDisconnectsEveryPhone) {
  asio::io_context main;
  AgentOnRealServer fixture;
  auto& state = fixture.start(main);
  auto& credentials = fixture.credentials;
  ASSERT_EQ(state.serverStatus(), ServerStatus::listening(state.port()));

  const std::string oldToken = state.token();
  auto phone = std::make_unique<Phone>(state.port());
  EXPECT_EQ(whileMainRuns(main, [&] { return phone->auth(oldToken); }), "auth_ok");
  EXPECT_EQ(whileMainRuns(main, [&] { return phone->next().has_value(); }), true);  // status
  whileMainRuns(main, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  EXPECT_EQ(state.connectedClient(), "test phone");
  EXPECT_EQ(state.connectedClientAddress(), "127.0.0.1");

  state.regenerateToken();
  EXPECT_NE(state.token(), oldToken);
  EXPECT_EQ(credentials->values.at("token"), state.token());
  // Closed without a message.
  EXPECT_EQ(whileMainRuns(main, [&] { return phone->next().has_value(); }), false);
  whileMainRuns(main, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  EXPECT_EQ(state.connectedClient(), std::nullopt);
  EXPECT_EQ(state.connectedClientAddress(), "");

  Phone again(state.port());
  EXPECT_EQ(whileMainRuns(main, [&] { return again.auth(oldToken); }), "auth_failed");
  Phone fresh(state.port());
  EXPECT_EQ(whileMainRuns(main, [&] { return fresh.auth(state.token()); }), "auth_ok");
  fixture.agent.reset();
}

// A server handler holding the state (as one reporting a client does) while main ends the
// agent: the state must still end on the main thread, while the main queue exists.
TEST(AgentStateWithServer, TheStateEndsOnTheMainThreadAfterTheServer) {
  asio::io_context main;
  AgentOnRealServer fixture;
  auto& state = fixture.start(main);
  std::thread::id endedOn;
  struct Witness {
    std::thread::id* endedOn;
    ~Witness() { *endedOn = std::this_thread::get_id(); }
  };
  auto witness = std::make_shared<Witness>(Witness{&endedOn});
  state.addObserver([witness](AgentState::Property) {});  // destroyed with the state
  witness.reset();

  std::promise<void> holding;
  asio::post(fixture.server.lock()->queue(),
             [weak = std::weak_ptr<AgentState>(fixture.agent->state()), &holding] {
               auto held = weak.lock();
               holding.set_value();
               std::this_thread::sleep_for(std::chrono::milliseconds(200));
             });
  holding.get_future().wait();
  fixture.agent.reset();
  EXPECT_TRUE(endedOn == std::this_thread::get_id()) << "the state ended on another thread";
  EXPECT_TRUE(fixture.server.expired());
}

}  // namespace
}  // namespace vorlane
