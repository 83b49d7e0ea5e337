"""The tray agent's cost at rest and its response to a click, in UI mode under Xvfb with trayer
as the status area: resident memory once idle, CPU over an idle stretch with the window closed
and with it open, and the time from a click on the icon to the window being mapped.

  bench/ui/run build-release/bin/vorlane-agent [--idle-seconds 60] [--clicks 20]
"""

import argparse
import os
import statistics
import sys
import time

from Xlib import X, display as xdisplay
from Xlib.ext import xtest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
import tray_e2e  # noqa: E402
from display_servers import Xvfb  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def idle_cpu(pid, seconds):
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


class Clicker:
    """Clicks the icon with XTest and waits for the agent's window to be mapped."""

    def __init__(self, name, x, y):
        self.x, self.y = x, y
        self.d = xdisplay.Display(name)
        self.d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()

    def click(self):
        xtest.fake_input(self.d, X.MotionNotify, x=self.x, y=self.y)
        xtest.fake_input(self.d, X.ButtonPress, 1)
        xtest.fake_input(self.d, X.ButtonRelease, 1)
        self.d.flush()

    def click_until(self, event_type, timeout=5.0):
        """Seconds from the click to the first event of the type (MapNotify or UnmapNotify)."""
        while self.d.pending_events():
            self.d.next_event()
        start = time.perf_counter()
        self.click()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.d.pending_events():
                if self.d.next_event().type == event_type:
                    return time.perf_counter() - start
            else:
                time.sleep(0.0005)
        raise TimeoutError("the window did not react to the click")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("agent")
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--clicks", type=int, default=20)
    args = parser.parse_args()
    tray_e2e.AGENT = args.agent

    xvfb = Xvfb(1920, 1080)
    tray = tray_e2e.TrayHost(xvfb.display)
    agent = tray_e2e.ui_agent(xvfb.display)
    agent.env.pop("QT_ACCESSIBILITY", None)  # as a user without a screen reader runs it
    agent.env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
    try:
        agent.start(headless=False)
        pid = agent.proc.pid
        env = agent.env
        icon = tray_e2e.wait_until(lambda: tray_e2e.tray_icon(env), timeout=30,
                                   what="the agent's icon in the tray")
        tx, ty, tw, th = tray_e2e.geometry(env, icon)
        clicker = Clicker(xvfb.display, tx + tw // 2, ty + th // 2)
        time.sleep(3)

        print(f"RSS idle, window never opened: {rss_mib(pid):.1f} MiB")
        closed = idle_cpu(pid, args.idle_seconds)
        print(f"CPU idle {args.idle_seconds:.0f} s, window closed: {closed:.3f} % of a core")

        opens = []
        for _ in range(args.clicks):
            opens.append(clicker.click_until(X.MapNotify))
            time.sleep(0.4)  # past the guard that keeps a closing click from reopening it
            clicker.click_until(X.UnmapNotify)
            time.sleep(0.4)
        opens_ms = sorted(1000 * t for t in opens)
        print(f"click to window mapped over {len(opens)} clicks: median "
              f"{statistics.median(opens_ms):.1f} ms, max {opens_ms[-1]:.1f} ms "
              f"(first {1000 * opens[0]:.1f} ms)")

        clicker.click_until(X.MapNotify)
        time.sleep(1)
        print(f"RSS with the window open: {rss_mib(pid):.1f} MiB")
        opened = idle_cpu(pid, args.idle_seconds)
        print(f"CPU idle {args.idle_seconds:.0f} s, window open: {opened:.3f} % of a core")
    finally:
        agent.cleanup()
        tray.stop()
        xvfb.stop()


if __name__ == "__main__":
    main()
