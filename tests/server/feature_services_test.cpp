// The agent's feature services behind one connection, driven through an in-memory transport
// on a real server's queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <variant>

#include "input/input_service.hpp"
#include "memory_server.hpp"
#include "screen/screen_service.hpp"
#include "status/status_service.hpp"
#include "terminal/pty_host.hpp"
#include "terminal/terminal_service.hpp"

namespace vorlane::test {
namespace {

// Pointer and key events as the injector posts them.
class RecordingEvents : public InputEventService {
 public:
  InputPoint pointerLocation() override { return {100, 100}; }
  InputRect mainDisplayBounds() override { return {0, 0, 1000, 800}; }
  std::vector<InputRect> activeDisplayBounds() override { return {mainDisplayBounds()}; }
  void postMouse(MouseEventType type, InputPoint, std::int32_t, std::int64_t) override {
    log.push_back("mouse " + std::to_string(static_cast<int>(type)));
  }
  void postScroll(std::int32_t, std::int32_t) override { log.push_back("scroll"); }
  void postKey(std::uint16_t, bool down, std::uint64_t,
               const std::optional<std::u16string>&) override {
    if (down) log.push_back("key");
  }
  std::vector<std::string> log;
};

// A shell that records what it is given.
class RecordingPty : public PtyHost {
 public:
  void start(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&,
             const std::string&, const std::string&) override {
    running_ = true;
  }
  bool running() const override { return running_; }
  int fd() const override { return -1; }
  void write(ByteView bytes) override { input.append(asText(bytes)); }
  void terminate() override {}
  std::string input;

 private:
  bool running_ = false;
};

class FeatureServicesTest : public ::testing::Test {
 protected:
  ServerFeatures features() {
    ServerFeatures f;
    f.services = {
        TerminalService::factory([this](boost::asio::io_context& q) {
          return std::make_shared<TerminalSession>(
              q, [this](std::weak_ptr<PtyHostDelegate>, boost::asio::io_context&) { return pty; });
        }),
        InputService::factory([this] { return std::make_shared<InputInjector>(events); }),
        [this](const ServiceContext& context) {
          screen = std::static_pointer_cast<ScreenService>(ScreenService::factory(
              [this](boost::asio::io_context& q) {
                ++streamersMade;
                streamer = std::make_shared<ScreenStreamer>(q);
                return streamer;
              },
              [this] { return captureAllowed; })(context));
          return screen;
        },
        StatusService::factory(),
    };
    return f;
  }
  void TearDown() override {
    onQueue([&] {
      streamer.reset();
      screen.reset();
    });
  }

  void onQueue(const std::function<void()>& f) { memory.onQueue(f); }
  void deliver(const ClientMessage& m) { memory.deliver(m); }
  void deliverBinary(Channel channel, std::string_view payload) {
    memory.deliverBinary(channel, payload);
  }
  void authenticate() { memory.authenticate(); }
  std::vector<ServerMessage> texts() { return memory.texts(); }
  std::vector<std::size_t> frameSends() {
    std::vector<std::size_t> out;
    onQueue([&] {
      for (std::size_t i = 0; i < transport->sent.size(); ++i) {
        auto frame = BinaryFrame::decode(transport->sent[i].data);
        if (transport->sent[i].kind == MessageKind::binary && frame &&
            frame->channel == Channel::screenFrame)
          out.push_back(i);
      }
    });
    return out;
  }

  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<RecordingPty> pty = std::make_shared<RecordingPty>();
  std::shared_ptr<ScreenStreamer> streamer;
  std::shared_ptr<ScreenService> screen;
  int streamersMade = 0;
  bool captureAllowed = true;
  MemoryServer memory{features()};
  std::shared_ptr<FakeDelegate>& delegate = memory.delegate;
  std::shared_ptr<MemoryTransport>& transport = memory.transport;
  std::shared_ptr<ClientConnection>& connection = memory.connection;
};

TEST_F(FeatureServicesTest, AtMostTwoFramesInFlightCountedInALaterTurn) {
  authenticate();
  deliver(client::ScreenStart{});
  ASSERT_TRUE(streamer);
  auto frame = [&](std::uint8_t n) { onQueue([&] { streamer->onFrame(Bytes{0xff, 0xd8, n}); }); };
  frame(1);
  frame(2);
  frame(3);  // neither has completed: dropped
  auto sends = frameSends();
  ASSERT_EQ(sends.size(), 2u);
  onQueue([&] {
    EXPECT_EQ(transport->sent[sends[0]].data, (Bytes{3, 0xff, 0xd8, 1}));
    EXPECT_EQ(transport->sent[sends[1]].data, (Bytes{3, 0xff, 0xd8, 2}));
  });
  onQueue([&] {
    transport->complete(sends[0]);
    // Still the completion's own turn: the count has not come down yet.
    EXPECT_EQ(screen->framesInFlight(), 2);
    streamer->onFrame(Bytes{0xff, 0xd8, 9});
  });
  EXPECT_EQ(frameSends().size(), 2u);
  frame(4);  // a later turn: one completion counted
  sends = frameSends();
  ASSERT_EQ(sends.size(), 3u);
  onQueue([&] { EXPECT_EQ(transport->sent[sends[2]].data, (Bytes{3, 0xff, 0xd8, 4})); });
  frame(5);
  EXPECT_EQ(frameSends().size(), 3u);
}

TEST_F(FeatureServicesTest, ScreenStartWithoutPermissionSendsOneErrorAndNoStreamer) {
  captureAllowed = false;
  authenticate();
  deliver(client::ScreenStart{30, 1920, 0.8});
  deliver(client::ScreenStop{});
  auto sent = texts();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2],
            ServerMessage(server::Error{"Screen Recording permission is not granted on the Mac."}));
  EXPECT_EQ(streamersMade, 0);
}

