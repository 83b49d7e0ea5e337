#include "displays/displays_service.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <exception>
#include <utility>

#include "displays/displays_message.hpp"
#include "queue/serial_queue.hpp"
#include "screen/screen_service.hpp"

namespace vorlane {
namespace {

bool sameLayout(const DisplayList& a, const DisplayList& b) {
  return a.displays == b.displays && a.mainDisplayId == b.mainDisplayId;
}

}  // namespace

class DisplaysService::Client final : public ServiceSession {
 public:
  Client(ClientLink& link, std::weak_ptr<DisplaysService> service)
      : link_(link), service_(std::move(service)) {}

  void send(const DisplayList& list) { link_.sendText(encodeDisplaysMessage(list)); }

  void closed() override {
    if (auto service = service_.lock()) service->stopWatching();
  }

 private:
  ClientLink& link_;
  const std::weak_ptr<DisplaysService> service_;
};

// The reading side, on the displays queue: lists the displays every period and reports a list
// that differs from the last one reported (the first always).
class DisplaysService::Watch {
 public:
  Watch(boost::asio::io_context& queue, std::unique_ptr<CaptureService> lister,
        std::chrono::milliseconds period)
      : lister_(std::move(lister)), period_(period), timer_(queue) {}

  using Report = std::function<void(std::int64_t generation, const DisplayList&)>;

  void start(std::int64_t generation, Report report) {
    timer_.cancel();
    generation_ = generation;
    report_ = std::move(report);
    last_.reset();
    read();
  }

  void stop() {
    timer_.cancel();
    report_ = nullptr;
  }

 private:
  void read() {
    if (!report_) return;
    try {
      DisplayList list = lister_->displays();
      if (!last_ || !sameLayout(*last_, list)) {
        last_ = list;
        report_(generation_, list);
      }
    } catch (const std::exception&) {
      // The system could not say this time; the next period asks again.
    }
    timer_.expires_after(period_);
    timer_.async_wait([this, generation = generation_](const boost::system::error_code& error) {
      if (!error && generation == generation_) read();
    });
  }

  std::unique_ptr<CaptureService> lister_;
  const std::chrono::milliseconds period_;
  boost::asio::steady_timer timer_;
  std::int64_t generation_ = 0;
  Report report_;
  std::optional<DisplayList> last_;
};

ServiceFactory DisplaysService::factory(MakeLister makeLister, std::chrono::milliseconds period) {
  return [makeLister = std::move(makeLister),
          period](const ServiceContext& context) -> std::shared_ptr<FeatureService> {
    auto lister = makeLister ? makeLister() : nullptr;
    if (!lister) return nullptr;
    return std::make_shared<DisplaysService>(context.queue, std::move(lister), period);
  };
}

DisplaysService::DisplaysService(boost::asio::io_context& queue,
                                 std::unique_ptr<CaptureService> lister,
                                 std::chrono::milliseconds period)
    : queue_(queue), period_(period), lister_(std::move(lister)) {}

DisplaysService::~DisplaysService() {
  if (watchQueue_) watchQueue_->stopAndJoin();
  watch_.reset();
}

std::string DisplaysService::extension() const {
  return std::string(ScreenService::displayChoice);
}

std::shared_ptr<ServiceSession> DisplaysService::open(ClientLink& link, MessageRouter&) {
  auto client = std::make_shared<Client>(link, weak_from_this());
  client_ = client;
  startWatching();
  return client;
}

void DisplaysService::startWatching() {
  if (!watchQueue_) {
    watchQueue_ = std::make_unique<SerialQueue>("vorlane.displays");
    watch_ = std::make_unique<Watch>(watchQueue_->context(), std::move(lister_), period_);
  }
  const std::int64_t generation = ++generation_;
  Watch::Report report = [weak = weak_from_this(), &queue = queue_](std::int64_t generation,
                                                                    const DisplayList& list) {
    boost::asio::post(queue, [weak, generation, list] {
      if (auto self = weak.lock()) self->layoutRead(generation, list);
    });
  };
  boost::asio::post(watchQueue_->context(),
                    [watch = watch_.get(), generation, report = std::move(report)]() mutable {
                      watch->start(generation, std::move(report));
                    });
}

void DisplaysService::stopWatching() {
  ++generation_;
  if (!watchQueue_) return;
  boost::asio::post(watchQueue_->context(), [watch = watch_.get()] { watch->stop(); });
}

void DisplaysService::layoutRead(std::int64_t generation, const DisplayList& list) {
  if (generation != generation_) return;
  if (auto client = client_.lock()) client->send(list);
}

}  // namespace vorlane
