#include "gnome_bench_desktop.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "headless_mutter.hpp"
#include "platform/linux/gnome/gnome_capture_service.hpp"
#include "wayland_window.hpp"

namespace vorlane::bench {
namespace {

class Desktop final : public GnomeBenchDesktop {
 public:
  Desktop(std::unique_ptr<test::HeadlessMutter> mutter, std::unique_ptr<test::WaylandWindow> window)
      : mutter_(std::move(mutter)), window_(std::move(window)), painter_([this] { paint(); }) {}
  ~Desktop() override {
    stopPainting();
    window_.reset();
  }

  void stopPainting() override {
    painting_ = false;
    if (painter_.joinable()) painter_.join();
  }

  std::unique_ptr<CaptureService> capture() override {
    return std::make_unique<platform::GnomeCaptureService>();
  }

  double picturesPerSecond() override {
    const long before = paints_;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return (paints_ - before) / 2.0;
  }

 private:
  // The same picture, shifted the same way, as the other desktops of the benchmark show.
  void paint() {
    for (int shift = 0; painting_; shift = (shift + 7) % 1920) {
      window_->paintPattern(shift);
      ++paints_;
    }
  }

  std::unique_ptr<test::HeadlessMutter> mutter_;
  std::unique_ptr<test::WaylandWindow> window_;
  std::atomic<bool> painting_{true};
  std::atomic<long> paints_{0};
  std::thread painter_;
};

}  // namespace

std::unique_ptr<GnomeBenchDesktop> startGnomeBenchDesktop(std::string& why) {
  bool missing = false;
  auto mutter = test::HeadlessMutter::start(why, missing);
  if (!mutter) return nullptr;
  auto window = test::WaylandWindow::open(mutter->socket(), 0x000000);
  if (!window) {
    why = "the test window did not show on mutter";
    return nullptr;
  }
  return std::make_unique<Desktop>(std::move(mutter), std::move(window));
}

}  // namespace vorlane::bench
