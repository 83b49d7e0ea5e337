"""Starts the built agent the way a user would, and speaks to it as a phone, for end-to-end
tests; the displays it runs on come from display_servers."""

import asyncio
import json
import os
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
