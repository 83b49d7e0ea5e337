"""The desktops an end-to-end test runs the agent on, each with a window that covers the screen
and an observer of what reaches it, in one vocabulary so that a case is written once:

    ("motion", x, y)              the pointer moved to x, y (pixels of the main display)
    ("button", "left", True)      a button went down (False: up)
    ("scroll", dx, dy)            pixels in the protocol's sense: positive moves content up/left
    ("key", "c", ctrl)            a key went down, with the character it stands for (ignoring
                                  Control) or None, and whether Control was held

XvfbDesktop watches a plain X window through python3-xlib; SwayDesktop reads the lines of the
Wayland test client."""

import time

from agent_harness import Agent
from display_servers import Sway, Window, Xvfb, focused_window


class Desktop:
    # The smallest scroll the display can show, in pixels.
    scroll_step = 1

    def agent(self, binary):
        raise NotImplementedError

    def backend_log(self):
        """The line of the agent's log that says it serves this desktop."""
        raise NotImplementedError

    def wait(self, done, timeout=5.0):
        """Whether done(events) held within `timeout`; the events are those since clear()."""
        deadline = time.monotonic() + timeout
        while True:
            if done(self.events()):
                return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.02)

    def typed(self):
        return "".join(e[1] for e in self.events() if e[0] == "key" and e[1] is not None)

    def buttons_and_motion(self):
        return [e for e in self.events() if e[0] in ("button", "motion")]

    def scrolled(self):
        """The pixels scrolled since clear(), (dx, dy)."""
        steps = [e for e in self.events() if e[0] == "scroll"]
        return sum(e[1] for e in steps), sum(e[2] for e in steps)

    def wait_pointer(self, x, y, timeout=5.0):
        """The pointer position once it is x, y, or the last one seen."""
        self.wait(lambda _: self.pointer() == (x, y), timeout)
        return self.pointer()


class XvfbDesktop(Desktop):
    scroll_step = 50  # the agent turns pixels into wheel clicks of 50

    def __init__(self, width=1280, height=800, rgb=0x202020):
        from Xlib import X, display as xdisplay  # only this desktop needs python3-xlib
        self.X = X
        self.width, self.height = width, height
        self.xvfb = Xvfb(width, height)
        self.x = xdisplay.Display(self.xvfb.display)
        self.root = self.x.screen().root
        self.window = focused_window(
            self.x, event_mask=(X.KeyPressMask | X.ButtonPressMask | X.ButtonReleaseMask
                                | X.PointerMotionMask), background_pixel=rgb)
        self._events = []

    def agent(self, binary):
        return Agent(binary, display=self.xvfb.display)

    def backend_log(self):
        return "screen and input on X display " + self.xvfb.display

    def ready_for_input(self):
        pass

    def show_color(self, rgb):
        self.window.change_attributes(background_pixel=rgb)
        self.window.clear_area()
        self.x.sync()

    def pointer(self):
        reply = self.root.query_pointer()
        return reply.root_x, reply.root_y

    def clear(self):
        self.events()
        self._events = []

    def events(self):
        X = self.X
        wheel = {4: (0, 1), 5: (0, -1), 6: (1, 0), 7: (-1, 0)}
        names = {1: "left", 2: "middle", 3: "right"}
        while self.x.pending_events():
            event = self.x.next_event()
            if event.type == X.MappingNotify:
                # Characters no key has are typed on keycodes the agent maps for them.
                self.x.refresh_keyboard_mapping(event)
            elif event.type == X.MotionNotify:
                self._events.append(("motion", event.root_x, event.root_y))
            elif event.type in (X.ButtonPress, X.ButtonRelease) and event.detail in wheel:
                if event.type == X.ButtonPress:
                    dx, dy = wheel[event.detail]
                    self._events.append(("scroll", dx * self.scroll_step, dy * self.scroll_step))
            elif event.type in (X.ButtonPress, X.ButtonRelease):
                self._events.append(("button", names.get(event.detail, str(event.detail)),
                                     event.type == X.ButtonPress))
            elif event.type == X.KeyPress:
                keysym = self.x.keycode_to_keysym(event.detail,
                                                  1 if event.state & X.ShiftMask else 0)
                self._events.append(("key", _keysym_char(keysym),
                                     bool(event.state & X.ControlMask)))
        return list(self._events)

    def stop(self):
        self.x.close()
        self.xvfb.stop()


def _keysym_char(keysym):
    if 0x20 <= keysym <= 0x7E or 0xA0 <= keysym <= 0xFF:
        return chr(keysym)
    if keysym & 0xFF000000 == 0x01000000:
        return chr(keysym & 0xFFFFFF)
    return None  # modifiers, Return and the like


class SwayDesktop(Desktop):

    def __init__(self, client, width=1920, height=1080, rgb=0x202020):
        self.width, self.height = width, height
        self.sway = Sway(width, height)
        self._pointer = None  # Wayland tells a client where the pointer is only on motion
        try:
            self.window = Window(client, self.sway.socket, rgb)
        except Exception:
            self.sway.stop()
            raise

    def agent(self, binary):
        return Agent(binary, wayland_display=self.sway.socket)

    def backend_log(self):
        return "screen and input on Wayland compositor " + self.sway.socket

    def ready_for_input(self):
        # The window has a keyboard only once the agent's virtual keyboard joined the seat.
        if not self.window.wait(lambda lines: "focus" in lines, 10):
            raise RuntimeError("the test window never got the keyboard focus")

    def show_color(self, rgb):
        self.window.paint(rgb)

    def pointer(self):
        with self.window.changed:
            lines = list(self.window.lines)
        for line in reversed(lines):
            w = line.split()
            if len(w) == 3 and w[0] in ("motion", "enter"):
                self._pointer = float(w[1]), float(w[2])
                break
        return self._pointer

    def clear(self):
        self.pointer()  # kept: the lines that told it go
        self.window.clear()

    def events(self):
        out = []
        with self.window.changed:
            lines = list(self.window.lines)
        buttons = {"272": "left", "273": "right", "274": "middle"}
        for line in lines:
            w = line.split()
            if w[0] == "motion" and len(w) == 3:
                out.append(("motion", float(w[1]), float(w[2])))
            elif w[0] == "button" and len(w) == 3:
                out.append(("button", buttons.get(w[1], w[1]), w[2] == "1"))
            elif w[0] == "axis" and len(w) == 3:
                # Wayland's axes grow downwards and rightwards: the other way round.
                value = -float(w[2])
                out.append(("scroll", value, 0) if w[1] == "1" else ("scroll", 0, value))
            elif w[0] == "key" and len(w) >= 5 and w[2] == "1":
                # The client prints the keysym's name, then its text or "-" where it has none.
                name, text = w[3], w[4]
                if name == "space":
                    char = " "
                elif text != "-":
                    char = text
                else:
                    char = name if len(name) == 1 else None
                out.append(("key", char, "ctrl" in w[5:]))
        return out

    def stop(self):
        self.window.stop()
        self.sway.stop()
