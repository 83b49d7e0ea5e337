#pragma once

// A wlroots compositor's selection (the clipboard, not the primary selection) through
// zwlr_data_control_manager_v1, on a connection and a thread of its own: offers are read
// through pipes, our text is served to each reader through the pipe it hands over, and every
// new selection of another client is a change.

#include <memory>

#include "clipboard/clipboard_requests.hpp"

namespace vorlane::platform {

class WaylandClipboard final : public ClipboardRequests {
 public:
  // Connects to $WAYLAND_DISPLAY. Null without a compositor, a seat or the data-control protocol.
  static std::shared_ptr<WaylandClipboard> open();
  ~WaylandClipboard() override;

  struct Impl;

 private:
  WaylandClipboard();
  std::unique_ptr<Impl> impl_;  // ends its thread before the requests it serves go
};

}  // namespace vorlane::platform
