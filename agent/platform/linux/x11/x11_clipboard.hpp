#pragma once

// The X display's CLIPBOARD selection on a connection and a thread of its own: read with
// ConvertSelection (UTF8_STRING, else STRING; INCR for large texts), owned by a hidden window
// that answers TARGETS, TIMESTAMP and the text targets (INCR above the server's request size),
// and watched with XFixes selection events.

#include <memory>
#include <string>

#include "clipboard/clipboard_requests.hpp"

namespace vorlane::platform {

class X11Clipboard final : public ClipboardRequests {
 public:
  // Opens `display` (or $DISPLAY when empty). Null when no display answers or it lacks XFixes.
  static std::shared_ptr<X11Clipboard> open(const std::string& display = {});
  ~X11Clipboard() override;

  struct Impl;

 private:
  X11Clipboard();
  std::unique_ptr<Impl> impl_;  // ends its thread before the requests it serves go
};

}  // namespace vorlane::platform
