"""The private display servers of the end-to-end tests: Xvfb, with a focused window on it, and
headless sway with the test client's window.

sway refuses to run as root, so a root test run starts it as an unprivileged account."""

import os
import pwd
import select
import shutil
import subprocess
import tempfile
import threading
import time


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


SWAY_USER = "vorlane-sway"


def compositor_account(name):
    """The (uid, gid) of the unprivileged account `name` a compositor runs as when the tests are
    root, made on first use; None when they are not root."""
    if os.geteuid() != 0:
        return None
    try:
        account = pwd.getpwnam(name)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        name], check=True)
        account = pwd.getpwnam(name)
    return account.pw_uid, account.pw_gid


def as_account(account):
    """The command prefix that runs a program as `account` (from compositor_account)."""
    if account is None:
        return []
    return ["setpriv", f"--reuid={account[0]}", f"--regid={account[1]}", "--clear-groups"]


def sway_installed():
    return shutil.which("sway") is not None


class Sway:
    def __init__(self, width=1920, height=1080):
        self.width, self.height = width, height
        self.runtime = tempfile.mkdtemp(prefix="vorlane-sway-e2e-")
        with open(os.path.join(self.runtime, "config"), "w") as f:
            f.write(f"output * mode {width}x{height}\noutput * bg #000000 solid_color\n"
                    "default_border none\nxwayland disable\nfocus_follows_mouse no\n")
        command = ["sway", "-c", os.path.join(self.runtime, "config")]
        account = compositor_account(SWAY_USER)
        if account:
            os.chown(self.runtime, *account)
        command = as_account(account) + command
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
        os.unlink(self.log.name)
        shutil.rmtree(self.runtime, ignore_errors=True)


class Window:
    """The test client's fullscreen window (tests/support/wayland_test_client.cpp); keeps the
    input lines it reports."""

    def __init__(self, client, socket, rgb):
        env = dict(os.environ, WAYLAND_DISPLAY=socket)
        self.proc = subprocess.Popen([client, f"{rgb:06x}"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        if not self.wait(lambda lines: any(l.startswith("ready") for l in lines), 10):
            self.stop()
            raise RuntimeError("the test window did not show")

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line.strip())
                self.changed.notify_all()

    def wait(self, done, timeout=5.0):
        with self.changed:
            return self.changed.wait_for(lambda: done(self.lines), timeout)

    def paint(self, rgb):
        """Repaints in `rgb` and returns once the compositor has the new frame."""
        with self.changed:
            before = self.lines.count("painted")
        self.proc.stdin.write(f"color {rgb:06x}\n")
        self.proc.stdin.flush()
        if not self.wait(lambda lines: lines.count("painted") > before):
            raise RuntimeError("the test window did not repaint")

    def clear(self):
        with self.changed:
            self.lines.clear()

    def stop(self):
        self.proc.stdin.close()
        self.proc.terminate()
        self.proc.wait(timeout=5)
