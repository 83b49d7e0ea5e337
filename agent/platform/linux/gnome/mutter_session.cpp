#include "platform/linux/gnome/mutter_session.hpp"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdarg>
#include <cstring>

namespace vorlane::platform {
namespace {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kScreenCastStream = "org.gnome.Mutter.ScreenCast.Stream";

// sd-bus waits 25 s by default; a wedged compositor must not hold a capture queue that long.
constexpr std::uint64_t kCallTimeoutUsec = 3'000'000;
// Input waits less: a compositor that stalls loses the event, not the server queue.
constexpr std::uint64_t kEventTimeoutUsec = 500'000;

// An owned reply to one method call, or the error that came instead.
struct Call {
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int result = 0;
  ~Call() {
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
  }
  bool ok() const { return result >= 0; }
  std::string failure(const char* what) const {
    std::string text = std::string(what) + " failed";
    if (error.message) text += std::string(": ") + error.message;
    return text;
  }
};

bool hasOwner(sd_bus* bus, const char* name) {
  Call call;
  call.result = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", &call.error, &call.reply,
                                   "s", name);
  int owned = 0;
  return call.ok() && sd_bus_message_read(call.reply, "b", &owned) >= 0 && owned;
}

}  // namespace

bool mutterOffersRemoteDesktop() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  const bool offered = hasOwner(bus, kRemoteDesktop) && hasOwner(bus, kScreenCast);
  sd_bus_flush_close_unref(bus);
  return offered;
}

std::unique_ptr<MutterSession> MutterSession::open(Kind kind, Cursor cursor, std::string& why) {
  std::unique_ptr<MutterSession> session(new MutterSession());
  if (!session->start(kind, cursor, why)) return nullptr;
  return session;
}

