#include "platform/linux/x11/x11_clipboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/x11/x11_display.hpp"

namespace vorlane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// An owner that has not answered by then is not going to.
constexpr auto kReadPatience = std::chrono::seconds(5);
// An incremental transfer whose requestor stopped taking chunks is dropped after this.
constexpr auto kSendPatience = std::chrono::seconds(30);
// Transfers answered at once above this stay bounded in memory of the X server.
constexpr std::size_t kLargestChunk = 256 * 1024;

std::string latin1ToUtf8(const unsigned char* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = data[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

struct X11Clipboard::Impl {
  using Request = ClipboardRequests::Request;
  // One requestor's incremental transfer of what we own.
  struct Outgoing {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> data;
    std::size_t offset;
    bool finished;  // the empty chunk that ends it has been written
    Clock::time_point lastProgress;
  };
  // Our read of another owner's text.
  struct Reading {
    Request request;
    Atom target;
    bool incremental = false;
    std::string data;
    Clock::time_point deadline;
  };

  std::unique_ptr<X11Connection> connection;
  Display* dpy = nullptr;
  Window root = 0;
  Window window = 0;
  int fixesEventBase = 0;
  std::size_t chunk = kLargestChunk;
  struct {
    Atom clipboard, utf8, targets, timestamp, incr, text, textPlainUtf8, property, stamp;
  } atoms{};

  explicit Impl(ClipboardRequests& requests) : requests(requests) {}

  ClipboardRequests& requests;
  std::thread thread;

  std::shared_ptr<const std::string> owned;  // what we offer while we own the selection
  Time ownedSince = CurrentTime;
  std::vector<Outgoing> outgoing;
  std::optional<Reading> reading;

  ~Impl() {
    requests.stop();
    if (thread.joinable()) thread.join();
    if (dpy && !connection->lost()) XDestroyWindow(dpy, window);
  }

  void run() {
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {requests.fd(), POLLIN, 0}};
    for (;;) {
      if (requests.stopping()) return;
      if (connection->lost()) {
        failEverything();
        if (::poll(&fds[1], 1, -1) > 0) requests.drain();
        continue;
      }
      while (!reading && startNext()) {
      }
      while (!connection->lost() && XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        handle(event);
      }
      // An event may have ended the read that held back the next request.
      if (connection->lost() || (!reading && !requests.empty())) continue;
      XFlush(dpy);
      if (::poll(fds, 2, timeoutMs()) > 0 && (fds[1].revents & POLLIN)) requests.drain();
      expire();
    }
  }

  int timeoutMs() const {
    auto wait = std::chrono::milliseconds(1000);
    if (reading) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(reading->deadline - Clock::now());
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    return outgoing.empty() && !reading ? -1 : static_cast<int>(wait.count());
  }

  // The desktop went away: every request from now on fails at once.
  void failEverything() {
    if (reading) finishRead({ReadStatus::failed, {}});
    outgoing.clear();
    owned.reset();
    requests.failAll();
  }

  bool startNext() {
    return requests.serveNext([this](Request r) { startRead(std::move(r)); },
                              [this](Request r) { own(std::move(r)); });
  }

  // ---- owning the selection

  // A server time for the selection, from a zero-length change of a property of our window.
  Time serverTime() {
    XChangeProperty(dpy, window, atoms.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XIfEvent(
        dpy, &event,
        [](Display*, XEvent* e, XPointer arg) -> Bool {
          const auto* self = reinterpret_cast<const Impl*>(arg);
          return e->type == PropertyNotify && e->xproperty.window == self->window &&
                 e->xproperty.atom == self->atoms.stamp;
        },
        reinterpret_cast<XPointer>(this));
    return event.xproperty.time;
  }

  void own(Request request) {
    const Time time = serverTime();
    XSetSelectionOwner(dpy, atoms.clipboard, window, time);
    const bool ours = XGetSelectionOwner(dpy, atoms.clipboard) == window;
    if (ours) {
      owned = std::make_shared<const std::string>(std::move(request.text));
      ownedSince = time;
    }
    request.writeDone(ours);
  }

  bool isTextTarget(Atom target) const {
    return target == atoms.utf8 || target == atoms.textPlainUtf8 || target == atoms.text ||
           target == XA_STRING;
  }

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = dpy;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Clients of before ICCCM 2 name no property: the target is the property then.
    const Atom property = request.property == None ? request.target : request.property;
    const bool current = request.time == CurrentTime || request.time >= ownedSince;
    if (request.selection == atoms.clipboard && owned && current) {
      if (request.target == atoms.targets) {
        const Atom offered[] = {atoms.targets,       atoms.timestamp, atoms.utf8,
                                atoms.textPlainUtf8, atoms.text,      XA_STRING};
        XChangeProperty(dpy, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), std::size(offered));
        reply.property = property;
      } else if (request.target == atoms.timestamp) {
        const long time = static_cast<long>(ownedSince);
        XChangeProperty(dpy, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        reply.property = property;
      } else if (isTextTarget(request.target)) {
        sendText(request, property);
        reply.property = property;
      }
    }
    XSendEvent(dpy, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  void sendText(const XSelectionRequestEvent& request, Atom property) {
    // STRING is Latin-1: characters beyond it have no place there and become "?".
    std::shared_ptr<const std::string> data = owned;
    Atom type = request.target == atoms.text ? atoms.utf8 : request.target;
    if (request.target == XA_STRING) data = std::make_shared<const std::string>(toLatin1(*owned));
    if (data->size() <= chunk) {
      XChangeProperty(dpy, request.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data->data()),
                      static_cast<int>(data->size()));
      return;
    }
    // Too large for one request: announce the size, then one chunk each time the requestor
    // deletes the property, and an empty chunk at the end.
    XSelectInput(dpy, request.requestor, PropertyChangeMask);
    const long size = static_cast<long>(data->size());
    XChangeProperty(dpy, request.requestor, property, atoms.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    outgoing.push_back(
        {request.requestor, property, type, std::move(data), 0, false, Clock::now()});
  }

  static std::string toLatin1(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i;
      } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
        out.push_back(static_cast<char>(((c & 0x03) << 6) | (utf8[i + 1] & 0x3F)));
        i += 2;
      } else {
        out.push_back('?');
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
      }
    }
    return out;
  }

  void continueOutgoing(const XPropertyEvent& event) {
    if (event.state != PropertyDelete) return;
    auto it = std::find_if(outgoing.begin(), outgoing.end(), [&](const Outgoing& o) {
      return o.requestor == event.window && o.property == event.atom;
    });
    if (it == outgoing.end()) return;
    if (it->finished) {
      endOutgoing(it);
      return;
    }
    const std::size_t size = std::min(chunk, it->data->size() - it->offset);
    XChangeProperty(dpy, it->requestor, it->property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data->data() + it->offset),
                    static_cast<int>(size));
    it->offset += size;
    it->finished = size == 0;
    it->lastProgress = Clock::now();
  }

  void endOutgoing(std::vector<Outgoing>::iterator it) {
    const Window requestor = it->requestor;
    outgoing.erase(it);
    const bool more = std::any_of(outgoing.begin(), outgoing.end(),
                                  [&](const Outgoing& o) { return o.requestor == requestor; });
    if (!more && requestor != window) XSelectInput(dpy, requestor, NoEventMask);
  }

  // ---- reading another owner's text

  void startRead(Request request) {
    if (owned && XGetSelectionOwner(dpy, atoms.clipboard) == window) {
      // Our own text; asking the server would only come back to us.
      const std::string& text = *owned;
      request.readDone(text.size() > request.limit ? Read{ReadStatus::tooLarge, {}}
                                                   : Read{ReadStatus::text, text});
      return;
    }
    if (XGetSelectionOwner(dpy, atoms.clipboard) == None) {
      request.readDone({ReadStatus::empty, {}});
      return;
    }
    reading.emplace();
    reading->request = std::move(request);
    convert(atoms.utf8);
  }

  void convert(Atom target) {
    reading->target = target;
    reading->deadline = Clock::now() + kReadPatience;
    XDeleteProperty(dpy, window, atoms.property);
    XConvertSelection(dpy, atoms.clipboard, target, atoms.property, window, CurrentTime);
  }

  void finishRead(Read result) {
    auto done = std::move(reading->request.readDone);
    reading.reset();
    done(std::move(result));
  }

  // Takes the property's value off our window; false when it holds more than `room` bytes.
  bool takeProperty(std::string& into, std::size_t room, Atom& type, bool& empty) {
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const long longs = static_cast<long>(room / 4 + 2);
    if (XGetWindowProperty(dpy, window, atoms.property, 0, longs, True, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success) {
      type = None;
      empty = true;
      return true;
    }
    const std::size_t bytes = format == 8 ? items : 0;
    empty = items == 0;
    bool fits = after == 0 && bytes <= room;
    if (fits && type != atoms.incr) {
      if (reading->target == XA_STRING)
        into += latin1ToUtf8(data, bytes);
      else
        into.append(reinterpret_cast<const char*>(data), bytes);
    }
    if (data) XFree(data);
    if (!fits) XDeleteProperty(dpy, window, atoms.property);
    return fits;
  }

  void selectionArrived(const XSelectionEvent& event) {
    if (!reading || reading->incremental || event.requestor != window ||
        event.selection != atoms.clipboard)
      return;
    if (event.property == None) {
      // The owner has no UTF-8; Latin-1 is the older form of text, else there is no text.
      if (reading->target == atoms.utf8)
        convert(XA_STRING);
      else
        finishRead({ReadStatus::empty, {}});
      return;
    }
    Atom type = None;
    bool empty = false;
    const std::size_t limit = reading->request.limit;
    if (!takeProperty(reading->data, limit, type, empty)) {
      finishRead({ReadStatus::tooLarge, {}});
      return;
    }
    if (type == atoms.incr) {
      // Deleting the INCR property (done as it was read) asks for the first chunk.
      reading->incremental = true;
      reading->data.clear();
      reading->deadline = Clock::now() + kReadPatience;
      return;
    }
    finishRead({ReadStatus::text, std::move(reading->data)});
  }

  void chunkArrived(const XPropertyEvent& event) {
    if (!reading || !reading->incremental || event.state != PropertyNewValue) return;
    Atom type = None;
    bool empty = false;
    const std::size_t room = reading->request.limit - reading->data.size();
    if (!takeProperty(reading->data, room, type, empty)) {
      finishRead({ReadStatus::tooLarge, {}});
      return;
    }
    reading->deadline = Clock::now() + kReadPatience;
    if (empty) finishRead({ReadStatus::text, std::move(reading->data)});
  }

  void expire() {
    const auto now = Clock::now();
    if (reading && now >= reading->deadline) finishRead({ReadStatus::failed, {}});
    for (auto it = outgoing.begin(); it != outgoing.end();) {
      if (now - it->lastProgress < kSendPatience) {
        ++it;
        continue;
      }
      const auto index = it - outgoing.begin();
      endOutgoing(it);
      it = outgoing.begin() + index;
    }
  }

  // ---- events

  void handle(const XEvent& event) {
    if (event.type == fixesEventBase + XFixesSelectionNotify) {
      const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      if (notify.selection != atoms.clipboard || notify.owner == window) return;
      requests.changed();
      return;
    }
    switch (event.type) {
      case SelectionRequest:
        answer(event.xselectionrequest);
        break;
      case SelectionClear:
        if (event.xselectionclear.selection == atoms.clipboard) owned.reset();
        break;
      case SelectionNotify:
        selectionArrived(event.xselection);
        break;
      case PropertyNotify:
        if (event.xproperty.window == window && event.xproperty.atom == atoms.property)
          chunkArrived(event.xproperty);
        else
          continueOutgoing(event.xproperty);
        break;
      default:
        break;
    }
  }
};

