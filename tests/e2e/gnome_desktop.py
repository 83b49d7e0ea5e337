"""Headless GNOME for the end-to-end tests: a private session bus, PipeWire with WirePlumber and
mutter with one virtual monitor, run as an unprivileged account when the tests are root, with
the test client's window on it. The agent reaches mutter through the session bus."""

import os
import shutil
import subprocess
import tempfile
import time

from agent_harness import Agent
from desktops import SwayDesktop
from display_servers import Window, as_account, compositor_account

MUTTER_USER = "vorlane-gnome"
PROGRAMS = ("mutter", "pipewire", "wireplumber", "dbus-daemon")

# A session bus that starts no services (mutter's optional companions fail at once), admits
# its owner and root, and lets everyone talk to everyone as a session bus does.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={bus}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="root"/>
  </policy>
</busconfig>
"""


def missing_program():
    return next((p for p in PROGRAMS if shutil.which(p) is None), None)


class Mutter:
    def __init__(self, width=1920, height=1080):
        self.runtime = tempfile.mkdtemp(prefix="vorlane-mutter-", dir="/tmp")
        self.bus = os.path.join(self.runtime, "bus")
        self.socket = os.path.join(self.runtime, "wayland-vorlane")
        with open(os.path.join(self.runtime, "bus.conf"), "w") as f:
            f.write(BUS_CONFIG.format(bus=self.bus))
        os.chmod(os.path.join(self.runtime, "bus.conf"), 0o644)
        account = compositor_account(MUTTER_USER)
        self.prefix = as_account(account)
        os.chmod(self.runtime, 0o700)
        self.env = {"XDG_RUNTIME_DIR": self.runtime, "HOME": self.runtime, "PATH": "/usr/bin:/bin",
                    "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.bus,
                    # A window still zooming in after its first map (mutter's default plugin)
                    # gets the pointer at fractions of a pixel, or not at all at its edges.
                    "MUTTER_DEBUG_DISABLE_ANIMATIONS": "1"}
        if account:
            os.chown(self.runtime, *account)
        self.log = open(os.path.join(tempfile.gettempdir(),
                                     os.path.basename(self.runtime) + ".log"), "w")
        self.procs = []
        try:
            self._start(["dbus-daemon", "--config-file=" + os.path.join(self.runtime, "bus.conf"),
                         "--nofork"], self.bus)
            self._start(["pipewire"], os.path.join(self.runtime, "pipewire-0"))
            self._start(["wireplumber"], None)
            self.mutter = self._start(
                ["mutter", "--headless", "--virtual-monitor", f"{width}x{height}", "--wayland",
                 "--no-x11", "--wayland-display=" + os.path.basename(self.socket)], self.socket)
            self._wait_for_remote_desktop()
        except Exception:
            self.stop()
            raise

    def _start(self, command, socket_path):
        proc = subprocess.Popen(self.prefix + command, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=self.log, stderr=self.log)
        self.procs.append(proc)
        deadline = time.monotonic() + 20
        while socket_path and not os.path.exists(socket_path):
            if proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"{command[0]} did not start; see {self.log.name}")
            time.sleep(0.02)
        return proc

    def _wait_for_remote_desktop(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            names = subprocess.run(
                ["busctl", "--address=unix:path=" + self.bus, "list", "--acquired", "--no-legend"],
                capture_output=True, text=True).stdout
            if "org.gnome.Mutter.RemoteDesktop" in names and "org.gnome.Mutter.ScreenCast" in names:
                return
            time.sleep(0.05)
        raise RuntimeError("mutter did not offer its remote desktop; see " + self.log.name)

    def kill_mutter(self):
        if self.mutter.poll() is None:
            self.mutter.kill()
            self.mutter.wait()

    def agent_env(self):
        """What an agent needs to reach this session: its bus, its socket and PipeWire."""
        return {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.bus,
                "PIPEWIRE_RUNTIME_DIR": self.runtime}

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.log.close()
        os.unlink(self.log.name)
        shutil.rmtree(self.runtime, ignore_errors=True)


class MutterDesktop(SwayDesktop):
    """The test client's window on headless mutter; its lines read as on sway."""

    def __init__(self, client, width=1920, height=1080, rgb=0x202020):
        self.width, self.height = width, height
        self.mutter = Mutter(width, height)
        self._pointer = None
        try:
            self.window = Window(client, self.mutter.socket, rgb)
        except Exception:
            self.mutter.stop()
            raise

    def agent(self, binary):
        agent = Agent(binary, wayland_display=self.mutter.socket)
        agent.env.update(self.mutter.agent_env())
        return agent

    def backend_log(self):
        return ("screen and input through mutter's remote desktop on Wayland compositor "
                + self.mutter.socket)

    def typed(self):
        """The text the keys typed, with the Unicode entry (Control+Shift+U, hex digits, space)
        read as GTK and IBus read it: the agent types that way what the keymap lacks, and the
        test client, not being a GTK window, shows the keys."""
        text, code = "", None
        for event in self.events():
            if event[0] != "key" or event[1] is None:
                continue
            char, ctrl = event[1], event[2]
            if ctrl and char in ("u", "U"):
                code = ""
            elif code is not None and char == " ":
                text += chr(int(code, 16))
                code = None
            elif code is not None:
                code += char
            else:
                text += char
        return text

    def stop(self):
        self.window.stop()
        self.mutter.stop()
