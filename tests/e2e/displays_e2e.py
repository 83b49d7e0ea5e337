"""End to end: the "displays" extension of the built agent on a desktop with two displays.

Usage: displays_e2e.py <vorlane-agent> <vorlane>                        (Xvfb, two monitors)
       displays_e2e.py <vorlane-agent> <vorlane> --sway <test client>   (two headless outputs)

Each display shows a colour of its own: a frame of each is that colour, a click on the second
lands on it, removing it while it streams ends the stream with the stopped text, and a phone
that asks for no extension sees nothing new. The client's `displays` and `screenshot --display`
run against the same agent. On sway the suite exits 77 where sway is missing.
"""

import asyncio
import glob
import io
import os
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

import dispatch_e2e
from agent_harness import Agent, Phone
from display_servers import Sway, Window, Xvfb, sway_installed
from vorlane_protocol import Channel, ClientType, ExtensionType, Feature, ServerType, Text

CLIENT = None

LEFT_RGB, RIGHT_RGB = (200, 40, 40), (40, 180, 60)
DISPLAY_GONE = Text.SCREEN_CAPTURE_STOPPED_PREFIX + "The display is no longer connected"
ORIGINAL_TYPES = {v for k, v in vars(ServerType).items() if not k.startswith("_")}


class TwoMonitorXvfb:
    """Xvfb 1280x800 split by `xrandr --setmonitor` into "left" (the primary) and "right", each
    covered by a window of its own colour that reports button presses."""

    first, second = "left", "right"
    areas = {"left": (0, 0, 640, 800), "right": (640, 0, 640, 800)}

    def __init__(self):
        from Xlib import X, display as xdisplay
        self.X = X
        self.xvfb = Xvfb(1280, 800)
        self.x = xdisplay.Display(self.xvfb.display)
        screen = self.x.screen()
        self.windows = {}
        for name, rgb in ((self.first, LEFT_RGB), (self.second, RIGHT_RGB)):
            left, top, width, height = self.areas[name]
            pixel = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]
            window = screen.root.create_window(left, top, width, height, 0, screen.root_depth,
                                               background_pixel=pixel,
                                               event_mask=X.ButtonPressMask,
                                               override_redirect=True)
            window.map()
            self.windows[name] = window
        self.x.sync()
        self.xrandr("--setmonitor", "*left", "640/170x800/226+0+0", "none")
        self.xrandr("--setmonitor", "right", "640/170x800/226+640+0", "none")

    def xrandr(self, *args):
        subprocess.run(["xrandr", *args], env=dict(os.environ, DISPLAY=self.xvfb.display),
                       check=True, capture_output=True, timeout=10)

    def agent(self, binary):
        return Agent(binary, display=self.xvfb.display)

    def ready_for_input(self):
        pass

    def change_the_layout(self):
        """Adds a display and removes it again."""
        self.xrandr("--setmonitor", "extra", "320/85x200/56+0+0", "none")
        time.sleep(2.5)
        self.xrandr("--delmonitor", "extra")

    def remove_second(self):
        self.xrandr("--delmonitor", self.second)

    def forget_clicks(self):
        self._presses()

    def click_seen(self, name, x, y, timeout=10.0):
        """Whether the one button press since forget_clicks() hit display `name` at (x, y) of
        it; None where this desktop cannot tell."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self._presses()
            if found:
                left, top, _, _ = self.areas[name]
                return found == [(name, left + x, top + y)]
            time.sleep(0.05)
        return False

    def _presses(self):
        names = {w.id: n for n, w in self.windows.items()}
        out = []
        while self.x.pending_events():
            event = self.x.next_event()
            if event.type == self.X.ButtonPress:
                out.append((names.get(event.window.id), event.root_x, event.root_y))
        return out

    def stop(self):
        self.x.close()
        self.xvfb.stop()


class TwoOutputSway:
    """Headless sway with a second output from `swaymsg create_output`, to the right of the
    first and of another size. The first shows its colour as the output's background; the test
    client's window fills the second, in the second colour, and reports what reaches it."""

    first, second = "HEADLESS-1", "HEADLESS-2"
    areas = {"HEADLESS-1": (0, 0, 1280, 720), "HEADLESS-2": (1280, 0, 1024, 768)}

    def __init__(self, client):
        self.sway = Sway(1280, 720)
        try:
            self.swaymsg("create_output")
            self.swaymsg("output", self.first, "pos", "0", "0")
            self.swaymsg("output", self.second, "mode", "1024x768", "pos", "1280", "0")
            self.swaymsg("output", self.first, "bg", "#%02x%02x%02x" % LEFT_RGB, "solid_color")
            self.swaymsg("focus", "output", self.second)
            self.window = Window(client, self.sway.socket, (RIGHT_RGB[0] << 16)
                                 | (RIGHT_RGB[1] << 8) | RIGHT_RGB[2])
        except Exception:
            self.sway.stop()
            raise

    def swaymsg(self, *args):
        socket = glob.glob(os.path.join(self.sway.runtime, "sway-ipc.*.sock"))[0]
        subprocess.run(["swaymsg", *args], env=dict(os.environ, SWAYSOCK=socket), check=True,
                       capture_output=True, timeout=10)

    def agent(self, binary):
        return Agent(binary, wayland_display=self.sway.socket)

    def ready_for_input(self):
        pass

    def change_the_layout(self):
        """Adds an output (sway cannot take it away again)."""
        self.swaymsg("create_output")
        time.sleep(2.5)

    # sway 1.7 has no "unplug", and "disable" leaves a headless output as it was.
    remove_second = None

    def forget_clicks(self):
        self.window.clear()

    def click_seen(self, name, x, y, timeout=10.0):
        if name != self.second:
            return None  # no client of ours there to hear it
        def pressed(lines):
            return "button 272 1" in lines
        if not self.window.wait(pressed, timeout):
            return False
        with self.window.changed:
            lines = list(self.window.lines)
        moves = [l.split() for l in lines[:lines.index("button 272 1")] if l.startswith("motion")]
        return bool(moves) and (float(moves[-1][1]), float(moves[-1][2])) == (x, y)

    def stop(self):
        self.window.stop()
        self.sway.stop()