std::shared_ptr<X11Clipboard> X11Clipboard::open(const std::string& display) {
  std::shared_ptr<X11Clipboard> clipboard(new X11Clipboard());
  clipboard->impl_ = std::make_unique<Impl>(*clipboard);
  Impl* impl = clipboard->impl_.get();
  impl->connection = X11Connection::open(display);
  if (!impl->connection) return nullptr;
  Display* dpy = impl->connection->display();
  int errorBase = 0;
  if (!XFixesQueryExtension(dpy, &impl->fixesEventBase, &errorBase)) return nullptr;
  if (!impl->requests.valid()) return nullptr;
  impl->dpy = dpy;
  impl->root = DefaultRootWindow(dpy);
  impl->window = XCreateSimpleWindow(dpy, impl->root, -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(dpy, impl->window, PropertyChangeMask);
  auto atom = [dpy](const char* name) { return XInternAtom(dpy, name, False); };
  impl->atoms = {atom("CLIPBOARD"),
                 atom("UTF8_STRING"),
                 atom("TARGETS"),
                 atom("TIMESTAMP"),
                 atom("INCR"),
                 atom("TEXT"),
                 atom("text/plain;charset=utf-8"),
                 atom("VORLANE_CLIPBOARD"),
                 atom("VORLANE_TIMESTAMP")};
  // Room for the request's header within the largest request the server takes.
  const std::size_t largest = static_cast<std::size_t>(XMaxRequestSize(dpy)) * 4;
  impl->chunk = std::min(kLargestChunk, largest > 1024 ? largest - 1024 : largest / 2);
  XFixesSelectSelectionInput(dpy, impl->root, impl->atoms.clipboard,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XSync(dpy, False);
  impl->thread = std::thread([impl] {
    pthread_setname_np(pthread_self(), "vorlane.clip");
    impl->run();
  });
  return clipboard;
}

X11Clipboard::X11Clipboard() = default;

X11Clipboard::~X11Clipboard() = default;

}  // namespace vorlane::platform
