#include "platform/linux/wayland/wayland_clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace vorlane::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReadPatience = std::chrono::seconds(5);
constexpr auto kSendPatience = std::chrono::seconds(30);

// Text types in the order we prefer them when reading; all of them are offered when writing.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                      "TEXT", "STRING"};
// Marks the selections that are our own, so that taking the clipboard is no change to us.
constexpr const char* kOwnMarker = "application/x-vorlane-agent";

struct Offer {
  zwlr_data_control_offer_v1* offer = nullptr;
  std::vector<std::string> types;
  bool has(const char* type) const {
    return std::find(types.begin(), types.end(), type) != types.end();
  }
};

}  // namespace

struct WaylandClipboard::Impl {
  using Request = ClipboardRequests::Request;
  struct Reading {
    Request request;
    int fd = -1;
    std::string data;
    Clock::time_point deadline;
  };
  struct Sending {
    int fd;
    std::shared_ptr<const std::string> data;
    std::size_t offset;
    Clock::time_point started;
  };

  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  zwlr_data_control_device_v1* device = nullptr;
  bool lost = false;

  explicit Impl(ClipboardRequests& requests) : requests(requests) {}

  ClipboardRequests& requests;
  std::thread thread;

  std::vector<Offer*> offers;                     // introduced, not yet a selection or dropped
  Offer* selection = nullptr;                     // the current one; null when nothing is selected
  zwlr_data_control_source_v1* source = nullptr;  // ours, while it is the selection
  std::shared_ptr<const std::string> owned;
  std::optional<Reading> reading;
  std::vector<Sending> sending;

  ~Impl() {
    requests.stop();
    if (thread.joinable()) thread.join();
    if (reading) ::close(reading->fd);
    for (auto& s : sending) ::close(s.fd);
    for (auto* offer : offers) dropOffer(offer);
    if (selection) dropOffer(selection);
    if (source) zwlr_data_control_source_v1_destroy(source);
    if (device) zwlr_data_control_device_v1_destroy(device);
    if (manager) zwlr_data_control_manager_v1_destroy(manager);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
  }

  static void dropOffer(Offer* offer) {
    zwlr_data_control_offer_v1_destroy(offer->offer);
    delete offer;
  }

  // ---- the protocol's events

  static const zwlr_data_control_offer_v1_listener offerListener;
  static const zwlr_data_control_device_v1_listener deviceListener;
  static const zwlr_data_control_source_v1_listener sourceListener;

  void introduced(zwlr_data_control_offer_v1* id) {
    auto* offer = new Offer{id, {}};
    zwlr_data_control_offer_v1_add_listener(id, &offerListener, offer);
    offers.push_back(offer);
  }

  void selected(zwlr_data_control_offer_v1* id) {
    if (selection) dropOffer(selection);
    selection = nullptr;
    auto it = std::find_if(offers.begin(), offers.end(), [&](Offer* o) { return o->offer == id; });
    if (it != offers.end()) {
      selection = *it;
      offers.erase(it);
    }
    if (selection && selection->has(kOwnMarker)) return;
    requests.changed();
  }

  void cancelled(zwlr_data_control_source_v1* cancelledSource) {
    if (cancelledSource == source) {
      source = nullptr;
      owned.reset();
    }
    zwlr_data_control_source_v1_destroy(cancelledSource);
  }

  void send(int fd) {
    if (!owned) {
      ::close(fd);
      return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    sending.push_back({fd, owned, 0, Clock::now()});
  }

  // ---- requests

  void startRead(Request request) {
    if (owned && selection && selection->has(kOwnMarker)) {
      request.readDone(owned->size() > request.limit ? Read{ReadStatus::tooLarge, {}}
                                                     : Read{ReadStatus::text, *owned});
      return;
    }
    const char* type = nullptr;
    for (const char* t : kTextTypes) {
      if (selection && selection->has(t)) {
        type = t;
        break;
      }
    }
    int fds[2];
    if (!type) {
      request.readDone({ReadStatus::empty, {}});
      return;
    }
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      request.readDone({ReadStatus::failed, {}});
      return;
    }
    zwlr_data_control_offer_v1_receive(selection->offer, type, fds[1]);
    wl_display_flush(display);
    ::close(fds[1]);
    reading.emplace();
    reading->request = std::move(request);
    reading->fd = fds[0];
    reading->deadline = Clock::now() + kReadPatience;
  }

  void finishRead(Read result) {
    ::close(reading->fd);
    auto done = std::move(reading->request.readDone);
    reading.reset();
    done(std::move(result));
  }

