"""End to end on Wayland: a phone drives the built agent in a headless sway session.

Usage: wayland_e2e.py <path to vorlane-agent> <path to wayland_test_client>

sway refuses to run as root, so a root test run starts it as an unprivileged account.
"""

import asyncio
import io
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from PIL import Image

from agent_harness import Agent, Phone

AGENT = None
CLIENT = None
SCREEN_FRAME = 3
SWAY_USER = "vorlane-sway"


class Sway:
    def __init__(self, width=1920, height=1080):
        self.runtime = tempfile.mkdtemp(prefix="vorlane-sway-e2e-")
        with open(os.path.join(self.runtime, "config"), "w") as f:
            f.write(f"output * mode {width}x{height}\noutput * bg #000000 solid_color\n"
                    "default_border none\nxwayland disable\nfocus_follows_mouse no\n")
        command = ["sway", "-c", os.path.join(self.runtime, "config")]
        if os.geteuid() == 0:
            try:
                account = pwd.getpwnam(SWAY_USER)
            except KeyError:
                subprocess.run(["useradd", "--system", "--no-create-home", "--shell",
                                "/usr/sbin/nologin", SWAY_USER], check=True)
                account = pwd.getpwnam(SWAY_USER)
            os.chown(self.runtime, account.pw_uid, account.pw_gid)
            command = ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
                       "--clear-groups"] + command
        os.chmod(self.runtime, 0o700)
        env = {"XDG_RUNTIME_DIR": self.runtime, "HOME": self.runtime, "PATH": "/usr/bin:/bin",
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.log = open(os.path.join(tempfile.gettempdir(), os.path.basename(self.runtime) + ".log"),
                        "w")
        self.proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=self.log)
        deadline = time.monotonic() + 15
        self.socket = None
        while self.socket is None and time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("sway exited at start; see " + self.log.name)
            for name in os.listdir(self.runtime):
                if name.startswith("wayland-") and not name.endswith(".lock"):
                    self.socket = os.path.join(self.runtime, name)
            time.sleep(0.02)
        if self.socket is None:
            self.stop()
            raise RuntimeError("sway did not open its socket")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Window:
    """The test client's fullscreen window; keeps the input lines it reports."""

    def __init__(self, socket, rgb):
        env = dict(os.environ, WAYLAND_DISPLAY=socket)
        self.proc = subprocess.Popen([CLIENT, f"{rgb:06x}"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        if not self.wait(lambda lines: any(l.startswith("ready") for l in lines)):
            raise RuntimeError("the test window did not show")

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line.strip())
                self.changed.notify_all()

    def wait(self, done, timeout=5.0):
        with self.changed:
            return self.changed.wait_for(lambda: done(self.lines), timeout)

    def stop(self):
        self.proc.stdin.close()
        self.proc.terminate()
        self.proc.wait(timeout=5)


class OnSway(unittest.IsolatedAsyncioTestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("sway") is None:
            raise unittest.SkipTest("sway is not installed")
        cls.sway = Sway()
        cls.window = Window(cls.sway.socket, 0x3366CC)
        cls.agent = Agent(AGENT)
        cls.agent.env["WAYLAND_DISPLAY"] = cls.sway.socket
        cls.token = cls.agent.token()
        cls.agent.start()

    @classmethod
    def tearDownClass(cls):
        code = cls.agent.stop()
        cls.agent.cleanup()
        cls.window.stop()
        cls.sway.stop()
        assert code == 0, f"agent exit status {code}"

    async def phone(self):
        phone = await Phone.connect(self.agent.port)
        ok, status = await phone.authenticate(self.token)
        self.assertTrue(status["accessibility"], status)
        self.assertTrue(status["screen_recording"], status)
        return phone

    async def test_frames_show_the_window(self):
        phone = await self.phone()
        await phone.send(type="screen_start", fps=10, max_width=1280, quality=0.8)
        info = await phone.next_text(10)
        self.assertEqual(info, {"type": "screen_info", "width": 1920, "height": 1080})
        frame = await phone.next_binary(10)
        self.assertEqual(frame[0], SCREEN_FRAME)
        image = Image.open(io.BytesIO(frame[1:])).convert("RGB")
        self.assertEqual(image.size, (1280, 720))
        r, g, b = image.getpixel((640, 360))
        for got, want in ((r, 0x33), (g, 0x66), (b, 0xCC)):
            self.assertLess(abs(got - want), 12, image.getpixel((640, 360)))
        await phone.send(type="screen_stop")
        await phone.close()

    async def test_pointer_and_text_reach_the_window(self):
        phone = await self.phone()
        await phone.send(type="mouse_move_to", x=0.25, y=0.5)
        await phone.send(type="click", button="left", count=1)
        await phone.send(type="text", text="Hi é")
        await phone.send(type="ping")
        self.assertEqual(await phone.next_text(), {"type": "pong"})
        self.assertTrue(self.window.wait(lambda lines: "motion 480.000000 540.000000" in lines),
                        self.window.lines[-10:])
        self.assertTrue(self.window.wait(lambda lines: "button 272 0" in lines))
        def typed(lines):
            words = [l.split() for l in lines if l.startswith("key ")]
            return "".join(" " if w[3] == "space" else w[4] for w in words
                           if len(w) >= 5 and w[2] == "1")
        self.assertTrue(self.window.wait(lambda lines: typed(lines).endswith("Hi é")),
                        typed(self.window.lines))
        await phone.close()

    async def test_the_log_names_the_backend(self):
        self.agent.log.flush()
        self.agent.log.seek(0)
        self.assertIn("screen and input on Wayland compositor", self.agent.log.read())


if __name__ == "__main__":
    AGENT, CLIENT = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
