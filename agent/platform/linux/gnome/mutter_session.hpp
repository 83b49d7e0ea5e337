#pragma once

// One session with mutter's own screen-cast and remote-desktop services on the session bus,
// over a bus connection of its own: mutter ends the session when that connection closes, so
// a session never outlives the agent. No consent dialog is involved.

#include <cstdint>
#include <memory>
#include <string>

struct sd_bus;
struct sd_bus_slot;

namespace vorlane::platform {

// The stream of the primary monitor: its PipeWire node and where the monitor lies in the
// layout, in the compositor's logical units.
struct MutterStream {
  std::uint32_t node = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string path;  // the stream's object, which absolute pointer motion refers to
};

class MutterSession {
 public:
  enum class Kind {
    screen,  // a screen-cast session only
    input,   // a remote-desktop session, with the screen-cast stream mutter requires for input
    layout,  // a screen-cast session never started: it only says where the monitor is
  };
  enum class Cursor : std::uint32_t { hidden = 0, embedded = 1 };

  // Starts a session and waits (a few seconds at most) for its stream's PipeWire node. No value
  // where mutter does not offer the services or refuses; `why` then says what failed.
  static std::unique_ptr<MutterSession> open(Kind kind, Cursor cursor, std::string& why);
  ~MutterSession();
  MutterSession(const MutterSession&) = delete;
  MutterSession& operator=(const MutterSession&) = delete;

  const MutterStream& stream() const { return stream_; }

  // Reads what the bus has for us; false from the moment mutter closed the session, left the
  // bus or the bus went away. Not thread-safe: one thread (or lock) per session.
  bool alive();

  // Input, each waiting briefly for mutter's answer. Only a session of kind `input` sends
  // them. Pointer positions are in the stream's own units.
  void pointerMotion(double x, double y);
  void pointerButton(std::int32_t evdevButton, bool pressed);
  // Smooth scrolling in pixels, as from a touchpad; the sign follows Wayland's axes.
  void pointerAxis(double dx, double dy);
  void keysym(std::uint32_t keysym, bool pressed);

 private:
  MutterSession() = default;
  bool start(Kind kind, Cursor cursor, std::string& why);
  bool readParameters(std::string& why);
  void send(const char* member, const char* types, ...);

  sd_bus* bus_ = nullptr;
  sd_bus_slot* closedSlot_ = nullptr;
  sd_bus_slot* ownerSlot_ = nullptr;
  sd_bus_slot* addedSlot_ = nullptr;
  Kind kind_ = Kind::screen;
  std::string remoteDesktopPath_;
  std::string screenCastPath_;
  MutterStream stream_;
  bool nodeAdded_ = false;
  bool closed_ = false;
};

// Whether the session bus has mutter's screen-cast and remote-desktop services now.
bool mutterOffersRemoteDesktop();

}  // namespace vorlane::platform
