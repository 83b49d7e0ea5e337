"""End to end: a phone drives the built agent on a private desktop.

Usage: dispatch_e2e.py <path to vorlane-agent>                   (under Xvfb)
       dispatch_e2e.py <path to vorlane-agent> --sway <test client>  (the display cases, on sway)
       dispatch_e2e.py <path to vorlane-agent> --mutter <test client>  (the same, on GNOME)

On sway and mutter the display cases run again with the same assertions; exits 77 where the
compositor is missing.
"""

import asyncio
import io
import os
import socket
import sys
import tempfile
import time
import unittest

from PIL import Image

from agent_harness import Agent, Phone
from vorlane_protocol import Channel, Modifier, Text
from desktops import SwayDesktop, XvfbDesktop
from display_servers import sway_installed

AGENT = None
DESKTOP = None  # makes the desktop the display cases run on
PTY_OUTPUT, PTY_INPUT, SCREEN_FRAME = Channel.PTY_OUTPUT, Channel.PTY_INPUT, Channel.SCREEN_FRAME
COMMAND = Modifier.COMMAND


async def read_terminal_until(phone, marker, timeout=10.0):
    """Terminal output up to and including `marker`, and the number of frames it took."""
    seen = b""
    frames = 0
    deadline = time.monotonic() + timeout
    while marker not in seen:
        frame = await phone.next_binary(max(0.1, deadline - time.monotonic()))
        if frame[0] == PTY_OUTPUT:
            seen += frame[1:]
            frames += 1
    return seen, frames


