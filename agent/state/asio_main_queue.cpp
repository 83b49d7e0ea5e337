#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "state/main_queue.hpp"

namespace vorlane {
namespace {

class RepeatingTimer : public std::enable_shared_from_this<RepeatingTimer> {
 public:
  RepeatingTimer(boost::asio::io_context& context, std::chrono::milliseconds interval,
                 std::function<void()> tick)
      : timer_(context), interval_(interval), tick_(std::move(tick)) {}

  void arm() {
    // Fixed rate: a slow tick does not push every later one back.
    next_ += interval_;
    timer_.expires_at(next_);
    timer_.async_wait([weak = weak_from_this()](boost::system::error_code error) {
      auto self = weak.lock();
      if (!self || error) return;
      self->arm();
      self->tick_();
    });
  }

  void begin() {
    next_ = std::chrono::steady_clock::now();
    arm();
  }
  void cancel() { timer_.cancel(); }

 private:
  boost::asio::steady_timer timer_;
  std::chrono::milliseconds interval_;
  std::function<void()> tick_;
  std::chrono::steady_clock::time_point next_;
};

class AsioMainQueue final : public MainQueue {
 public:
  explicit AsioMainQueue(boost::asio::io_context& context) : context_(context) {}

  void post(std::function<void()> task) override { boost::asio::post(context_, std::move(task)); }

  std::shared_ptr<void> every(std::chrono::milliseconds interval,
                              std::function<void()> tick) override {
    auto timer = std::make_shared<RepeatingTimer>(context_, interval, std::move(tick));
    timer->begin();
    // The handle cancels the timer when its owner lets go of it.
    return std::shared_ptr<void>(timer.get(), [timer](void*) { timer->cancel(); });
  }

 private:
  boost::asio::io_context& context_;
};

}  // namespace

std::shared_ptr<MainQueue> makeAsioMainQueue(boost::asio::io_context& context) {
  return std::make_shared<AsioMainQueue>(context);
}

}  // namespace vorlane
