#include "platform/linux/x11/x11_access_linux.hpp"

#include <X11/Xutil.h>

#include "platform/linux/x11/x11_display.hpp"

namespace vorlane::platform {

bool xtestPresent() {
  auto x = X11Connection::open();
  if (!x) return false;
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(x->display(), "XTEST", &opcode, &event, &error) && !x->lost();
}

bool rootWindowReadable() {
  auto x = X11Connection::open();
  if (!x) return false;
  Display* d = x->display();
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  XDestroyImage(image);
  return !x->lost();
}

}  // namespace vorlane::platform