class OnDesktop(unittest.IsolatedAsyncioTestCase):
    """One agent on one desktop for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = DESKTOP()
        try:
            cls.agent = cls.desktop.agent(AGENT)
            cls.token = cls.agent.token()
            cls.agent.start()
            cls.desktop.ready_for_input()
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        code = None
        if getattr(cls, "agent", None):
            code = cls.agent.stop()
            cls.agent.cleanup()
        cls.desktop.stop()
        assert code in (0, None), f"agent exit status {code}"

    async def phone(self):
        phone = await Phone.connect(self.agent.port)
        ok, status = await phone.authenticate(self.token)
        self.assertEqual(ok["version"], "1")
        self.assertTrue(ok["hostname"])
        self.assertIs(status["screen_recording"], True, status)
        self.assertIs(status["accessibility"], True, status)
        return phone


class Session(OnDesktop):
    """What the phone does that no display takes part in."""

    async def test_ping_and_bad_messages_in_both_states(self):
        phone = await Phone.connect(self.agent.port)
        for text, expected in (("not json", None), ('{"type":"nope"}', 'unknownType("nope")')):
            await phone.ws.send(text)
            reply = await phone.next_text()
            self.assertEqual(reply["type"], "error")
            self.assertTrue(reply["message"].startswith("Bad message: "), reply)
            if expected:
                self.assertEqual(reply["message"], "Bad message: " + expected)
        # Still pending and still open: the right token authenticates.
        await phone.authenticate(self.token)
        await phone.send(type="ping")
        self.assertEqual(await phone.next_text(), {"type": "pong"})
        await phone.send(type="pty_open")
        self.assertEqual(await phone.next_text(),
                         {"type": "error", "message": 'Bad message: missingField("cols")'})
        await phone.send(type="ping")
        self.assertEqual(await phone.next_text(), {"type": "pong"})
        await phone.close()

    async def test_terminal_survives_the_phone_and_replays(self):
        phone = await self.phone()
        await phone.send(type="pty_open", cols=100, rows=30)
        await phone.send_binary(PTY_INPUT, b"echo vorlane-$((6*7))\n")
        await read_terminal_until(phone, b"vorlane-42")
        await phone.close()

        phone = await self.phone()
        await phone.send(type="pty_open", cols=100, rows=30)
        replay, frames = await read_terminal_until(phone, b"vorlane-42")
        self.assertEqual(frames, 1, "the earlier output comes back in one frame")
        await phone.send_binary(PTY_INPUT, b"exit 7\n")
        exited = await phone.next_text(10)
        self.assertEqual(exited, {"type": "pty_exited", "status": 7})

        # A new shell replays nothing of the old one; pty_close ends it.
        phone.binaries.clear()
        await phone.send(type="pty_open", cols=80, rows=24)
        await phone.send_binary(PTY_INPUT, b"echo fresh-$((1+1))\n")
        fresh, _ = await read_terminal_until(phone, b"fresh-2")
        self.assertNotIn(b"vorlane-42", fresh)
        await phone.send(type="pty_close")
        exited = await phone.next_text(10)
        self.assertEqual(exited["type"], "pty_exited")
        await phone.close()

    async def test_keep_awake_is_answered_and_stored(self):
        phone = await self.phone()
        for _ in range(2):  # the same value again still answers
            await phone.send(type="keep_awake", on=True)
            status = await phone.next_text()
            self.assertEqual(status["type"], "status")
            self.assertTrue(status["on"])
        deadline = time.monotonic() + 5
        while self.agent.settings().get("keepAwake") is not True and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIs(self.agent.settings().get("keepAwake"), True)
        await phone.send(type="keep_awake", on=False)
        self.assertFalse((await phone.next_text())["on"])
        await phone.close()



class Display(OnDesktop):
    """Screen and input, written once for every desktop."""

    async def settled(self, phone):
        """Returns once the agent has handled every message sent before."""
        await phone.send(type="ping")
        self.assertEqual(await phone.next_text(), {"type": "pong"})

    def shows(self, frame, rgb, where=(0.8, 0.2)):
        """Whether the JPEG frame shows rgb at `where` (fractions, away from the pointer), and
        the pixel there."""
        image = Image.open(io.BytesIO(frame[1:])).convert("RGB")
        pixel = image.getpixel((int(where[0] * image.width), int(where[1] * image.height)))
        want = ((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)
        return all(abs(got - w) < 12 for got, w in zip(pixel, want)), pixel

    def test_the_log_names_the_backend(self):
        self.assertIn(self.desktop.backend_log(), self.agent.log_text())

    async def test_screen_frames_and_info_follow_the_screen(self):
        width, height = self.desktop.width, self.desktop.height
        self.desktop.show_color(0x3366CC)
        phone = await self.phone()
        await phone.send(type="screen_start", fps=10, max_width=640, quality=0.8)
        info = await phone.next_text(10)
        self.assertEqual(info, {"type": "screen_info", "width": width, "height": height})
        frame = await phone.next_binary(10)
        self.assertEqual(frame[0], SCREEN_FRAME)
        self.assertEqual(frame[1:3], b"\xff\xd8", "a JPEG image")
        image = Image.open(io.BytesIO(frame[1:]))
        self.assertEqual(image.size, (640, round(640 * height / width)))
        # A slow machine may copy the screen once before the colour is on it.
        shown, pixel = self.shows(frame, 0x3366CC)
        deadline = time.monotonic() + 10
        while not shown and time.monotonic() < deadline:
            shown, pixel = self.shows(await phone.next_binary(10), 0x3366CC)
        self.assertTrue(shown, pixel)

        # A change on the screen reaches the phone in a later frame.
        self.desktop.show_color(0xCC6633)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            shown, pixel = self.shows(await phone.next_binary(10), 0xCC6633)
            if shown:
                break
        self.assertTrue(shown, pixel)
        await phone.send(type="screen_stop")
        await phone.close()

    async def test_pointer_goes_where_the_phone_puts_it(self):
        w, h = self.desktop.width, self.desktop.height
        phone = await self.phone()
        for fx, fy, want in ((0.5, 0.5, (w // 2, h // 2)), (0, 0, (0, 0)),
                             (1, 1, (w - 1, h - 1)), (0.25, 0.5, (w // 4, h // 2)),
                             (-3, 7, (0, h - 1))):
            await phone.send(type="mouse_move_to", x=fx, y=fy)
            await self.settled(phone)
            self.assertEqual(self.desktop.wait_pointer(*want), want, (fx, fy))
        await phone.close()

    async def test_click_and_drag(self):
        cx, cy = self.desktop.width // 2, self.desktop.height // 2
        phone = await self.phone()
        await phone.send(type="mouse_move_to", x=0.5, y=0.5)
        await self.settled(phone)
        self.desktop.wait_pointer(cx, cy)
        self.desktop.clear()
        await phone.send(type="click", button="left", count=1)
        await phone.send(type="click", button="right", count=1)
        want = [("button", "left", True), ("button", "left", False),
                ("button", "right", True), ("button", "right", False)]
        self.desktop.wait(lambda _: len(self.desktop.buttons_and_motion()) >= 4)
        self.assertEqual(self.desktop.buttons_and_motion(), want)

        self.desktop.clear()
        await phone.send(type="mouse_button", button="left", down=True)
        await phone.send(type="mouse_move", dx=40, dy=0)
        await phone.send(type="mouse_button", button="left", down=False)
        self.desktop.wait(lambda events: ("button", "left", False) in events)
        events = self.desktop.buttons_and_motion()
        self.assertEqual(events[0], ("button", "left", True), events)
        self.assertEqual(events[-1], ("button", "left", False), events)
        self.assertEqual(events[-2], ("motion", cx + 40, cy), "moved while held: a drag")
        await phone.close()

    async def test_scroll_goes_in_pixels(self):
        phone = await self.phone()
        await phone.send(type="mouse_move_to", x=0.5, y=0.5)
        self.desktop.clear()
        await phone.send(type="scroll", dx=-75, dy=130)
        await self.settled(phone)
        # A display that scrolls by steps shows the whole steps of it; one of pixels, all.
        step = self.desktop.scroll_step
        want = (int(-75 / step) * step, int(130 / step) * step)
        self.desktop.wait(lambda _: self.desktop.scrolled() == want)
        self.assertEqual(self.desktop.scrolled(), want)
        await phone.close()

    async def test_text_arrives_in_full(self):
        text = "Hi there, é€ A!"
        phone = await self.phone()
        self.desktop.clear()
        await phone.send(type="text", text=text)
        await self.settled(phone)
        self.desktop.wait(lambda _: len(self.desktop.typed()) >= len(text))
        self.assertEqual(self.desktop.typed(), text)
        await phone.close()

    async def test_command_c_arrives_as_control_c(self):
        phone = await self.phone()
        self.desktop.clear()
        await phone.send(type="char_key", text="c", modifiers=COMMAND)
        await phone.send(type="char_key", text="x", modifiers=0)
        await self.settled(phone)
        keys = lambda: [e for e in self.desktop.events() if e[0] == "key" and e[1]]
        self.desktop.wait(lambda _: len(keys()) >= 2)
        # And Control is let go with the key: the next one comes plain.
        self.assertEqual(keys(), [("key", "c", True), ("key", "x", False)])
        await phone.close()


class WithoutDisplay(unittest.IsolatedAsyncioTestCase):
    # Whether the agent is pointed at a Wayland socket nobody listens on, as after a crash.
    STALE_WAYLAND = False

    async def test_screen_start_without_permission(self):
        where = {}
        if self.STALE_WAYLAND:
            gone = tempfile.TemporaryDirectory(prefix="vorlane-e2e-gone-")
            self.addCleanup(gone.cleanup)
            where["wayland_display"] = os.path.join(gone.name, "wayland-0")
            with socket.socket(socket.AF_UNIX) as stale:
                stale.bind(where["wayland_display"])
        agent = Agent(AGENT, **where)
        token = agent.token()
        agent.start()
        try:
            phone = await Phone.connect(agent.port)
            ok, status = await phone.authenticate(token)
            self.assertIs(status["screen_recording"], False, status)
            self.assertIs(status["accessibility"], False, status)
            await phone.send(type="screen_start")
            self.assertEqual(await phone.next_text(),
                             {"type": "error",
                              "message": Text.SCREEN_RECORDING_NOT_GRANTED})
            await phone.send(type="ping")
            self.assertEqual(await phone.next_text(), {"type": "pong"})
            self.assertEqual(phone.binaries, [], "no frames")
            await phone.close()
        finally:
            self.assertEqual(agent.stop(), 0)
            agent.cleanup()


def main():
    global AGENT, DESKTOP
    AGENT = sys.argv[1]
    if sys.argv[2:3] == ["--sway"]:
        if not sway_installed():
            print("skipped: sway is not installed")
            sys.exit(77)
        client = sys.argv[3]
        DESKTOP = lambda: SwayDesktop(client)
        WithoutDisplay.STALE_WAYLAND = True
        cases = (Display, WithoutDisplay)
    elif sys.argv[2:3] == ["--mutter"]:
        from gnome_desktop import MutterDesktop, missing_program
        if missing_program():
            print(f"skipped: {missing_program()} is not installed")
            sys.exit(77)
        client = sys.argv[3]
        DESKTOP = lambda: MutterDesktop(client)
        cases = (Display,)
    else:
        DESKTOP = XvfbDesktop
        cases = (Session, Display, WithoutDisplay)
    loader = unittest.defaultTestLoader
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in cases)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
