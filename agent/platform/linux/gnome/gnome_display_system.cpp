#include "platform/linux/gnome/gnome_display_system.hpp"

#include "platform/linux/gnome/gnome_capture_service.hpp"
#include "platform/linux/gnome/gnome_event_service.hpp"
#include "platform/linux/gnome/mutter_session.hpp"

namespace vorlane::platform {
namespace {

class GnomeDisplaySystem final : public DisplaySystem {
 public:
  GnomeDisplaySystem() : events_(GnomeEventService::create()) {}

  std::shared_ptr<InputEventService> input() override { return events_; }

  std::unique_ptr<CaptureService> makeCapture() override {
    return std::make_unique<GnomeCaptureService>();
  }

  // Both hold while the remote-desktop session works: mutter grants capture and input
  // together, and both end when it goes away.
  std::function<bool()> inputAllowed() override {
    return [events = events_] { return events->working(); };
  }
  std::function<bool()> captureAllowed() override {
    return [events = events_] { return events->working(); };
  }

  // The session manager holds GNOME's idle off, and the power assertions ask it for every
  // display system; mutter has nothing of its own to hold.
  std::unique_ptr<PowerLock> keepDisplayOn() override { return nullptr; }

 private:
  std::shared_ptr<GnomeEventService> events_;
};

}  // namespace

std::shared_ptr<DisplaySystem> makeGnomeDisplaySystem() {
  return std::make_shared<GnomeDisplaySystem>();
}

bool gnomeRemoteDesktopOffered() {
  return mutterOffersRemoteDesktop();
}

}  // namespace vorlane::platform
