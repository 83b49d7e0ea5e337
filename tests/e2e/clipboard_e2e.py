"""End to end: the computer's clipboard and the phone's, through the built agent, with a real
clipboard client of the desktop on the other side (xclip on Xvfb, wl-clipboard on sway).

Usage: clipboard_e2e.py <vorlane-agent> <vorlane>           (Xvfb and xclip)
       clipboard_e2e.py <vorlane-agent> <vorlane> --sway    (headless sway and wl-clipboard)

Exits 77 where the desktop or its clipboard tool is missing.
"""

import asyncio
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from agent_harness import Agent, Phone
from display_servers import Sway, Xvfb, sway_installed
from vorlane_protocol import Limits, Text

AGENT = None
CLIENT = None
DESKTOP = None
MIB = Limits.CLIPBOARD_TEXT["value"]
GREETING = "Grüße, Καλημέρα, Привет, 你好, こんにちは \U0001F389"


def mixed_text(size):
    """`size` bytes of UTF-8 from several scripts, never cut inside a character."""
    pieces = ["a", "é", "Ж", "世", "\U0001F389", "\n"]
    out, length, i = [], 0, 0
    while True:
        piece = pieces[i % len(pieces)]
        n = len(piece.encode())
        if length + n > size:
            out.append("z" * (size - length))
            return "".join(out)
        out.append(piece)
        length += n
        i += 1


class XDesktop:
    name = "Xvfb"

    def __init__(self):
        self.server = Xvfb()
        self.env = dict(os.environ, DISPLAY=self.server.display)
        self.env.pop("WAYLAND_DISPLAY", None)

    def agent(self):
        return Agent(AGENT, display=self.server.display)

    def copy(self, text, primary=False):
        # xclip stays behind serving the selection until another owner takes it.
        selection = "primary" if primary else "clipboard"
        subprocess.run(["xclip", "-selection", selection, "-i"], input=text.encode(),
                       env=self.env, check=True, timeout=20, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def paste(self):
        # Empty while nobody owns the clipboard (xclip then exits 1).
        return subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"],
                              env=self.env, capture_output=True, timeout=20).stdout.decode()

    def stop(self):
        self.server.stop()


