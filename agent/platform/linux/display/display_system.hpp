#pragma once

// Everything the agent takes from one display system (an X display, a wlroots compositor, or
// none): the input and capture services of the features, whether each of them may work now,
// and the lock that keeps the display from blanking. A new display system is one class of this
// kind in a folder of its own, offered by the chooser.

#include <functional>
#include <memory>

#include "clipboard/clipboard_backend.hpp"
#include "input/input_event_service.hpp"
#include "platform/linux/power/power_lock.hpp"
#include "screen/capture_service.hpp"

namespace vorlane::platform {

class DisplaySystem {
 public:
  virtual ~DisplaySystem() = default;

  // The service the injector posts to; null when events can go nowhere.
  virtual std::shared_ptr<InputEventService> input() = 0;
  // A capture of the displays for one streamer; null when there is nothing to capture.
  virtual std::unique_ptr<CaptureService> makeCapture() = 0;

  // The permission answers, as questions to ask whenever needed: do synthetic input and capture
  // work now? Each holds what it asks about; none prompts; any thread may ask.
  virtual std::function<bool()> inputAllowed() = 0;
  virtual std::function<bool()> captureAllowed() = 0;

  // Holds off display sleep while the lock lives; null when refused.
  virtual std::unique_ptr<PowerLock> keepDisplayOn() = 0;

  // The desktop's clipboard, made once for the agent's life; null where the display system
  // has none (no display, or a desktop whose clipboard the agent cannot reach). On GNOME it
  // belongs to the remote-desktop session (EnableClipboard, SelectionRead, SelectionWrite).
  virtual std::shared_ptr<ClipboardBackend> makeClipboard() { return nullptr; }
};

}  // namespace vorlane::platform
