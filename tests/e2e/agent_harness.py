"""Starts the built agent the way a user would, under a private Xvfb or sway, for end-to-end
tests."""

import asyncio
import json
import os
import select
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.parse

import websockets


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Xvfb:
    def __init__(self, width=1280, height=800):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_fd], [], [], 0.5)
            if ready:
                chunk = os.read(read_fd, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_fd)
        if not number.strip():
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def focused_window(x, event_mask=None, **attributes):
    """A full-screen window on the python-xlib display `x`, mapped, holding the input focus and
    listening for key presses (or `event_mask`), with further window `attributes`."""
    from Xlib import X
    screen = x.screen()
    window = screen.root.create_window(0, 0, screen.width_in_pixels, screen.height_in_pixels, 0,
                                       screen.root_depth, event_mask=event_mask or X.KeyPressMask,
                                       **attributes)
    window.map()
    x.sync()
    deadline = time.monotonic() + 5
    while window.get_attributes().map_state != X.IsViewable and time.monotonic() < deadline:
        time.sleep(0.02)
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    x.sync()
    return window


def agent_env(config_home, display=None, wayland_display=None):
    """The environment of an agent that touches nothing of the machine's: its own settings and
    runtime folders, no session bus (so the token goes to the private file), a system bus
    without logind (so it never inhibits sleep), and the X `display`, the Wayland
    `wayland_display` (a socket path), or none."""
    env = dict(os.environ)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/vorlane-e2e"
    env["XDG_CONFIG_HOME"] = config_home
    runtime = os.path.join(config_home, "run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env["XDG_RUNTIME_DIR"] = runtime
    env["SHELL"] = "/bin/sh"
    if display:
        env["DISPLAY"] = display
    if wayland_display:
        env["WAYLAND_DISPLAY"] = wayland_display
    return env


class Agent:
    """One agent process with its own settings folder, runtime folder and port.

    The runtime folder holds the one-agent-per-user lock: agents of parallel tests must never
    share one, or all but the first would find "another agent" running."""

    def __init__(self, binary, display=None, config_home=None, wayland_display=None):
        self.binary = binary
        self.port = free_port()
        self.own_config = config_home is None
        self.config_home = config_home or tempfile.mkdtemp(prefix="vorlane-e2e-")
        self.env = agent_env(self.config_home, display, wayland_display)
        self.proc = None

    def pair_link(self):
        out = subprocess.run([self.binary, "pair", "--port", str(self.port)], env=self.env,
                             capture_output=True, text=True, timeout=30, check=True).stdout
        link = next(line.strip() for line in out.splitlines() if line.strip().startswith("vorlane://"))
        return link

    def token(self):
        query = urllib.parse.urlsplit(self.pair_link()).query
        return urllib.parse.parse_qs(query)["token"][0]

    def start(self, headless=True):
        # A file, not a pipe: an unread pipe would stall the agent once it fills.
        self.log = tempfile.TemporaryFile(mode="w+")
        mode = ["--headless"] if headless else []
        self.proc = subprocess.Popen([self.binary, *mode, "--port", str(self.port)],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                self.log.seek(0)
                raise RuntimeError("agent exited: " + self.log.read())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("agent did not listen")

    def log_text(self):
        self.log.seek(0)
        return self.log.read()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                code = self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise
            self.proc = None
            self.log.close()
            return code
        return None

    def cleanup(self):
        self.stop()
        if self.own_config:
            shutil.rmtree(self.config_home, ignore_errors=True)

    def settings(self):
        path = os.path.join(self.config_home, "vorlane", "settings.json")
        with open(path) as f:
            return json.load(f)


class Phone:
    """The phone's side of one WebSocket connection."""

    def __init__(self, ws):
        self.ws = ws
        self.texts = []
        self.binaries = []

    @classmethod
    async def connect(cls, port):
        ws = await websockets.connect(f"ws://127.0.0.1:{port}/", max_size=None, ping_interval=None)
        return cls(ws)

    async def send(self, **message):
        await self.ws.send(json.dumps(message))

    async def send_binary(self, channel, payload):
        await self.ws.send(bytes([channel]) + payload)

    async def next_text(self, timeout=5.0):
        """The next control message, collecting binary frames that arrive before it."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no text message")
            msg = await asyncio.wait_for(self.ws.recv(), remaining)
            if isinstance(msg, str):
                return json.loads(msg)
            self.binaries.append(msg)

    async def next_binary(self, timeout=5.0):
        deadline = time.monotonic() + timeout
        while True:
            if self.binaries:
                return self.binaries.pop(0)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no binary message")
            msg = await asyncio.wait_for(self.ws.recv(), remaining)
            if isinstance(msg, str):
                self.texts.append(json.loads(msg))
            else:
                return msg

    async def authenticate(self, token, name="e2e"):
        await self.send(type="auth", token=token, client_name=name)
        ok = await self.next_text()
        status = await self.next_text()
        assert ok["type"] == "auth_ok", ok
        assert status["type"] == "status", status
        return ok, status

    async def close(self):
        await self.ws.close()