bool MutterSession::start(Kind kind, Cursor cursor, std::string& why) {
  kind_ = kind;
  if (sd_bus_open_user(&bus_) < 0) {
    bus_ = nullptr;
    why = "no session bus";
    return false;
  }
  sd_bus_set_method_call_timeout(bus_, kCallTimeoutUsec);

  // Mutter leaving the bus ends every session it had; nothing says so on the session itself.
  std::string owner = std::string(
                          "type='signal',sender='org.freedesktop.DBus',"
                          "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                          "arg0='") +
                      kScreenCast + "'";
  sd_bus_add_match(
      bus_, &ownerSlot_, owner.c_str(),
      [](sd_bus_message*, void* data, sd_bus_error*) {
        static_cast<MutterSession*>(data)->closed_ = true;
        return 0;
      },
      this);

  std::string sessionId;
  if (kind == Kind::input) {
    Call create;
    create.result =
        sd_bus_call_method(bus_, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop,
                           "CreateSession", &create.error, &create.reply, "");
    const char* path = nullptr;
    if (!create.ok() || sd_bus_message_read(create.reply, "o", &path) < 0) {
      why = create.failure("creating a remote-desktop session");
      return false;
    }
    remoteDesktopPath_ = path;
    char* id = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property_string(bus_, kRemoteDesktop, path, kRemoteDesktopSession,
                                       "SessionId", &error, &id);
    sd_bus_error_free(&error);
    if (r < 0 || id == nullptr) {
      why = "the remote-desktop session has no id";
      return false;
    }
    sessionId = id;
    free(id);
  }

  {
    Call create;
    if (kind == Kind::input) {
      create.result =
          sd_bus_call_method(bus_, kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast,
                             "CreateSession", &create.error, &create.reply, "a{sv}", 1,
                             "remote-desktop-session-id", "s", sessionId.c_str());
    } else {
      create.result =
          sd_bus_call_method(bus_, kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast,
                             "CreateSession", &create.error, &create.reply, "a{sv}", 0);
    }
    const char* path = nullptr;
    if (!create.ok() || sd_bus_message_read(create.reply, "o", &path) < 0) {
      why = create.failure("creating a screen-cast session");
      return false;
    }
    screenCastPath_ = path;
  }

  const std::string& controlling = kind == Kind::input ? remoteDesktopPath_ : screenCastPath_;
  const char* controllingInterface =
      kind == Kind::input ? kRemoteDesktopSession : kScreenCastSession;
  sd_bus_match_signal(
      bus_, &closedSlot_, kind == Kind::input ? kRemoteDesktop : kScreenCast, controlling.c_str(),
      controllingInterface, "Closed",
      [](sd_bus_message*, void* data, sd_bus_error*) {
        static_cast<MutterSession*>(data)->closed_ = true;
        return 0;
      },
      this);

  {
    // An empty connector records the primary monitor.
    Call record;
    record.result =
        sd_bus_call_method(bus_, kScreenCast, screenCastPath_.c_str(), kScreenCastSession,
                           "RecordMonitor", &record.error, &record.reply, "sa{sv}", "", 1,
                           "cursor-mode", "u", static_cast<std::uint32_t>(cursor));
    const char* path = nullptr;
    if (!record.ok() || sd_bus_message_read(record.reply, "o", &path) < 0) {
      why = record.failure("recording the primary monitor");
      return false;
    }
    stream_.path = path;
  }
  sd_bus_match_signal(
      bus_, &addedSlot_, kScreenCast, stream_.path.c_str(), kScreenCastStream,
      "PipeWireStreamAdded",
      [](sd_bus_message* message, void* data, sd_bus_error*) {
        auto* self = static_cast<MutterSession*>(data);
        if (sd_bus_message_read(message, "u", &self->stream_.node) >= 0) self->nodeAdded_ = true;
        return 0;
      },
      this);

  if (kind == Kind::layout) return readParameters(why);
  {
    Call started;
    started.result = sd_bus_call_method(bus_, kind == Kind::input ? kRemoteDesktop : kScreenCast,
                                        controlling.c_str(), controllingInterface, "Start",
                                        &started.error, &started.reply, "");
    if (!started.ok()) {
      why = started.failure("starting the session");
      return false;
    }
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!nodeAdded_ && !closed_ && std::chrono::steady_clock::now() < deadline) {
    int r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;
    if (r == 0) sd_bus_wait(bus_, 100'000);
  }
  if (!nodeAdded_) {
    why = "mutter offered no PipeWire stream";
    return false;
  }
  return readParameters(why);
}

bool MutterSession::readParameters(std::string& why) {
  // Parameters: a{sv} with "position" (ii) and "size" (ii) of the recorded monitor.
  Call parameters;
  parameters.result = sd_bus_call_method(
      bus_, kScreenCast, stream_.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      &parameters.error, &parameters.reply, "ss", kScreenCastStream, "Parameters");
  sd_bus_message* m = parameters.reply;
  if (parameters.ok() && sd_bus_message_enter_container(m, 'v', "a{sv}") > 0 &&
      sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      const bool position = key && std::strcmp(key, "position") == 0;
      const bool size = key && std::strcmp(key, "size") == 0;
      if ((position || size) && sd_bus_message_enter_container(m, 'v', "(ii)") > 0) {
        std::int32_t a = 0, b = 0;
        sd_bus_message_read(m, "(ii)", &a, &b);
        if (position) {
          stream_.x = a;
          stream_.y = b;
        } else {
          stream_.width = a;
          stream_.height = b;
        }
        sd_bus_message_exit_container(m);
      } else {
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
  }
  if (stream_.width <= 0 || stream_.height <= 0) {
    why = "mutter did not say the monitor's size";
    return false;
  }
  return true;
}

MutterSession::~MutterSession() {
  if (bus_ == nullptr) return;
  if (!closed_) {
    // Closing the connection would end the session too; stopping says so at once.
    const bool input = kind_ == Kind::input;
    const std::string& path = input ? remoteDesktopPath_ : screenCastPath_;
    if (!path.empty()) {
      sd_bus_message* request = nullptr;
      if (sd_bus_message_new_method_call(
              bus_, &request, input ? kRemoteDesktop : kScreenCast, path.c_str(),
              input ? kRemoteDesktopSession : kScreenCastSession, "Stop") >= 0) {
        sd_bus_message_set_expect_reply(request, 0);
        sd_bus_send(bus_, request, nullptr);
      }
      sd_bus_message_unref(request);
    }
  }
  sd_bus_slot_unref(closedSlot_);
  sd_bus_slot_unref(ownerSlot_);
  sd_bus_slot_unref(addedSlot_);
  sd_bus_flush_close_unref(bus_);
}

bool MutterSession::alive() {
  if (closed_) return false;
  for (;;) {
    int r = sd_bus_process(bus_, nullptr);
    if (r < 0) {
      closed_ = true;
      break;
    }
    if (r == 0) break;
  }
  return !closed_;
}

void MutterSession::send(const char* member, const char* types, ...) {
  if (closed_ || kind_ != Kind::input) return;
  sd_bus_message* request = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(bus_, &request, kRemoteDesktop, remoteDesktopPath_.c_str(),
                                         kRemoteDesktopSession, member);
  if (r >= 0) {
    va_list args;
    va_start(args, types);
    r = sd_bus_message_appendv(request, types, args);
    va_end(args);
  }
  // Each event waits for mutter's answer, briefly: a stalled compositor then costs one event
  // and not an ever longer queue of them, and a refusal is seen.
  if (r >= 0) r = sd_bus_call(bus_, request, kEventTimeoutUsec, &error, &reply);
  // A refused event is skipped; a lost connection ends the session.
  if (r < 0 && !sd_bus_error_is_set(&error)) closed_ = true;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(request);
}

void MutterSession::pointerMotion(double x, double y) {
  send("NotifyPointerMotionAbsolute", "sdd", stream_.path.c_str(), x, y);
}

void MutterSession::pointerButton(std::int32_t evdevButton, bool pressed) {
  send("NotifyPointerButton", "ib", evdevButton, static_cast<int>(pressed));
}

void MutterSession::pointerAxis(double dx, double dy) {
  // Flags: 1 ends the scroll (a finished gesture), 8 says it came from a continuous source.
  send("NotifyPointerAxis", "ddu", dx, dy, std::uint32_t{1 | 8});
}

void MutterSession::keysym(std::uint32_t keysym, bool pressed) {
  send("NotifyKeyboardKeysym", "ub", keysym, static_cast<int>(pressed));
}

}  // namespace vorlane::platform