class SwayDesktop:
    name = "sway"

    def __init__(self):
        self.server = Sway(1280, 800)
        self.runtime = tempfile.mkdtemp(prefix="vorlane-wl-clipboard-")
        self.env = dict(os.environ, WAYLAND_DISPLAY=self.server.socket,
                        XDG_RUNTIME_DIR=self.runtime)
        self.env.pop("DISPLAY", None)

    def agent(self):
        return Agent(AGENT, wayland_display=self.server.socket)

    def copy(self, text, primary=False):
        # wl-copy forks and serves the selection until another client takes it.
        command = ["wl-copy"] + (["--primary"] if primary else [])
        subprocess.run(command, input=text.encode(), env=self.env, check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def paste(self):
        return subprocess.run(["wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"],
                              env=self.env, capture_output=True, timeout=20).stdout.decode()

    def stop(self):
        self.server.stop()
        shutil.rmtree(self.runtime, ignore_errors=True)


async def next_of(phone, kind, timeout=20.0):
    """The next message of type `kind`, failing on any other but "status"."""
    while True:
        message = await phone.next_text(timeout)
        if message["type"] != "status":
            assert message["type"] == kind, message
            return message


async def settled(phone):
    """Everything `phone` was sent before a ping's answer, without the answer."""
    await phone.send(type="ping")
    seen = []
    while True:
        message = await phone.next_text(20.0)
        if message["type"] == "pong":
            return seen
        seen.append(message)


class Clipboard(unittest.TestCase):
    def setUp(self):
        self.desktop = DESKTOP()
        self.agent = self.desktop.agent()
        self.agent.start()
        self.token = self.agent.token()

    def tearDown(self):
        try:
            self.assertEqual(self.agent.stop(), 0)
        finally:
            self.agent.cleanup()
            self.desktop.stop()

    async def page(self, name="page"):
        phone = await Phone.connect(self.agent.port)
        await phone.send(type="auth", token=self.token, client_name=name, features=["clipboard"])
        ok = await phone.next_text()
        self.assertEqual(ok["type"], "auth_ok")
        self.assertEqual(ok["features"], ["clipboard"])
        return phone

    def wait_paste(self, expected, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            text = self.desktop.paste()
            if text == expected or time.monotonic() > deadline:
                return text
            time.sleep(0.1)

    def test_both_directions_with_text_of_any_script(self):
        async def run():
            page = await self.page()
            self.desktop.copy(GREETING)
            self.assertEqual((await next_of(page, "clipboard"))["text"], GREETING)
            await page.send(type="clipboard_set", text="from the phone: Ωμέγα 🚀")
            await next_of(page, "clipboard_set_ok")
            self.assertEqual(self.desktop.paste(), "from the phone: Ωμέγα 🚀")
            # A second owner takes it from the agent, and a third from the second; PRIMARY is
            # not the clipboard.
            self.desktop.copy("second owner")
            self.assertEqual((await next_of(page, "clipboard"))["text"], "second owner")
            self.desktop.copy("only primary", primary=True)
            self.desktop.copy("third owner")
            self.assertEqual((await next_of(page, "clipboard"))["text"], "third owner")
            await page.send(type="clipboard_get")
            self.assertEqual((await next_of(page, "clipboard"))["text"], "third owner")
            await page.close()

        asyncio.run(run())

    def test_one_mebibyte_exactly_and_not_a_byte_more(self):
        async def run():
            page = await self.page()
            exact = mixed_text(MIB)
            await page.send(type="clipboard_set", text=exact)
            await next_of(page, "clipboard_set_ok")
            self.assertTrue(self.wait_paste(exact) == exact, "the desktop read 1 MiB whole")
            await page.send(type="clipboard_set", text=exact + "!")
            self.assertEqual((await next_of(page, "error"))["message"], Text.CLIPBOARD_TOO_LARGE)
            self.assertTrue(self.desktop.paste() == exact, "the refused text changed nothing")

            theirs = mixed_text(MIB - 1) + "#"
            self.desktop.copy(theirs)
            got = (await next_of(page, "clipboard"))["text"]
            self.assertTrue(got == theirs, f"got {len(got.encode())} bytes")
            self.desktop.copy(theirs + "+")
            self.assertEqual((await next_of(page, "error"))["message"], Text.CLIPBOARD_TOO_LARGE)
            await page.close()

        asyncio.run(run())

    def test_a_displaced_client_receives_nothing_more(self):
        async def run():
            first = await self.page("first")
            self.desktop.copy("before the takeover")
            self.assertEqual((await next_of(first, "clipboard"))["text"], "before the takeover")
            second = await self.page("second")
            # The newcomer hears the computer's text once after auth.
            self.assertEqual((await next_of(second, "clipboard"))["text"], "before the takeover")
            self.desktop.copy("secret after the takeover")
            self.assertEqual((await next_of(second, "clipboard"))["text"],
                             "secret after the takeover")
            rest = []
            try:
                while True:
                    rest.append(await first.next_text(10.0))
            except Exception:
                pass  # closed by the agent
            self.assertEqual([m for m in rest if m["type"] != "status"],
                             [{"type": "error", "message": Text.ANOTHER_DEVICE_CONNECTED}])
            await second.close()

        asyncio.run(run())

    def test_a_phone_that_does_not_ask_sees_nothing_new(self):
        async def run():
            self.desktop.copy("on the computer")
            self.assertEqual(self.wait_paste("on the computer"), "on the computer")
            phone = await Phone.connect(self.agent.port)
            ok, _ = await phone.authenticate(self.token)
            self.assertNotIn("features", ok)
            self.desktop.copy("changed on the computer")
            time.sleep(1.0)  # room for a push, were there one
            self.assertEqual(await settled(phone), [])
            await phone.send(type="clipboard_get")
            message = await phone.next_text()
            self.assertEqual(message["message"], Text.BAD_MESSAGE_PREFIX
                             + 'unknownType("clipboard_get")')
            self.assertEqual(self.wait_paste("changed on the computer"), "changed on the computer")
            await phone.close()

        asyncio.run(run())

    def test_the_command_line_prints_and_sets_it(self):
        env = dict(os.environ, VORLANE_TOKEN=self.token,
                   XDG_CONFIG_HOME=tempfile.mkdtemp(prefix="vorlane-cli-"))
        target = f"127.0.0.1:{self.agent.port}"

        def vorlane(*args, stdin=b""):
            return subprocess.run([CLIENT, "clipboard", target, *args], input=stdin, env=env,
                                  capture_output=True, timeout=60)

        empty = vorlane()
        self.assertEqual((empty.returncode, empty.stdout), (0, b""), empty.stderr)
        self.desktop.copy(GREETING)
        # The copying tool returns before it holds the clipboard.
        self.assertEqual(self.wait_paste(GREETING), GREETING)
        got = vorlane()
        self.assertEqual((got.returncode, got.stdout.decode()), (0, GREETING), got.stderr)

        exact = mixed_text(MIB)
        done = vorlane("--set", stdin=exact.encode())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(self.desktop.paste() == exact)
        refused = vorlane("--set", stdin=(exact + "!").encode())
        self.assertEqual(refused.returncode, 247)
        self.assertIn(Text.CLIPBOARD_TOO_LARGE, refused.stderr.decode())
        self.assertTrue(self.desktop.paste() == exact)
        shutil.rmtree(env["XDG_CONFIG_HOME"], ignore_errors=True)


def main():
    global AGENT, CLIENT, DESKTOP
    AGENT, CLIENT = sys.argv[1], sys.argv[2]
    if sys.argv[3:4] == ["--sway"]:
        if not sway_installed() or not shutil.which("wl-copy"):
            print("skipped: sway or wl-clipboard is not installed")
            sys.exit(77)
        DESKTOP = SwayDesktop
    else:
        if not shutil.which("Xvfb") or not shutil.which("xclip"):
            print("skipped: Xvfb or xclip is not installed")
            sys.exit(77)
        DESKTOP = XDesktop
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Clipboard)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
