"""A private session bus and a real desktop notification service on it (python3-dbusmock's
notification_daemon template), whose log records every Notify it is sent."""

import os
import subprocess
import sys
import tempfile
import time


def wait_until(probe, timeout=20.0, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def available():
    """Why the service cannot run here, or None."""
    try:
        import dbusmock  # noqa: F401
    except ImportError:
        return "python3-dbusmock is not installed"
    if subprocess.run(["sh", "-c", "command -v dbus-daemon && command -v dbus-send"],
                      capture_output=True).returncode != 0:
        return "dbus-daemon or dbus-send is not installed"
    return None


class SessionBus:
    """A dbus-daemon of the test's own; `address` goes into DBUS_SESSION_BUS_ADDRESS."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no address")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class NotificationService:
    """The notification service on the bus at `address`, until stop()."""

    NAME = "org.freedesktop.Notifications"

    def __init__(self, address):
        self.env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": address}
        fd, self.log_path = tempfile.mkstemp(prefix="vorlane-notices-", suffix=".log")
        os.close(fd)
        self.proc = subprocess.Popen(
            [sys.executable, "-m", "dbusmock", "--template", "notification_daemon",
             "-l", self.log_path], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        wait_until(self._owned, timeout=30, what="the notification service on the bus")

    def _owned(self):
        if self.proc.poll() is not None:
            raise RuntimeError("the notification service exited")
        done = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:" + self.NAME], env=self.env, capture_output=True, text=True, timeout=10)
        return "boolean true" in done.stdout

    def notices(self):
        """The Notify calls received so far, one line each as the service logged them."""
        try:
            with open(self.log_path) as f:
                return [line for line in f if " Notify " in line]
        except FileNotFoundError:
            return []

    def wait_for_notice(self, *parts, timeout=20.0):
        return wait_until(lambda: [n for n in self.notices() if all(p in n for p in parts)],
                          timeout=timeout, what="a notice with " + repr(parts))[0]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        try:
            os.unlink(self.log_path)
        except FileNotFoundError:
            pass
