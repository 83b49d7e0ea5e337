"""The built agent with its tray window, as a desktop user meets it: under Xvfb with trayer as
the status area, a phone (an independent WebSocket client) authenticates as "Test Phone", a
click on the tray icon opens the window, whose status line reads "Connected: Test Phone"
through the accessibility tree, and the desktop's notification service is told who connected; a second start shows the running agent's window, a second
--headless start refuses; SIGTERM ends it with 0. Without a status area the ordinary window
appears, and Ctrl+Q quits. Beside a headless agent a second start says so and exits 0. Run on a private session bus (see tray_e2e.sh)."""

import asyncio
import os
import shutil
import subprocess
import sys
import tempfile

from Xlib import display as xdisplay

from agent_harness import Agent, Phone
from display_servers import Xvfb
from notification_service import NotificationService, available as notices_available, wait_until

SKIP = 77
ARTIFACTS = sys.argv[2] if len(sys.argv) > 2 else tempfile.gettempdir()


def xdotool(env, *args):
    done = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=10)
    return done.stdout.strip()


def visible_windows(env, name="^Vorlane Agent$"):
    out = xdotool(env, "search", "--onlyvisible", "--name", name)
    return [w for w in out.split() if w]


def tray_icon(env):
    """The agent's icon window once trayer has embedded it (mapped, not the agent's window)."""
    ours = xdotool(env, "search", "--onlyvisible", "--class", "vorlane-agent").split()
    windows = set(visible_windows(env))
    icons = [w for w in ours if w not in windows]
    return icons[0] if icons else None


def geometry(env, window):
    out = xdotool(env, "getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


ATSPI_WALK = r"""
import sys
import pyatspi

def walk(node, depth=0):
    if node is None or depth > 40:
        return
    if node.name:
        print(node.name)
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1)

desktop = pyatspi.Registry.getDesktop(0)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is not None and app.name == sys.argv[1]:
        walk(app)
"""


def accessible_names(app_name="vorlane-agent"):
    """Every accessible name in the agent's tree, read over AT-SPI as a screen reader would.
    A fresh process each time: libatspi caches what it has read once."""
    done = subprocess.run([sys.executable, "-c", ATSPI_WALK, app_name], capture_output=True,
                          text=True, timeout=20)
    return done.stdout.splitlines()


class TrayHost:
    """trayer, the status area of a bare X server."""

    def __init__(self, display):
        self.proc = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
             "--height", "24", "--transparent", "false", "--SetDockType", "false"],
            env={**os.environ, "DISPLAY": display},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x = xdisplay.Display(display)
        atom = x.intern_atom("_NET_SYSTEM_TRAY_S0")
        wait_until(lambda: x.get_selection_owner(atom) != 0, what="trayer's tray selection")
        x.close()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def ui_agent(display):
    agent = Agent(AGENT, display=display)
    agent.env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    # Qt joins the accessibility bus only when asked to, as for a screen reader.
    agent.env["QT_ACCESSIBILITY"] = "1"
    agent.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    return agent


