#pragma once

// A wlroots compositor's selection (the clipboard, not the primary selection) through
// zwlr_data_control_manager_v1, on a connection and a thread of its own: offers are read
// through pipes, our text is served to each reader through the pipe it hands over, and every
// new selection of another client is a change.

#include <memory>

#include "clipboard/clipboard_backend.hpp"

namespace vorlane::platform {

class WaylandClipboard final : public ClipboardBackend {
 public:
  // Connects to $WAYLAND_DISPLAY. Null without a compositor, a seat or the data-control protocol.
  static std::shared_ptr<WaylandClipboard> open();
  ~WaylandClipboard() override;

  void watch(std::function<void()> changed) override;
  void read(std::size_t limit, std::function<void(Read)> done) override;
  void write(std::string text, std::function<void(bool owned)> done) override;

  struct Impl;

 private:
  explicit WaylandClipboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlane::platform