  void readMore() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(reading->fd, buffer, sizeof buffer);
      if (n > 0) {
        if (reading->data.size() + static_cast<std::size_t>(n) > reading->request.limit) {
          finishRead({ReadStatus::tooLarge, {}});
          return;
        }
        reading->data.append(buffer, static_cast<std::size_t>(n));
        reading->deadline = Clock::now() + kReadPatience;
        continue;
      }
      if (n == 0) {
        finishRead({ReadStatus::text, std::move(reading->data)});
        return;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) finishRead({ReadStatus::failed, {}});
      return;
    }
  }

  void own(Request request) {
    auto* fresh = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_add_listener(fresh, &sourceListener, this);
    for (const char* type : kTextTypes) zwlr_data_control_source_v1_offer(fresh, type);
    zwlr_data_control_source_v1_offer(fresh, kOwnMarker);
    zwlr_data_control_device_v1_set_selection(device, fresh);
    // Only now: a source destroyed while it is the selection would empty the clipboard first.
    if (source) zwlr_data_control_source_v1_destroy(source);
    source = fresh;
    owned = std::make_shared<const std::string>(std::move(request.text));
    // The compositor has made it the selection unless it cancelled the source meanwhile.
    const bool reached = wl_display_roundtrip(display) >= 0;
    request.writeDone(reached && source == fresh);
  }

  void sendMore(std::size_t index) {
    auto& s = sending[index];
    while (s.offset < s.data->size()) {
      const ssize_t n = ::write(s.fd, s.data->data() + s.offset, s.data->size() - s.offset);
      if (n > 0) {
        s.offset += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      break;  // the reader went away
    }
    ::close(s.fd);
    sending.erase(sending.begin() + static_cast<std::ptrdiff_t>(index));
  }

  // The compositor went away: every request from now on fails at once.
  void failEverything() {
    if (reading) finishRead({ReadStatus::failed, {}});
    requests.failAll();
  }

  bool startNext() {
    return requests.serveNext([this](Request r) { startRead(std::move(r)); },
                              [this](Request r) { own(std::move(r)); });
  }

  void run() {
    for (;;) {
      if (requests.stopping()) return;
      if (lost) {
        failEverything();
        pollfd wakeFd{requests.fd(), POLLIN, 0};
        if (::poll(&wakeFd, 1, -1) > 0) requests.drain();
        continue;
      }
      while (!reading && startNext()) {
      }
      if (!lost && wl_display_dispatch_pending(display) < 0) lost = true;
      if (lost) continue;
      while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
          lost = true;
          break;
        }
      }
      if (lost) continue;
      wl_display_flush(display);
      std::vector<pollfd> fds{{wl_display_get_fd(display), POLLIN, 0}, {requests.fd(), POLLIN, 0}};
      const bool watchingRead = reading.has_value();
      if (watchingRead) fds.push_back({reading->fd, POLLIN, 0});
      const std::size_t firstSend = fds.size();
      for (const auto& s : sending) fds.push_back({s.fd, POLLOUT, 0});
      const int timeout = reading || !sending.empty() ? 1000 : -1;
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        if (wl_display_read_events(display) < 0) lost = true;
      } else {
        wl_display_cancel_read(display);
      }
      if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP))) lost = true;
      if (ready > 0 && (fds[1].revents & POLLIN)) requests.drain();
      if (watchingRead && reading && ready > 0 && fds[2].revents) readMore();
      // Back to front, since a finished transfer leaves the list.
      for (std::size_t i = fds.size(); i-- > firstSend;)
        if (ready > 0 && fds[i].revents) sendMore(i - firstSend);
      expire();
      if (!lost && wl_display_dispatch_pending(display) < 0) lost = true;
    }
  }

  void expire() {
    const auto now = Clock::now();
    if (reading && now >= reading->deadline) finishRead({ReadStatus::failed, {}});
    for (std::size_t i = sending.size(); i-- > 0;) {
      if (now - sending[i].started < kSendPatience) continue;
      ::close(sending[i].fd);
      sending.erase(sending.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
};

const zwlr_data_control_offer_v1_listener WaylandClipboard::Impl::offerListener{
    .offer = [](void* data, zwlr_data_control_offer_v1*,
                const char* type) { static_cast<Offer*>(data)->types.emplace_back(type); },
};

const zwlr_data_control_device_v1_listener WaylandClipboard::Impl::deviceListener{
    .data_offer = [](void* data, zwlr_data_control_device_v1*,
                     zwlr_data_control_offer_v1* id) { static_cast<Impl*>(data)->introduced(id); },
    .selection = [](void* data, zwlr_data_control_device_v1*,
                    zwlr_data_control_offer_v1* id) { static_cast<Impl*>(data)->selected(id); },
    .finished = [](void* data,
                   zwlr_data_control_device_v1*) { static_cast<Impl*>(data)->lost = true; },
};

const zwlr_data_control_source_v1_listener WaylandClipboard::Impl::sourceListener{
    .send = [](void* data, zwlr_data_control_source_v1*, const char*,
               std::int32_t fd) { static_cast<Impl*>(data)->send(fd); },
    .cancelled =
        [](void* data, zwlr_data_control_source_v1* source) {
          static_cast<Impl*>(data)->cancelled(source);
        },
};

namespace {

const wl_registry_listener registryListener{
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t) {
          auto* impl = static_cast<WaylandClipboard::Impl*>(data);
          if (std::strcmp(interface, wl_seat_interface.name) == 0 && !impl->seat) {
            impl->seat =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
          } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
                     !impl->manager) {
            impl->manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
          }
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

}  // namespace

std::shared_ptr<WaylandClipboard> WaylandClipboard::open() {
  std::shared_ptr<WaylandClipboard> clipboard(new WaylandClipboard());
  clipboard->impl_ = std::make_unique<Impl>(*clipboard);
  Impl* impl = clipboard->impl_.get();
  impl->display = wl_display_connect(nullptr);
  if (!impl->display) return nullptr;
  impl->registry = wl_display_get_registry(impl->display);
  wl_registry_add_listener(impl->registry, &registryListener, impl);
  if (wl_display_roundtrip(impl->display) < 0 || !impl->seat || !impl->manager) return nullptr;
  if (!impl->requests.valid()) return nullptr;
  impl->device = zwlr_data_control_manager_v1_get_data_device(impl->manager, impl->seat);
  zwlr_data_control_device_v1_add_listener(impl->device, &Impl::deviceListener, impl);
  // The first selection arrives now: what the clipboard holds at start.
  if (wl_display_roundtrip(impl->display) < 0) return nullptr;
  impl->thread = std::thread([impl] {
    pthread_setname_np(pthread_self(), "vorlane.clip");
    impl->run();
  });
  return clipboard;
}

WaylandClipboard::WaylandClipboard() = default;

WaylandClipboard::~WaylandClipboard() = default;

}  // namespace vorlane::platform