async def with_tray():
    xvfb = Xvfb(1024, 768)
    tray = agent = phone = service = None
    try:
        service = NotificationService(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        tray = TrayHost(xvfb.display)
        agent = ui_agent(xvfb.display)
        token = agent.token()
        agent.start(headless=False)
        env = agent.env
        assert not visible_windows(env), "the popup opened by itself"

        phone = await Phone.connect(agent.port)
        await phone.authenticate(token, "Test Phone")
        if os.environ.get("VORLANE_E2E_NOTICES", "1") == "1":
            service.wait_for_notice('"Test Phone connected"', "From 127.0.0.1.")

        tx, ty, tw, th = geometry(env, wait_until(lambda: tray_icon(env), timeout=30,
                                                  what="the agent's icon in the tray"))
        xdotool(env, "mousemove", str(tx + tw // 2), str(ty + th // 2), "click", "1")
        window = wait_until(lambda: visible_windows(env), what="the popup after a click")[0]
        wx, wy, ww, wh = geometry(env, window)
        assert ww == 330, (wx, wy, ww, wh)
        assert wy >= ty + th - 1, ("the popup should open below the icon", wy, ty, th)

        try:
            names = wait_until(
                lambda: [n for n in accessible_names() if "Connected: Test Phone" in n],
                what="the status line in the accessibility tree")
        except AssertionError:
            print("accessible names:", accessible_names(), file=sys.stderr)
            raise
        assert names[0] == "Vorlane Agent, Connected: Test Phone", names
        subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, "tray-e2e.png")],
                       env=env, timeout=20)

        # A click on the icon closes the open popup again. Had it closed by itself meanwhile,
        # the click would open it again: say so rather than wait for a close that never comes.
        assert visible_windows(env), "the popup closed by itself before the second click"
        # On two loaded cores trayer sometimes passes this click to no one: the agent then
        # sees neither the click nor a change of focus. The first click showed that the icon
        # answers, so one lost click is clicked again, and said.
        for attempt in range(3):
            tx, ty, tw, th = geometry(env, tray_icon(env))
            xdotool(env, "mousemove", str(tx + tw // 2), str(ty + th // 2), "click", "1")
            try:
                wait_until(lambda: not visible_windows(env), timeout=5, what="the popup to close")
                break
            except AssertionError:
                if attempt == 2:
                    raise
                print("the click on the icon reached no window; clicking again", file=sys.stderr)

        # A second start shows the running agent's window and leaves; --headless refuses.
        second = subprocess.run([AGENT, "--port", str(agent.port + 1)], env=env,
                                capture_output=True, text=True, timeout=20)
        assert second.returncode == 0, second
        assert "already running; showing its window" in second.stderr, second.stderr
        wait_until(lambda: visible_windows(env), what="the window shown for a second start")
        third = subprocess.run([AGENT, "--headless", "--port", str(agent.port + 1)], env=env,
                               capture_output=True, text=True, timeout=20)
        assert third.returncode == 1 and "already running" in third.stderr, third
        # The first one's phone is still connected.
        await phone.send(type="ping")
        assert (await phone.next_text())["type"] == "pong"

        await phone.close()
        phone = None
        log = agent.log_text()
        code = agent.stop()
        assert code == 0, (code, log)
        # The same log lines as headless, never the token.
        assert "client connected: Test Phone" in log and token not in log, log
    except BaseException:
        if agent and agent.proc:
            print("agent log:\n" + agent.log_text(), file=sys.stderr)
        raise
    finally:
        if phone:
            await phone.close()
        if agent:
            agent.cleanup()
        if tray:
            tray.stop()
        if service:
            service.stop()
        xvfb.stop()


def without_tray():
    xvfb = Xvfb(1024, 768)
    agent = None
    try:
        agent = ui_agent(xvfb.display)
        agent.start(headless=False)
        env = agent.env
        window = wait_until(lambda: visible_windows(env), what="the fallback window")[0]
        assert "no status area" in agent.log_text(), agent.log_text()
        # Ctrl+Q ends the agent with status 0.
        xdotool(env, "windowfocus", "--sync", window)
        xdotool(env, "key", "--window", window, "ctrl+q")
        code = agent.proc.wait(timeout=10)
        assert code == 0, (code, agent.log_text())
    finally:
        if agent:
            agent.cleanup()
        xvfb.stop()


def second_start_beside_a_headless_agent():
    agent = Agent(AGENT)
    try:
        agent.start(headless=True)
        second = subprocess.run([AGENT, "--port", str(agent.port + 1)], env=agent.env,
                                capture_output=True, text=True, timeout=20)
        assert second.returncode == 0, second
        assert "already running, headless" in second.stderr, second.stderr
        third = subprocess.run([AGENT, "--headless", "--port", str(agent.port + 1)],
                               env=agent.env, capture_output=True, text=True, timeout=20)
        assert third.returncode == 1 and "already running" in third.stderr, third
        assert agent.proc.poll() is None, "the first agent went away"
        assert agent.stop() == 0
    finally:
        agent.cleanup()


if __name__ == "__main__":
    AGENT = sys.argv[1]
    for tool in ("Xvfb", "trayer", "xdotool", "import"):
        if shutil.which(tool) is None:
            print(f"tray e2e: skipped, {tool} is not installed")
            sys.exit(SKIP)
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        print("tray e2e: skipped, python3-pyatspi is not installed")
        sys.exit(SKIP)
    if notices_available():
        print("tray e2e: skipped,", notices_available())
        sys.exit(SKIP)
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        print("tray e2e: skipped, needs a private session bus (run through tray_e2e.sh)")
        sys.exit(SKIP)
    asyncio.run(with_tray())
    without_tray()
    second_start_beside_a_headless_agent()
    print("tray e2e: ok")
