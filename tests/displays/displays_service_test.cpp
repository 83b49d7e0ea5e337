// The "displays" extension and the display member of "screen_start", on a real server's queue
// through an in-memory transport: who hears of the displays, when a new list is sent, and that a
// display is chosen only where the extension was granted.

#include "displays/displays_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "fake_capture_service.hpp"
#include "memory_server.hpp"
#include "screen/screen_service.hpp"

namespace vorlane::test {
namespace {

using namespace std::chrono_literals;

// A layout the test changes while the displays queue reads it.
class SteeredLayout final : public CaptureService {
 public:
  struct State {
    std::mutex mutex;
    DisplayList list;
    std::atomic<int> reads{0};
    void set(DisplayList next) {
      std::lock_guard lock(mutex);
      list = std::move(next);
    }
  };
  explicit SteeredLayout(std::shared_ptr<State> state) : state_(std::move(state)) {}
  DisplayList displays() override {
    ++state_->reads;
    std::lock_guard lock(state_->mutex);
    return state_->list;
  }
  std::unique_ptr<CaptureStream> startStream(const CaptureDisplay&, const StreamConfiguration&,
                                             boost::asio::io_context&, CaptureHandlers) override {
    throw CaptureError("Test", 1, "not for streams");
  }

 private:
  std::shared_ptr<State> state_;
};

const CaptureDisplay kLeft{7, 1440, 900, 1440, 900, 0, 0, "A"};
const CaptureDisplay kRight{9, 800, 600, 0, 0, 1440, 0, "B"};

const std::string kTwoDisplays =
    R"({"displays":[{"height":900,"id":7,"main":true,"name":"A","pixel_height":900,)"
    R"("pixel_width":1440,"width":1440,"x":0,"y":0},{"height":600,"id":9,"main":false,)"
    R"("name":"B","width":800,"x":1440,"y":0}],"type":"displays"})";

class DisplaysTest : public ::testing::Test {
 protected:
  DisplaysTest() {
    layout->set({{kLeft, kRight}, 7});
    capture->displays = {{kLeft, kRight}, 7};
  }
  ~DisplaysTest() override {
    memory.onQueue([&] { streamer.reset(); });
  }

  ServerFeatures features() {
    ServerFeatures f;
    f.services = {
        ScreenService::factory(
            [this](boost::asio::io_context& q) {
              streamer = std::make_shared<ScreenStreamer>(
                  q, std::make_unique<FakeCaptureService>(capture), nullptr);
              return streamer;
            },
            [] { return true; },
            [this](const std::optional<CaptureDisplay>& display) { chosen.push_back(display); }),
        DisplaysService::factory([this] { return std::make_unique<SteeredLayout>(layout); }, 10ms),
    };
    return f;
  }

  // The texts sent so far, as they went out.
  std::vector<std::string> sentTexts() {
    std::vector<std::string> out;
    for (const auto& s : memory.sent())
      if (s.kind == MessageKind::text) out.push_back(std::string(asText(s.data)));
    return out;
  }
  bool waitFor(const std::function<bool()>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; !done();) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  std::vector<std::string> displaysMessages() {
    std::vector<std::string> out;
    for (const auto& text : sentTexts())
      if (text.find(R"("type":"displays")") != std::string::npos) out.push_back(text);
    return out;
  }

  std::shared_ptr<SteeredLayout::State> layout = std::make_shared<SteeredLayout::State>();
  std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
  std::shared_ptr<ScreenStreamer> streamer;
  std::vector<std::optional<CaptureDisplay>> chosen;  // on the server queue
  MemoryServer memory{features()};
};

TEST_F(DisplaysTest, AClientThatAskedHearsOfTheDisplaysAfterAuth) {
  memory.deliver(client::Auth{MemoryServer::token, "Page", std::vector<std::string>{"displays"}});
  ASSERT_TRUE(waitFor([&] { return sentTexts().size() == 3; }));
  const auto texts = sentTexts();
  EXPECT_NE(texts[0].find(R"("features":["displays"])"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find(R"("type":"status")"), std::string::npos);
  EXPECT_EQ(texts[2], kTwoDisplays);
}

TEST_F(DisplaysTest, APhoneThatAskedForNothingSeesNothingNewAndNothingIsRead) {
  memory.authenticate();
  memory.deliver(client::ScreenStart{10, 1280, 0.5, 9});
  ASSERT_TRUE(waitFor([&] { return capture->streamCount() == 1; }));
  // Its "display" member is not heard: the main display streams, as for any such phone.
  EXPECT_EQ(capture->stream(0)->display, kLeft);
  std::this_thread::sleep_for(100ms);  // ten periods of the displays queue
  EXPECT_EQ(layout->reads, 0);
  for (const auto& text : sentTexts()) {
    EXPECT_EQ(text.find("displays"), std::string::npos) << text;
    EXPECT_EQ(text.find("features"), std::string::npos) << text;
  }
  memory.onQueue([&] { EXPECT_TRUE(chosen.empty()); });
}

TEST_F(DisplaysTest, AChangedLayoutIsSentOnceAndReadingStopsWithTheClient) {
  memory.deliver(client::Auth{MemoryServer::token, "Page", std::vector<std::string>{"displays"}});
  ASSERT_TRUE(waitFor([&] { return displaysMessages().size() == 1; }));
  const int readsBefore = layout->reads;
  ASSERT_TRUE(waitFor([&] { return layout->reads >= readsBefore + 5; }));
  EXPECT_EQ(displaysMessages().size(), 1u);  // unchanged: nothing more

  layout->set({{kLeft}, 7});
  ASSERT_TRUE(waitFor([&] { return displaysMessages().size() == 2; }));
  EXPECT_EQ(displaysMessages()[1],
            R"({"displays":[{"height":900,"id":7,"main":true,"name":"A","pixel_height":900,)"
            R"("pixel_width":1440,"width":1440,"x":0,"y":0}],"type":"displays"})");

  memory.onQueue([&] { memory.connection->close(); });
  // A read under way when the close came may still finish; the stop is queued behind it.
  std::this_thread::sleep_for(500ms);
  const int readsAtClose = layout->reads;
  std::this_thread::sleep_for(300ms);  // thirty periods
  EXPECT_EQ(layout->reads, readsAtClose);
}

TEST_F(DisplaysTest, AGrantedClientStreamsTheDisplayItChoseAndInputFollowsIt) {
  memory.deliver(client::Auth{MemoryServer::token, "Page", std::vector<std::string>{"displays"}});
  memory.deliver(client::ScreenStart{10, 1280, 0.5, 9});
  ASSERT_TRUE(waitFor([&] { return capture->streamCount() == 1; }));
  EXPECT_EQ(capture->stream(0)->display, kRight);
  ASSERT_TRUE(waitFor([&] {
    bool reported = false;
    memory.onQueue([&] { reported = !chosen.empty(); });
    return reported;
  }));
  // Back to the main display: input goes back to it too.
  memory.deliver(client::ScreenStart{10, 1280, 0.5});
  ASSERT_TRUE(waitFor([&] { return capture->streamCount() == 2; }));
  EXPECT_EQ(capture->stream(1)->display, kLeft);
  memory.onQueue([&] {
    EXPECT_EQ(chosen, (std::vector<std::optional<CaptureDisplay>>{kRight, std::nullopt}));
  });
}

}  // namespace
}  // namespace vorlane::test
