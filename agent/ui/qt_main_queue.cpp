#include "ui/qt_main_queue.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace vorlane::ui {
namespace {

class QtMainQueue final : public MainQueue {
 public:
  explicit QtMainQueue(QObject* context) : context_(context) {}

  // Queued events from one thread are delivered in the order they were posted.
  void post(std::function<void()> task) override {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
  }

  std::shared_ptr<void> every(std::chrono::milliseconds interval,
                              std::function<void()> tick) override {
    auto* timer = new QTimer(context_);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
    timer->start();
    QPointer<QTimer> guard(timer);
    return std::shared_ptr<void>(timer, [guard](void*) { delete guard.data(); });
  }

 private:
  QObject* context_;
};

}  // namespace

std::shared_ptr<MainQueue> makeQtMainQueue(QObject* context) {
  return std::make_shared<QtMainQueue>(context);
}

}  // namespace vorlane::ui
