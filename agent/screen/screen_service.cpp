#include "screen/screen_service.hpp"

#include <boost/asio/post.hpp>
#include <string>
#include <utility>

#include "server/message_router.hpp"
#include "vorlane/binary_frame.hpp"
#include "vorlane/protocol_constants.hpp"

namespace vorlane {

// The screen stream of one connection.
class ScreenService::Client final : public ServiceSession,
                                    public std::enable_shared_from_this<Client> {
 public:
  Client(ClientLink& link, std::shared_ptr<const ScreenService> service)
      : link_(link), service_(std::move(service)) {}
  ~Client() override { stop(); }

  void registerRoutes(MessageRouter& router) {
    router.on<client::ScreenStart>([this](const auto& m) {
      // A member of the extension, heard only where it was granted; an id no display can have
      // is one of a display that is gone.
      std::optional<std::uint64_t> display;
      if (m.display && link_.granted(displayChoice))
        display = *m.display >= 0 ? static_cast<std::uint64_t>(*m.display) : ~std::uint64_t{0};
      start(m.fps, m.maxWidth, m.quality, display);
    });
    router.on<client::ScreenStop>([this](const auto&) {
      if (screen_) screen_->stop();
      streaming(std::nullopt);
    });
  }

  void closed() override { stop(); }

  int framesInFlight() const { return framesInFlight_; }

 private:
  void start(std::int64_t fps, std::int64_t maxWidth, double quality,
             std::optional<std::uint64_t> display) {
    streaming(std::nullopt);
    if (!service_->captureAllowed_ || !service_->captureAllowed_()) {
      link_.sendMessage(server::Error{std::string(protocol::texts::screenRecordingNotGranted)});
      return;
    }
    if (!screen_ && service_->makeStreamer_) screen_ = service_->makeStreamer_(service_->queue_);
    if (!screen_) return;
    std::weak_ptr<Client> weak = weak_from_this();
    screen_->onFrame = [weak](Bytes jpeg) {
      if (auto self = weak.lock()) self->sendFrame(std::move(jpeg));
    };
    screen_->onError = [weak](std::string message) {
      if (auto self = weak.lock()) {
        self->streaming(std::nullopt);
        self->link_.sendMessage(server::Error{std::move(message)});
      }
    };
    screen_->onDisplay = [weak, chosen = display.has_value()](const CaptureDisplay& streamed) {
      if (auto self = weak.lock(); self && chosen) self->streaming(streamed);
    };
    screen_->onSize = [weak](std::int64_t width, std::int64_t height) {
      if (auto self = weak.lock()) self->link_.sendMessage(server::ScreenInfo{width, height});
    };
    screen_->start(fps, maxWidth, quality, display);
  }

  void streaming(const std::optional<CaptureDisplay>& display) {
    if (!display && !chosen_) return;
    chosen_ = display.has_value();
    if (service_->streamedDisplay_) service_->streamedDisplay_(display);
  }

  void sendFrame(Bytes jpeg) {
    // A slow peer gets fewer frames rather than a growing queue.
    if (framesInFlight_ >= maxFramesInFlight) return;
    ++framesInFlight_;
    link_.sendFrame(static_cast<std::uint8_t>(Channel::screenFrame), jpeg,
                    [weak = weak_from_this(), &queue = link_.queue()] {
                      // Counted in a turn of its own, after the completion's turn has ended.
                      boost::asio::post(queue, [weak] {
                        if (auto self = weak.lock()) --self->framesInFlight_;
                      });
                    });
  }

  // Stops the stream and detaches its callbacks.
  void stop() {
    streaming(std::nullopt);
    if (!screen_) return;
    screen_->onFrame = nullptr;
    screen_->onError = nullptr;
    screen_->onSize = nullptr;
    screen_->onDisplay = nullptr;
    screen_->stop();
  }

  ClientLink& link_;
  const std::shared_ptr<const ScreenService> service_;
  int framesInFlight_ = 0;
  bool chosen_ = false;                     // the stream's display was chosen and reported
  std::shared_ptr<ScreenStreamer> screen_;  // made on first use
};

ServiceFactory ScreenService::factory(MakeStreamer makeStreamer, CaptureAllowed captureAllowed,
                                      StreamedDisplay streamedDisplay) {
  return [makeStreamer = std::move(makeStreamer), captureAllowed = std::move(captureAllowed),
          streamedDisplay = std::move(streamedDisplay)](const ServiceContext& context) {
    return std::make_shared<ScreenService>(context.queue, makeStreamer, captureAllowed,
                                           streamedDisplay);
  };
}

ScreenService::ScreenService(boost::asio::io_context& queue, MakeStreamer makeStreamer,
                             CaptureAllowed captureAllowed, StreamedDisplay streamedDisplay)
    : queue_(queue),
      makeStreamer_(std::move(makeStreamer)),
      captureAllowed_(std::move(captureAllowed)),
      streamedDisplay_(std::move(streamedDisplay)) {}

std::shared_ptr<ServiceSession> ScreenService::open(ClientLink& link, MessageRouter& router) {
  auto client = std::make_shared<Client>(link, shared_from_this());
  client->registerRoutes(router);
  latest_ = client;
  return client;
}

int ScreenService::framesInFlight() const {
  auto client = latest_.lock();
  return client ? client->framesInFlight() : 0;
}

}  // namespace vorlane
