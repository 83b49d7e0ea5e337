"""End to end: a phone drives the built agent under a private Xvfb.

Usage: dispatch_e2e.py <path to vorlane-agent>
"""

import asyncio
import sys
import time
import unittest

from Xlib import X, XK, display as xdisplay

from agent_harness import Agent, Phone, Xvfb, focused_window

AGENT = None
PTY_OUTPUT, PTY_INPUT, SCREEN_FRAME = 1, 2, 3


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


class WithDisplay(unittest.IsolatedAsyncioTestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb(1280, 800)
        cls.agent = Agent(AGENT, display=cls.xvfb.display)
        cls.token = cls.agent.token()
        cls.agent.start()

    @classmethod
    def tearDownClass(cls):
        code = cls.agent.stop()
        cls.agent.cleanup()
        cls.xvfb.stop()
        assert code == 0, f"agent exit status {code}"

    async def phone(self):
        phone = await Phone.connect(self.agent.port)
        ok, status = await phone.authenticate(self.token)
        self.assertEqual(ok["version"], "1")
        self.assertTrue(ok["hostname"])
        return phone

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

    async def test_screen_frames_and_info(self):
        phone = await self.phone()
        await phone.send(type="screen_start", fps=10, max_width=640, quality=0.5)
        info = await phone.next_text(10)
        self.assertEqual(info, {"type": "screen_info", "width": 1280, "height": 800})
        frame = await phone.next_binary(10)
        self.assertEqual(frame[0], SCREEN_FRAME)
        self.assertEqual(frame[1:3], b"\xff\xd8", "a JPEG image")
        await phone.send(type="screen_stop")
        await phone.close()

    async def test_pointer_and_text_reach_the_display(self):
        x = xdisplay.Display(self.xvfb.display)
        root = x.screen().root
        focused_window(x)

        phone = await self.phone()
        await phone.send(type="mouse_move_to", x=0.25, y=0.5)
        await phone.send(type="text", text="Hi")
        await phone.send(type="ping")
        self.assertEqual(await phone.next_text(), {"type": "pong"})

        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            pointer = root.query_pointer()
            if (pointer.root_x, pointer.root_y) == (320, 400):
                break
            time.sleep(0.02)
        self.assertEqual((pointer.root_x, pointer.root_y), (320, 400))

        keysyms = []
        deadline = time.monotonic() + 5
        while len(keysyms) < 2 and time.monotonic() < deadline:
            while x.pending_events():
                event = x.next_event()
                if event.type == X.KeyPress:
                    shifted = 1 if event.state & X.ShiftMask else 0
                    keysym = x.keycode_to_keysym(event.detail, shifted)
                    if keysym not in (XK.XK_Shift_L, XK.XK_Shift_R):
                        keysyms.append(XK.keysym_to_string(keysym))
            time.sleep(0.02)
        self.assertEqual(keysyms, ["H", "i"])
        await phone.close()
        x.close()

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


class WithoutDisplay(unittest.IsolatedAsyncioTestCase):
    async def test_screen_start_without_permission(self):
        agent = Agent(AGENT)
        token = agent.token()
        agent.start()
        try:
            phone = await Phone.connect(agent.port)
            ok, status = await phone.authenticate(token)
            self.assertFalse(status["screen_recording"])
            await phone.send(type="screen_start")
            self.assertEqual(await phone.next_text(),
                             {"type": "error",
                              "message": "Screen Recording permission is not granted on the Mac."})
            await phone.send(type="ping")
            self.assertEqual(await phone.next_text(), {"type": "pong"})
            self.assertEqual(phone.binaries, [], "no frames")
            await phone.close()
        finally:
            self.assertEqual(agent.stop(), 0)
            agent.cleanup()


if __name__ == "__main__":
    AGENT = sys.argv.pop(1)
    unittest.main(verbosity=2)