def colour_near(image, rgb, tolerance=40):
    pixel = image.convert("RGB").getpixel((image.width // 2, image.height // 2))
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, rgb)), pixel


class Displays(dispatch_e2e.OnDesktop):
    """One agent on the two-display desktop for the whole class."""

    async def page(self):
        """A client that asks for the extension: auth_ok grants it, then the list arrives."""
        phone = await Phone.connect(self.agent.port)
        await phone.send(type=ClientType.AUTH, token=self.token, client_name="e2e",
                         features=[Feature.DISPLAYS, "no-such-feature"])
        ok = await phone.next_text()
        self.assertEqual(ok.get("features"), [Feature.DISPLAYS], ok)
        self.assertEqual((await phone.next_text())["type"], ServerType.STATUS)
        listing = await phone.next_text(timeout=10)
        self.assertEqual(listing["type"], ExtensionType.DISPLAYS, listing)
        return phone, {d["name"]: d for d in listing["displays"]}

    async def frame_of(self, phone, **start):
        """The first whole frame of a stream started with `start`, as an image."""
        await phone.send(type=ClientType.SCREEN_START, fps=10, max_width=1280, quality=0.8, **start)
        info = await phone.next_text(timeout=10)
        self.assertEqual(info["type"], ServerType.SCREEN_INFO, info)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            frame = await phone.next_binary(timeout=10)
            if frame[0] == Channel.SCREEN_FRAME:
                return info, Image.open(io.BytesIO(frame[1:]))
        self.fail("no frame")

    async def test_each_display_streams_its_own_colour(self):
        phone, displays = await self.page()
        first, second = self.desktop.first, self.desktop.second
        self.assertIs(displays[first]["main"], True)
        self.assertIs(displays[second]["main"], False)
        for name, rgb in ((first, LEFT_RGB), (second, RIGHT_RGB)):
            display = displays[name]
            x, y, width, height = self.desktop.areas[name]
            self.assertEqual((display["x"], display["y"], display["width"], display["height"],
                              display["pixel_width"], display["pixel_height"]),
                             (x, y, width, height, width, height))
            info, image = await self.frame_of(phone, display=display["id"])
            self.assertEqual((info["width"], info["height"]), (width, height))
            self.assertEqual(image.size, (width, height))
            near, pixel = colour_near(image, rgb)
            self.assertTrue(near, f"{name}: {pixel}, not {rgb}")
        await phone.send(type=ClientType.SCREEN_STOP)
        await phone.close()

    async def test_a_click_on_the_second_display_lands_on_it(self):
        phone, displays = await self.page()
        for name, start in ((self.desktop.second, {"display": displays[self.desktop.second]["id"]}),
                            # Without a display named, fractions are of the main display again.
                            (self.desktop.first, {})):
            await self.frame_of(phone, **start)
            self.desktop.forget_clicks()
            await phone.send(type=ClientType.MOUSE_MOVE_TO, x=0.25, y=0.5)
            await phone.send(type=ClientType.CLICK, button="left", count=1)
            _, _, width, height = self.desktop.areas[name]
            seen = await asyncio.to_thread(self.desktop.click_seen, name, width // 4, height // 2)
            if seen is not None:
                self.assertTrue(seen, name)
        await phone.send(type=ClientType.SCREEN_STOP)
        await phone.close()

    async def test_the_client_lists_displays_and_shoots_one(self):
        env = dict(os.environ, VORLANE_TOKEN=self.token,
                   XDG_CONFIG_HOME=tempfile.mkdtemp(prefix="vorlane-displays-e2e-"))
        target = f"127.0.0.1:{self.agent.port}"
        listed = subprocess.run([CLIENT, "displays", target], env=env, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        lines = {line.split()[1]: line for line in listed.stdout.splitlines()}
        for name, main in ((self.desktop.first, " main"), (self.desktop.second, "")):
            _, _, width, height = self.desktop.areas[name]
            self.assertRegex(lines[name], rf"^\d+ {name} {width}x{height}{main}$")
        right_id = lines[self.desktop.second].split()[0]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "right.jpg")
            shot = subprocess.run([CLIENT, "screenshot", target, path, "--display", right_id],
                                  env=env, capture_output=True, text=True, timeout=60)
            self.assertEqual(shot.returncode, 0, shot.stderr)
            near, pixel = colour_near(Image.open(path), RIGHT_RGB)
            self.assertTrue(near, pixel)
            gone = subprocess.run([CLIENT, "screenshot", target, path, "--display", "12345"],
                                  env=env, capture_output=True, text=True, timeout=60)
            self.assertEqual(gone.returncode, 247, gone.stderr)
            self.assertIn("The display is no longer connected", gone.stderr)

    async def test_zz_removing_the_streamed_display_ends_its_stream(self):
        # Runs last: the second display is gone afterwards.
        if self.desktop.remove_second is None:
            self.skipTest("this compositor cannot remove an output")
        phone, displays = await self.page()
        await self.frame_of(phone, display=displays[self.desktop.second]["id"])
        self.desktop.remove_second()
        ended, relisted = None, None
        deadline = time.monotonic() + 15
        while (ended is None or relisted is None) and time.monotonic() < deadline:
            try:
                message = await phone.next_text(timeout=max(0.1, deadline - time.monotonic()))
            except (TimeoutError, asyncio.TimeoutError):
                break
            if message["type"] == ServerType.ERROR:
                ended = message["message"]
            elif message["type"] == ExtensionType.DISPLAYS:
                relisted = [d["name"] for d in message["displays"]]
        self.assertEqual(ended, DISPLAY_GONE)
        self.assertIsNotNone(relisted)
        self.assertNotIn(self.desktop.second, relisted)
        # The stream has ended: no frame follows.
        phone.binaries.clear()
        with self.assertRaises(TimeoutError):
            await phone.next_binary(timeout=1.5)
        await phone.close()

    async def test_a_display_added_is_announced(self):
        phone, displays = await self.page()
        change = asyncio.create_task(asyncio.to_thread(self.desktop.change_the_layout))
        added = None
        deadline = time.monotonic() + 15
        while added is None and time.monotonic() < deadline:
            message = await phone.next_text(timeout=max(0.1, deadline - time.monotonic()))
            if message["type"] == ExtensionType.DISPLAYS:
                names = {d["name"] for d in message["displays"]}
                added = (names - set(displays)) or None
        await change
        self.assertIsNotNone(added, "no list with the new display")
        await phone.close()

    async def test_a_phone_that_asks_for_nothing_sees_nothing_new(self):
        phone = await Phone.connect(self.agent.port)
        ok, _ = await phone.authenticate(self.token)
        self.assertNotIn("features", ok)
        # A "display" member from such a phone is not heard: the main display streams.
        _, image = await self.frame_of(phone, display=12345)
        self.assertEqual(image.size, self.desktop.areas[self.desktop.first][2:])
        self.assertTrue(colour_near(image, LEFT_RGB)[0])
        await phone.send(type=ClientType.SCREEN_STOP)
        # A layout change, and longer than the agent takes to notice it.
        await asyncio.to_thread(self.desktop.change_the_layout)
        texts = list(phone.texts)
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            try:
                texts.append(await phone.next_text(timeout=deadline - time.monotonic()))
            except (TimeoutError, asyncio.TimeoutError):
                break
        for message in texts:
            self.assertIn(message["type"], ORIGINAL_TYPES, message)
        await phone.close()


def main():
    global CLIENT
    dispatch_e2e.AGENT, CLIENT = sys.argv[1], sys.argv[2]
    if sys.argv[3:4] == ["--sway"]:
        if not sway_installed():
            print("sway is not installed")
            sys.exit(77)
        dispatch_e2e.DESKTOP = lambda: TwoOutputSway(sys.argv[4])
    else:
        dispatch_e2e.DESKTOP = TwoMonitorXvfb
    unittest.main(argv=[sys.argv[0]], verbosity=2)


if __name__ == "__main__":
    main()