TEST_F(FeatureServicesTest, StreamerReportsReachThePhone) {
  authenticate();
  deliver(client::ScreenStart{});
  deliver(client::ScreenStart{5, 640, 0.3});  // callbacks replaced, still one streamer
  EXPECT_EQ(streamersMade, 1);
  onQueue([&] {
    streamer->onSize(1280, 720);
    streamer->onError("Screen capture stopped: gone");
  });
  // The streamer may add reports of its own (this one has no display); ours arrive in order.
  auto sent = texts();
  auto info = std::find(sent.begin(), sent.end(), ServerMessage(server::ScreenInfo{1280, 720}));
  ASSERT_NE(info, sent.end());
  ASSERT_NE(info + 1, sent.end());
  EXPECT_EQ(info[1], ServerMessage(server::Error{"Screen capture stopped: gone"}));
  // After the close the streamer's reports go nowhere.
  onQueue([&] { connection->close(); });
  auto countAtClose = texts().size();
  onQueue([&] {
    if (streamer->onSize) streamer->onSize(1, 1);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(texts().size(), countAtClose);
}

TEST_F(FeatureServicesTest, InputRowsReachTheInjector) {
  authenticate();
  struct Case {
    ClientMessage message;
    std::string firstEvent;
  } cases[] = {
      {client::MouseMove{5, 5}, "mouse 5"},
      {client::MouseMoveTo{0.5, 0.5}, "mouse 5"},
      {client::MouseButtonEvent{MouseButton::left, true}, "mouse 1"},
      {client::MouseButtonEvent{MouseButton::left, false}, "mouse 2"},
      {client::Click{MouseButton::right, 1}, "mouse 3"},
      {client::Scroll{0, 40}, "scroll"},
      {client::Text{"a"}, "key"},
      {client::Key{SpecialKey::tab, {}}, "key"},
      {client::CharKey{"c", Modifiers::command}, "key"},
  };
  for (const auto& tc : cases) {
    onQueue([&] { events->log.clear(); });
    deliver(tc.message);
    onQueue([&] {
      ASSERT_FALSE(events->log.empty());
      EXPECT_EQ(events->log.front(), tc.firstEvent);
    });
  }
}

TEST_F(FeatureServicesTest, TerminalInputOnlyFromPtyInputFramesOfTheActiveClient) {
  deliverBinary(Channel::ptyInput, "before auth\n");
  authenticate();
  deliverBinary(Channel::ptyInput, "before open\n");  // no shell yet: dropped
  deliver(client::PtyOpen{80, 24});
  deliverBinary(Channel::ptyInput, "ls\n");
  deliverBinary(Channel::screenFrame, "not input");
  deliverBinary(Channel::ptyOutput, "not input");
  onQueue([&] { ASSERT_TRUE(transport->deliver(MessageKind::binary, Bytes{9, 'x'})); });
  deliverBinary(Channel::ptyInput, "pwd\n");
  EXPECT_EQ(pty->input, "ls\npwd\n");
}

TEST_F(FeatureServicesTest, KeepAwakePingAndRepeatedAuth) {
  authenticate();
  deliver(client::KeepAwake{true});
  deliver(client::KeepAwake{true});
  deliver(client::Auth{MemoryServer::token, "Someone else"});  // ignored
  deliver(client::Ping{});
  EXPECT_EQ(delegate->keepAwakeRequests(), (std::vector<bool>{true, true}));
  auto sent = texts();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], ServerMessage(server::Pong{}));
  EXPECT_EQ(delegate->clients(), (std::vector<std::optional<std::string>>{"Phone"}));
  onQueue([&] { EXPECT_EQ(connection->name(), "Phone"); });
}

TEST_F(FeatureServicesTest, NothingIsSentOnceClosed) {
  authenticate();
  onQueue([&] {
    connection->close();
    EXPECT_TRUE(transport->cancelled);
    connection->sendMessage(server::Pong{});
    connection->sendFrame(1, asBytes("late"));
    connection->streamFrame(1, asBytes("late"));
  });
  EXPECT_EQ(texts().size(), 2u);
  onQueue([&] { EXPECT_EQ(transport->sent.size(), 2u); });
  EXPECT_EQ(delegate->clients(), (std::vector<std::optional<std::string>>{"Phone", std::nullopt}));
}

}  // namespace
}  // namespace vorlane::test
