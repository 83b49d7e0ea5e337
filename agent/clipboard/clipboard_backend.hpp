#pragma once

// What the clipboard feature needs of the desktop: the text of its clipboard (the CLIPBOARD
// selection on X11, the regular selection on Wayland; never PRIMARY), a way to own it, and a
// word when another program takes it.
//
// A backend runs its own thread (or event loop); every callback runs there, never on the
// caller's thread, and never after the backend has been destroyed. Requests are served one at
// a time in the order they were made.

#include <cstddef>
#include <functional>
#include <string>

namespace vorlane {

class ClipboardBackend {
 public:
  enum class ReadStatus {
    text,      // `text` holds the clipboard's text
    empty,     // no owner, or one that offers no text
    tooLarge,  // more than the limit; nothing of it is kept
    failed,    // the owner did not answer in time, or the desktop went away
  };
  struct Read {
    ReadStatus status = ReadStatus::empty;
    std::string text;  // UTF-8 as the owner gave it; may hold invalid sequences
  };

  virtual ~ClipboardBackend() = default;

  // `changed` runs whenever another program takes the clipboard or its owner goes away; the
  // backend's own writes do not count. Called once, before any other request.
  virtual void watch(std::function<void()> changed) = 0;
  // The clipboard's text as it is now, at most `limit` bytes.
  virtual void read(std::size_t limit, std::function<void(Read)> done) = 0;
  // Makes `text` the clipboard, owned by the backend until another program takes it; `done`
  // says whether the backend owns it now.
  virtual void write(std::string text, std::function<void(bool owned)> done) = 0;
};

}  // namespace vorlane
