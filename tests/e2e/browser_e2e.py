"""End to end in a real browser: headless Chromium opens the page the built agent serves, under
a private Xvfb with a test window of a known colour, and uses it as a person would.

Usage: browser_e2e.py <path to vorlane-agent> <folder for screenshots and figures>
Skips (77) where Chromium, its driver or Selenium is missing.
"""

import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

from Xlib import X, XK, display as xdisplay

from agent_harness import Agent
from display_servers import Xvfb
from vorlane_protocol import Text

AGENT = None
ARTIFACTS = None
SCREEN_W, SCREEN_H = 1280, 800
# The test window: where it is and the colour it shows, then the colour a click turns it.
WIN_X, WIN_Y, WIN_W, WIN_H = 240, 160, 480, 320
WIN_RGB = (230, 40, 160)
CLICKED_RGB = (30, 200, 60)
# A corner that keeps changing, so the screen always has a new frame to send.
ANIM_X, ANIM_Y, ANIM_SIZE = 1100, 620, 120


NO_DISPLAY_TEXT = "This computer has no display the agent can use; the shell works"
AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "node_modules",
                   "axe-core", "axe.min.js")
PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}
# Over the agent's own certificate (https and wss), which this browser is told to trust.
HTTPS = os.environ.get("VORLANE_BROWSER_HTTPS") == "1"


def chromium_paths():
    browser = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    return browser, driver


def certificate_spki(agent):
    """The base64 SHA-256 of the agent's certificate's public key, as Chromium's
    --ignore-certificate-errors-spki-list takes it."""
    with open(os.path.join(agent.config_home, "vorlane", "certificate"), "rb") as f:
        pem = f.read()
    run = lambda args, data: subprocess.run(args, input=data, capture_output=True, check=True).stdout
    key = run(["openssl", "x509", "-pubkey", "-noout"], pem)
    der = run(["openssl", "pkey", "-pubin", "-outform", "der"], key)
    return run(["openssl", "base64", "-A"], run(["openssl", "dgst", "-sha256", "-binary"], der)).decode()


def start_chromium(profile, trusted_spki=None):
    browser, driver = chromium_paths()
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}",
                 f"--window-size={SCREEN_W},900", "--force-device-scale-factor=1"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root otherwise
    if trusted_spki:
        options.add_argument(f"--ignore-certificate-errors-spki-list={trusted_spki}")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(driver), options=options)
    driver.set_script_timeout(30)
    return driver


def pair_browser_link(agent):
    out = subprocess.run([AGENT, "pair", "--browser", "--port", str(agent.port)],
                         env=agent.env, capture_output=True, text=True, timeout=30,
                         check=True).stdout
    scheme = "https" if HTTPS else "http"
    link = next(line.strip() for line in out.splitlines() if line.startswith(f"{scheme}://"))
    # The first pairing address may not be this machine's loopback; the browser goes there.
    local = re.sub(r"^https?://[^/]+/", f"{scheme}://127.0.0.1:{agent.port}/", link)
    return local, urllib.parse.unquote(link.split("#token=", 1)[1])


class PageTest(unittest.TestCase):
    """What the tests of the page share: scripts, waits, screenshots and axe-core."""

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_js(self, script, timeout=10, message=""):
        WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(
            lambda d: d.execute_script(script), message or script)

    def shoot(self, name):
        path = os.path.join(ARTIFACTS, ("https-" if HTTPS else "") + name)
        self.driver.save_screenshot(path)
        return path

    def wait_connected(self, timeout=10):
        self.wait_js("return document.getElementById('status-text').textContent.startsWith('Connected')",
                     timeout=timeout, message="the page is not connected")

    def shell_text(self):
        return self.js("return document.querySelector('.xterm-rows')?.textContent ?? ''")

    def as_phone(self, landscape=False):
        metrics = dict(PHONE)
        if landscape:
            metrics["width"], metrics["height"] = metrics["height"], metrics["width"]
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True})

    def as_desktop(self):
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})

    def accessibility_faults(self, state):
        """axe-core's serious and critical findings, and two it rates lower that matter here:
        content outside any landmark, and a page that cannot be zoomed."""
        self.assertTrue(os.path.exists(AXE), "axe-core is missing: run npm ci --prefix web")
        if not self.js("return typeof axe !== 'undefined'"):
            with open(AXE) as f:
                self.js(f.read())
        result = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            axe.run(document).then((r) => done(r.violations.map((v) => ({
                id: v.id, impact: v.impact, help: v.help,
                nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' '))}))),
                (e) => done([{id: 'axe', impact: 'critical', help: String(e), nodes: []}]));
        """)
        return [f"{state}: {v['id']} ({v['impact']}) {v['help']} at {v['nodes']}"
                for v in result
                if v["impact"] in ("serious", "critical") or v["id"] in ("region", "meta-viewport")]

    @classmethod
    def start_agent_and_browser(cls, display=None):
        cls.agent = Agent(AGENT, display=display)
        cls.link, cls.token = pair_browser_link(cls.agent)
        cls.agent.start()
        cls.profile = tempfile.mkdtemp(prefix="vorlane-chromium-")
        cls.driver = start_chromium(cls.profile, certificate_spki(cls.agent) if HTTPS else None)

    @classmethod
    def stop_agent_and_browser(cls):
        """The agent's exit status."""
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        code = cls.agent.stop()
        cls.agent.cleanup()
        return code


class TestWindow:
    """An X window of a known colour that records the clicks and keys it receives."""

    def __init__(self, display_name):
        self.d = xdisplay.Display(display_name)
        screen = self.d.screen()
        cmap = screen.default_colormap
        self.pixels = [cmap.alloc_color(*(c * 257 for c in rgb)).pixel
                       for rgb in (WIN_RGB, CLICKED_RGB)]
        self.win = screen.root.create_window(
            WIN_X, WIN_Y, WIN_W, WIN_H, 0, screen.root_depth,
            background_pixel=self.pixels[0], override_redirect=True,
            event_mask=X.ButtonPressMask | X.ButtonReleaseMask | X.KeyPressMask)
        self.win.map()
        self.win.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.sync()
        self.lock = threading.Lock()
        self.presses = []  # (button, x, y) in the window
        self.releases = 0
        self.text = ""
        self.keys = []  # (keysym, modifier state) of every key but the modifiers themselves
        self.colour = 0
        self.stopping = False
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while not self.stopping:
            if not self.d.pending_events():
                time.sleep(0.002)
                continue
            e = self.d.next_event()
            with self.lock:
                if e.type == X.ButtonPress:
                    self.presses.append((e.detail, e.event_x, e.event_y))
                    # Every left click swaps the colour: the change a click-to-frame time waits for.
                    if e.detail == 1:
                        self.colour ^= 1
                        self.win.change_attributes(background_pixel=self.pixels[self.colour])
                        self.win.clear_area()
                        self.d.flush()
                elif e.type == X.ButtonRelease:
                    self.releases += 1
                elif e.type == X.KeyPress:
                    shifted = 1 if e.state & X.ShiftMask else 0
                    keysym = self.d.keycode_to_keysym(e.detail, shifted)
                    if keysym in (XK.XK_Control_L, XK.XK_Control_R, XK.XK_Shift_L, XK.XK_Shift_R):
                        continue
                    self.keys.append((keysym, e.state))
                    name = XK.keysym_to_string(keysym)
                    if name:
                        self.text += name

    def wait(self, predicate, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if predicate(self):
                    return True
            time.sleep(0.02)
        return False

    def close(self):
        self.stopping = True
        self.thread.join(timeout=2)
        self.d.close()


class Animation:
    """Repaints a small square at 60 Hz on its own connection."""

    def __init__(self, display_name):
        self.d = xdisplay.Display(display_name)
        screen = self.d.screen()
        self.win = screen.root.create_window(
            ANIM_X, ANIM_Y, ANIM_SIZE, ANIM_SIZE, 0, screen.root_depth,
            background_pixel=screen.black_pixel, override_redirect=True)
        self.win.map()
        self.d.sync()
        self.stopping = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        shade = 0
        while not self.stopping:
            shade = (shade + 37) % 256
            self.win.change_attributes(background_pixel=shade * 0x010101)
            self.win.clear_area()
            self.d.flush()
            time.sleep(1 / 60)

    def close(self):
        self.stopping = True
        self.thread.join(timeout=2)
        self.d.close()


def pointer_position(display_name):
    d = xdisplay.Display(display_name)
    try:
        p = d.screen().root.query_pointer()
        return p.root_x, p.root_y
    finally:
        d.close()


class InBrowser(PageTest):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb(SCREEN_W, SCREEN_H)
        cls.window = TestWindow(cls.xvfb.display)
        cls.animation = Animation(cls.xvfb.display)
        cls.start_agent_and_browser(cls.xvfb.display)
        cls.figures = []

    @classmethod
    def tearDownClass(cls):
        code = cls.stop_agent_and_browser()
        cls.animation.close()
        cls.window.close()
        cls.xvfb.stop()
        if cls.figures:
            text = "\n".join(cls.figures) + "\n"
            sys.stderr.write(text)
            with open(os.path.join(ARTIFACTS, ("https-" if HTTPS else "") + "browser_speed.txt"),
                      "w") as f:
                f.write(text)
        assert code == 0, f"agent exit status {code}"

    def screen_point(self, x, y):
        """Where the computer's point (x, y) is on the page, from the canvas's fitted image."""
        return self.js("""
            const s = vorlane.screen, b = s.viewport.displayedRect(s.base());
            const r = s.canvas.getBoundingClientRect();
            return [r.left + b.x + arguments[0] / arguments[2] * b.width,
                    r.top + b.y + arguments[1] / arguments[3] * b.height];
        """, x, y, SCREEN_W, SCREEN_H)

    def canvas_rgb(self, x, y):
        return self.js("""
            const s = vorlane.screen, r = s.canvas.getBoundingClientRect();
            const k = s.canvas.width / r.width;
            const d = s.context.getImageData(Math.round((arguments[0] - r.left) * k),
                                             Math.round((arguments[1] - r.top) * k), 1, 1).data;
            return [d[0], d[1], d[2]];
        """, x, y)

    def click_page(self, x, y):
        body = self.driver.find_element(By.TAG_NAME, "body")
        size = body.size
        # ActionChains offsets count from the element's centre.
        ActionChains(self.driver).move_to_element_with_offset(
            body, int(x - size["width"] / 2), int(y - size["height"] / 2)).click().perform()

    @unittest.skipUnless(HTTPS, "over https only")
    def test_00_a_browser_that_does_not_trust_the_certificate_warns_first(self):
        """What a person sees the first time: the browser's own warning, never the page."""
        profile = tempfile.mkdtemp(prefix="vorlane-chromium-untrusted-")
        untrusted = start_chromium(profile)
        try:
            untrusted.get(self.link)
            WebDriverWait(untrusted, 10).until(
                lambda d: d.execute_script("return document.readyState") == "complete")
            text = untrusted.execute_script("return document.body.innerText")
            self.assertIn("not private", text)
            self.assertIsNone(untrusted.execute_script(
                "return document.getElementById('status-text')"))
            untrusted.save_screenshot(os.path.join(ARTIFACTS, "https-untrusted-desktop.png"))
            untrusted.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
            untrusted.refresh()
            time.sleep(0.5)
            untrusted.save_screenshot(os.path.join(ARTIFACTS, "https-untrusted-phone.png"))
            with open(os.path.join(ARTIFACTS, "https-untrusted.txt"), "w") as f:
                f.write(untrusted.title + "\n" + text + "\n")
        finally:
            untrusted.quit()
            shutil.rmtree(profile, ignore_errors=True)

    def test_01_link_authenticates_and_leaves_no_token_behind(self):
        self.driver.get(self.link)
        self.wait_js("return document.getElementById('status-text').textContent.startsWith('Connected')",
                     message="the page did not authenticate with the link's token")
        self.assertNotIn("token", self.driver.current_url)
        self.assertIsNone(self.js("return localStorage.getItem('vorlane.token')"))
        self.wait_js("return vorlane.screen.stats.framesDrawn > 0", message="no frame drawn")
        # The agent shows who is connected: the browser and its system.
        self.agent.log.flush()
        self.agent.log.seek(0)
        self.assertIn("Vorlane: client connected: Chrome on Linux", self.agent.log.read())
        if HTTPS:
            self.assertEqual(self.js("return location.protocol"), "https:")
            self.assertEqual(self.js("return vorlane.connection.url"),
                             f"wss://127.0.0.1:{self.agent.port}/")

    def test_02_canvas_shows_the_window_where_it_is(self):
        # Well inside the window and well outside it, away from the pointer.
        inside = self.screen_point(WIN_X + WIN_W * 0.25, WIN_Y + WIN_H * 0.75)
        outside = self.screen_point(60, 60)
        time.sleep(0.5)
        rgb = self.canvas_rgb(*inside)
        for got, want in zip(rgb, WIN_RGB):
            self.assertLessEqual(abs(got - want), 24, f"canvas {rgb}, window {WIN_RGB}")
        far = self.canvas_rgb(*outside)
        self.assertGreater(sum(abs(g - w) for g, w in zip(far, WIN_RGB)), 120, far)
        self.shoot("browser-desktop.png")

    def test_03_click_moves_the_pointer_there_and_the_window_receives_it(self):
        target = (WIN_X + 100, WIN_Y + 80)
        self.click_page(*self.screen_point(*target))
        self.assertTrue(self.window.wait(lambda w: w.presses and w.releases),
                        "the window got no click")
        with self.window.lock:
            button, x, y = self.window.presses[-1]
        self.assertEqual(button, 1)
        # One screen pixel is one page pixel here, give or take rounding and the scaled frame.
        px, py = pointer_position(self.xvfb.display)
        self.assertLessEqual(abs(px - target[0]), 3, (px, py))
        self.assertLessEqual(abs(py - target[1]), 3, (px, py))
        self.assertLessEqual(abs(x - 100), 3)
        self.assertLessEqual(abs(y - 80), 3)

    def test_04_typed_text_reaches_the_window(self):
        with self.window.lock:
            self.window.text = ""
        ActionChains(self.driver).send_keys("Hello vorlane").perform()
        self.assertTrue(self.window.wait(lambda w: w.text == "Hello vorlane"),
                        f"the window got {self.window.text!r}")
        # The key bar's keys, a latched modifier clearing itself after one key.
        with self.window.lock:
            self.window.text = ""
            self.window.keys = []
        self.driver.find_element(By.CSS_SELECTOR, '[data-key="escape"]').click()
        ctrl = self.driver.find_element(By.CSS_SELECTOR, '[data-modifier="4"]')
        ctrl.click()
        self.assertEqual(ctrl.get_attribute("aria-pressed"), "true")
        ActionChains(self.driver).send_keys("x").perform()
        self.assertTrue(self.window.wait(lambda w: len(w.keys) >= 2), self.window.keys)
        self.assertEqual(ctrl.get_attribute("aria-pressed"), "false")
        with self.window.lock:
            escape, x = self.window.keys[:2]
        self.assertEqual(escape[0], XK.XK_Escape)
        self.assertEqual(x[0], XK.XK_x)
        self.assertTrue(x[1] & X.ControlMask, "x came without Control")

        # A phone's on-screen keyboard or IME commits text into the off-screen field.
        with self.window.lock:
            self.window.text = ""
        self.driver.find_element(By.ID, "keyboard-button").click()
        self.assertEqual(self.js("return document.activeElement.id"), "typing")
        self.driver.execute_cdp_cmd("Input.insertText", {"text": "ok"})
        self.assertTrue(self.window.wait(lambda w: w.text == "ok"), f"the window got {self.window.text!r}")
        self.assertEqual(self.js("return document.getElementById('typing').value"), "")
        self.js("document.activeElement.blur()")

    def test_05_speed_of_frames_and_clicks(self):
        # The settings the page starts with are 30 fps at the view's width (1280 here).
        width = self.js("return vorlane.screen.desiredWidth()")
        self.assertEqual(width, 1280)
        drawn = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1], s = vorlane.screen.stats;
            const start = s.framesDrawn, t0 = performance.now();
            setTimeout(() => done((s.framesDrawn - start) / ((performance.now() - t0) / 1000)), 5000);
        """)
        self.figures.append(f"frames drawn per second at fps 30, 1280 wide: {drawn:.1f}")
        self.assertGreater(drawn, 1, "frames stopped arriving")  # the figure itself is reported

        # Click-to-frame: a press on the window swaps its colour; time until the canvas shows it.
        samples = []
        x, y = self.screen_point(WIN_X + WIN_W / 2, WIN_Y + WIN_H / 2)
        # Watched up and left of the click: the pointer drawn into frames hangs down and right.
        sx, sy = self.screen_point(WIN_X + WIN_W / 2 - 40, WIN_Y + WIN_H / 2 - 40)
        for _ in range(10):
            elapsed = self.driver.execute_async_script("""
                const [x, y, sx, sy, done] = arguments, s = vorlane.screen, c = s.canvas;
                const r = c.getBoundingClientRect(), k = c.width / r.width;
                const px = () => Array.from(s.context.getImageData(
                    Math.round((sx - r.left) * k), Math.round((sy - r.top) * k), 1, 1).data);
                const before = px();
                const t0 = performance.now();
                const opts = {clientX: x, clientY: y, button: 0, pointerType: 'mouse', bubbles: true};
                c.dispatchEvent(new PointerEvent('pointerdown', opts));
                c.dispatchEvent(new PointerEvent('pointerup', opts));
                const poll = () => {
                    const now = px();
                    const moved = now.slice(0, 3).some((v, i) => Math.abs(v - before[i]) > 60);
                    if (moved) done(performance.now() - t0);
                    else if (performance.now() - t0 > 3000) done(null);
                    else requestAnimationFrame(poll);
                };
                requestAnimationFrame(poll);
            """, x, y, sx, sy)
            with self.window.lock:
                presses = len(self.window.presses)
            self.assertIsNotNone(elapsed, f"the click never showed on the canvas ({presses} presses)")
            samples.append(elapsed)
            time.sleep(0.2)
        self.figures.append(f"click to frame: median {statistics.median(samples):.0f} ms, "
                            f"max {max(samples):.0f} ms over {len(samples)} clicks")

    def test_06_shell_runs_echo_and_follows_the_window_size(self):
        self.driver.find_element(By.ID, "tab-shell").click()
        self.wait_js("return document.querySelector('.xterm-rows') !== null")
        ActionChains(self.driver).send_keys("echo vorlane-$((6*7))\n").perform()
        self.wait_js("return document.querySelector('.xterm-rows').textContent.includes('vorlane-42')",
                     message="the shell's output did not show")

        def stty_size(marker):
            ActionChains(self.driver).send_keys(f"echo {marker} $(stty size)\n").perform()
            pattern = marker + r" (\d+) (\d+)"
            self.wait_js(f"return /{pattern}/.test(document.querySelector('.xterm-rows').textContent)",
                         message="no stty output")
            text = self.js("return document.querySelector('.xterm-rows').textContent")
            rows, cols = re.findall(pattern, text)[-1]
            return int(rows), int(cols)

        before = stty_size("size-a")
        size = self.js("return vorlane.terminal.size()")
        self.assertEqual(before, (size["rows"], size["cols"]))
        self.driver.set_window_size(800, 600)
        self.wait_js(f"return vorlane.terminal.size().cols !== {size['cols']}",
                     message="the terminal did not refit")
        after = stty_size("size-b")
        size = self.js("return vorlane.terminal.size()")
        self.assertNotEqual(after, before)
        self.assertEqual(after, (size["rows"], size["cols"]))
        self.shoot("browser-shell.png")

        # Keystroke echo: from typing a character to seeing it in the terminal.
        samples = []
        for i in range(20):
            elapsed = self.driver.execute_async_script("""
                const done = arguments[0], t = vorlane.terminal.terminal;
                const line = () => t.buffer.active.getLine(t.buffer.active.cursorY + t.buffer.active.baseY)
                                       .translateToString(true);
                const before = line(), t0 = performance.now();
                t.input('x', true);
                const poll = () => {
                    if (line() !== before) done(performance.now() - t0);
                    else if (performance.now() - t0 > 3000) done(null);
                    else setTimeout(poll, 1);
                };
                poll();
            """)
            self.assertIsNotNone(elapsed, "no echo")
            samples.append(elapsed)
        ActionChains(self.driver).send_keys("\n").perform()

        # The shell's end is shown with its status, and "New shell" starts another.
        ActionChains(self.driver).send_keys("exit 3\n").perform()
        self.wait_js("return !document.getElementById('shell-exited').hidden",
                     message="the shell's end was not shown")
        self.assertIn("status 3", self.driver.find_element(By.ID, "shell-exited-text").text)
        self.driver.find_element(By.ID, "new-shell").click()
        self.wait_js("return document.getElementById('shell-exited').hidden")
        ActionChains(self.driver).send_keys("echo again-$((7*6))\n").perform()
        self.wait_js("return document.querySelector('.xterm-rows').textContent.includes('again-42')",
                     message="the new shell did not answer")
        self.figures.append(f"keystroke echo in the shell tab: median {statistics.median(samples):.1f} ms, "
                            f"max {max(samples):.1f} ms over {len(samples)} keys")

    def test_07_phone_width_and_page_weight(self):
        self.driver.find_element(By.ID, "tab-screen").click()
        self.driver.set_window_size(375, 812)
        self.wait_js("return vorlane.screen.stats.framesDrawn > 0")
        time.sleep(0.8)
        # Nothing sticks out sideways at phone width.
        overflow = self.js("return document.documentElement.scrollWidth - window.innerWidth")
        self.assertLessEqual(overflow, 0)
        self.shoot("browser-phone.png")
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        self.assertTrue(self.js("return matchMedia('(prefers-color-scheme: dark)').matches"))
        bar = self.js("return getComputedStyle(document.querySelector('.bar')).backgroundColor")
        self.assertEqual(bar, "rgb(31, 34, 40)", "the page did not follow the dark scheme")
        self.shoot("browser-phone-dark.png")
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        weight = self.js("""
            const nav = performance.getEntriesByType('navigation')[0];
            return [nav.transferSize, ...performance.getEntriesByType('resource')
                    .filter(e => !e.name.startsWith('ws')).map(e => e.transferSize)]
                   .reduce((a, b) => a + b, 0);
        """)
        self.figures.append(f"page weight over the wire (gzip, headers included): {weight / 1024:.0f} KiB")
        self.assertGreater(weight, 0)


    def test_07b_touch_taps_click_where_they_land(self):
        self.driver.set_window_size(SCREEN_W, 900)
        self.wait_js("return vorlane.screen.desiredWidth() === 1280")
        time.sleep(0.5)

        def touch(kind, points):
            self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
                "type": kind, "touchPoints": [{"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)]})

        target = (WIN_X + 60, WIN_Y + 200)
        x, y = self.screen_point(*target)
        # A finger held for half a second is a long press (the right button); on a busy machine
        # the two events can arrive that far apart, and then the tap is made again.
        for _ in range(5):
            with self.window.lock:
                self.window.presses.clear()
            began = time.monotonic()
            touch("touchStart", [(x, y)])
            touch("touchEnd", [])
            held = time.monotonic() - began
            self.assertTrue(self.window.wait(lambda w: len(w.presses) >= 1), "a tap did not click")
            with self.window.lock:
                button, wx, wy = self.window.presses[0]
            if button == 1 or held < 0.45:
                break
            time.sleep(0.3)  # the long press's release reaches the window before the next tap
        self.assertEqual(button, 1)
        self.assertLessEqual(abs(wx - 60), 3)
        self.assertLessEqual(abs(wy - 200), 3)

        # Two fingers down and up together: the right button.
        touch("touchStart", [(x, y)])
        touch("touchStart", [(x, y), (x + 40, y)])
        touch("touchEnd", [(x + 40, y)])
        touch("touchEnd", [])
        self.assertTrue(self.window.wait(lambda w: len(w.presses) >= 2), "a two-finger tap did not click")
        with self.window.lock:
            self.assertEqual(self.window.presses[1][0], 3)

    def test_08_keep_awake_switch_follows_the_agent(self):
        self.driver.find_element(By.ID, "settings-button").click()
        self.shoot("browser-settings.png")
        self.driver.find_element(By.ID, "settings-button").click()
        switch = self.driver.find_element(By.ID, "keep-awake")
        self.assertFalse(switch.is_selected())
        switch.click()

        def stored():
            try:
                return self.agent.settings().get("keepAwake")
            except FileNotFoundError:
                return None  # not written yet

        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not stored():
            time.sleep(0.05)
        self.assertTrue(stored())
        self.assertTrue(switch.is_selected())
        switch.click()
        self.wait_js("return !document.getElementById('keep-awake').checked")

    def test_08b_shell_key_bar_at_phone_size_in_both_orientations(self):
        try:
            for orientation in ("portrait", "landscape"):
                self.as_phone(landscape=orientation == "landscape")
                self.driver.find_element(By.ID, "tab-shell").click()
                self.wait_js("return document.querySelector('.xterm-rows') !== null")
                time.sleep(0.3)  # the terminal refits to the new size
                boxes = self.js("""
                    return [...document.querySelectorAll('#shell-keys button')].map((b) => {
                        const r = b.getBoundingClientRect();
                        return [b.textContent, r.left, r.top, r.right, r.bottom];
                    });""")
                width, height = self.js("return [innerWidth, innerHeight]")
                self.assertEqual(len(boxes), 12)
                # Every key on the screen and big enough for a finger.
                for name, left, top, right, bottom in boxes:
                    where = (orientation, name, left, top, right, bottom, width, height)
                    self.assertTrue(left >= 0 and right <= width and top >= 0 and bottom <= height, where)
                    self.assertGreaterEqual(right - left, 40, where)
                    self.assertGreaterEqual(bottom - top, 36, where)
                self.assertLessEqual(self.js("return document.documentElement.scrollWidth - innerWidth"), 0)
                self.shoot(f"browser-shell-phone-{orientation}.png")

            def tap(selector):
                self.driver.find_element(By.CSS_SELECTOR, f"#shell-keys {selector}").click()

            # What the keys put into the terminal, as the shell reads it.
            ActionChains(self.driver).send_keys("read -r x; printf '%s' \"$x\" | od -An -tx1\n").perform()
            for selector in ('[data-key="escape"]', '[data-key="tab"]', '[data-text="|"]',
                             '[data-text="~"]', '[data-text="/"]', '[data-text="-"]',
                             '[data-key="up"]', '[data-key="left"]'):
                tap(selector)
            ActionChains(self.driver).send_keys("\n").perform()
            self.wait_js("return document.querySelector('.xterm-rows').textContent"
                         ".includes('1b 09 7c 7e 2f 2d 1b 5b 41 1b 5b 44')",
                         message=f"the keys did not arrive: {self.shell_text()[-300:]!r}")

            # Ctrl latched for the next key typed on the phone's keyboard: Ctrl+C ends the sleep.
            ActionChains(self.driver).send_keys("sleep 60\n").perform()
            ctrl = self.driver.find_element(By.CSS_SELECTOR, '#shell-keys [data-modifier="4"]')
            ctrl.click()
            self.assertEqual(ctrl.get_attribute("aria-pressed"), "true")
            ActionChains(self.driver).send_keys("c").perform()
            self.assertEqual(ctrl.get_attribute("aria-pressed"), "false")
            ActionChains(self.driver).send_keys("echo back-$((2*3))\n").perform()
            self.wait_js("return document.querySelector('.xterm-rows').textContent.includes('back-6')",
                         timeout=20, message="Ctrl and c did not interrupt the sleep")
        finally:
            self.as_desktop()

    def test_08c_no_serious_accessibility_faults(self):
        faults = []
        try:
            for scheme in ("light", "dark"):
                self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                    "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                for size in ("desktop", "phone"):
                    self.as_phone() if size == "phone" else self.as_desktop()
                    self.driver.find_element(By.ID, "tab-screen").click()
                    self.wait_js("return vorlane.screen.stats.framesDrawn > 0")
                    faults += self.accessibility_faults(f"{scheme} {size} screen")
                    self.driver.find_element(By.ID, "settings-button").click()
                    faults += self.accessibility_faults(f"{scheme} {size} settings")
                    self.driver.find_element(By.ID, "settings-button").click()
                    self.driver.find_element(By.ID, "tab-shell").click()
                    self.wait_js("return document.querySelector('.xterm-rows') !== null")
                    faults += self.accessibility_faults(f"{scheme} {size} shell")
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
            self.as_desktop()
            self.driver.find_element(By.ID, "tab-screen").click()
        self.assertEqual(faults, [], "\n".join(faults))

    def test_08d_a_reload_keeps_the_token_of_the_tab(self):
        self.assertEqual(self.js("return sessionStorage.getItem('vorlane.token')"), self.token)
        self.assertIsNone(self.js("return localStorage.getItem('vorlane.token')"))
        self.driver.refresh()
        self.wait_connected()
        self.assertFalse(self.js("return document.getElementById('token-dialog').open"))

    def shorten_link_waits(self, lost_after_s):
        """The page's waits for a quiet link shortened, its rule unchanged."""
        self.js("const w = vorlane.connection.watch;"
                "if (w) { w.pingAfter = arguments[0] / 2; w.lostAfter = arguments[0]; }", lost_after_s * 1000)

    def test_08e_a_link_busy_with_a_slow_paste_is_kept(self):
        self.wait_connected()
        self.driver.find_element(By.ID, "tab-shell").click()
        self.wait_js("return document.querySelector('.xterm-rows') !== null")
        # A reader that takes 2 MB a second for twelve seconds, then the rest at once. The
        # system lets the page's socket write again only once much of its buffer has gone, so
        # the page's backlog shrinks in steps: at this speed they come faster than the
        # shortened wait.
        ActionChains(self.driver).send_keys(
            "stty -echo; echo ready-$((5*5)); i=0; while [ $i -lt 12 ]; do head -c 2000000 >/dev/null;"
            " sleep 1; i=$((i+1)); done; grep -q END-OF-PASTE; stty echo; echo drained-$((3*4))\n"
        ).perform()
        self.wait_js("return document.querySelector('.xterm-rows').textContent.includes('ready-25')")
        wait = 8
        self.shorten_link_waits(wait)
        # 32 MB, more than the agent's backlog and both sockets' buffers hold, so the page's own
        # buffer stays full and drains only as the reader reads.
        self.js("""
            const line = new TextEncoder().encode('x'.repeat(99) + '\\n');
            const chunk = new Uint8Array(100000);
            for (let i = 0; i < chunk.length; i += line.length) chunk.set(line.subarray(0, chunk.length - i), i);
            for (let i = 0; i < 320; i++) vorlane.connection.sendFrame(2, chunk);
            vorlane.connection.sendFrame(2, 'END-OF-PASTE\\n');
        """)
        time.sleep(1)
        before = self.js("return [vorlane.connection.socket.bufferedAmount, vorlane.connection.received]")
        self.assertGreater(before[0], 0, "the page's buffer did not fill")
        deadline = time.monotonic() + wait + 2
        while time.monotonic() < deadline:
            self.assertTrue(self.js("return vorlane.connection.isConnected"),
                            "a link whose backlog was draining was given up")
            time.sleep(0.25)
        after = self.js("return [vorlane.connection.socket.bufferedAmount, vorlane.connection.received]")
        self.assertLess(after[0], before[0], "the backlog did not drain")
        self.assertEqual(after[1], before[1], "something arrived: the test proves nothing")
        self.wait_js("return document.querySelector('.xterm-rows').textContent.includes('drained-12')",
                     timeout=60, message="the paste never reached the shell")

    def test_08f_an_agent_that_stops_answering_is_noticed_and_found_again(self):
        self.wait_connected()
        self.shorten_link_waits(4)
        pid = self.agent.proc.pid
        os.kill(pid, signal.SIGSTOP)
        try:
            self.wait_js("return document.getElementById('status-text').textContent.startsWith('Disconnected')",
                         timeout=20, message="the page still shows a stopped agent as connected")
        finally:
            os.kill(pid, signal.SIGCONT)
        self.wait_connected(timeout=20)

    def test_09_the_token_is_asked_for_and_remembered_when_ticked(self):
        # A new tab (the last one closed) without the link's fragment and nothing remembered asks.
        old = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        new = self.driver.current_window_handle
        self.driver.switch_to.window(old)
        self.driver.close()
        self.driver.switch_to.window(new)
        self.driver.get(f"{'https' if HTTPS else 'http'}://127.0.0.1:{self.agent.port}/")
        self.wait_js("return document.getElementById('token-dialog').open",
                     message="a new tab did not ask for the token")
        self.shoot("browser-token.png")
        faults = self.accessibility_faults("token dialog")
        self.assertEqual(faults, [], "\n".join(faults))
        self.driver.find_element(By.ID, "token-input").send_keys("not-the-token\n")
        self.wait_js("return !document.getElementById('token-error').hidden",
                     message="a wrong token was not refused")
        self.driver.find_element(By.ID, "token-input").send_keys(self.token)
        self.driver.find_element(By.ID, "remember-input").click()
        self.driver.find_element(By.ID, "token-input").send_keys("\n")
        self.wait_js("return document.getElementById('status-text').textContent.startsWith('Connected')")
        self.assertEqual(self.js("return localStorage.getItem('vorlane.token')"), self.token)
        self.driver.refresh()
        self.wait_js("return document.getElementById('status-text').textContent.startsWith('Connected')")
        self.assertFalse(self.js("return document.getElementById('token-dialog').open"))

    def test_10_another_device_takes_over_and_the_page_stays_away(self):
        from agent_harness import Phone
        import asyncio

        async def take_over():
            phone = await Phone.connect(self.agent.port)
            await phone.authenticate(self.token, name="other")
            return phone

        async def run():
            phone = await take_over()
            try:
                await asyncio.sleep(0)
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline:
                    if self.js("return document.getElementById('status-text').textContent") == \
                            Text.ANOTHER_DEVICE_CONNECTED:
                        break
                    await asyncio.sleep(0.05)
                self.assertEqual(self.js("return document.getElementById('status-text').textContent"),
                                 Text.ANOTHER_DEVICE_CONNECTED)
                # No reconnection behind the other device's back.
                await asyncio.sleep(3)
                with self.assertRaises(asyncio.TimeoutError):
                    await phone.next_text(timeout=0.5)
                self.assertEqual(self.js("return document.getElementById('status-text').textContent"),
                                 Text.ANOTHER_DEVICE_CONNECTED)
                self.shoot("browser-displaced.png")
                # Taking over is one press away.
                self.driver.find_element(By.ID, "take-over").click()
                self.assertEqual(await phone.next_text(timeout=10),
                                 {"type": "error", "message": Text.ANOTHER_DEVICE_CONNECTED})
                self.wait_connected()
                self.assertFalse(self.driver.find_element(By.ID, "take-over").is_displayed())
            finally:
                await phone.close()

        asyncio.run(run())
        entries = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(entries, [], "the page logged errors (a refused style or script?)")


class WithoutDisplay(PageTest):
    """An agent on a computer without a display: the page says so in its own words and opens
    the shell."""

    @classmethod
    def setUpClass(cls):
        cls.start_agent_and_browser()

    @classmethod
    def tearDownClass(cls):
        code = cls.stop_agent_and_browser()
        assert code == 0, f"agent exit status {code}"

    def test_the_page_says_why_and_opens_the_shell(self):
        self.as_phone()
        self.driver.get(self.link)
        self.wait_connected()
        self.wait_js("return document.getElementById('tab-shell').getAttribute('aria-selected') === 'true'",
                     message="the page did not open the Shell tab by itself")
        self.wait_js("return document.querySelector('.xterm-rows') !== null")
        ActionChains(self.driver).send_keys("echo no-display-$((6*7))\n").perform()
        self.wait_js("return document.querySelector('.xterm-rows').textContent.includes('no-display-42')",
                     message="the shell did not answer")
        self.shoot("browser-no-display-shell.png")
        self.driver.find_element(By.ID, "tab-screen").click()
        self.wait_js("return document.getElementById('screen-placeholder').textContent === "
                     + json.dumps(NO_DISPLAY_TEXT),
                     message="the Screen tab does not say why it is empty")
        placeholder = self.driver.find_element(By.ID, "screen-placeholder")
        self.assertTrue(placeholder.is_displayed())
        self.assertEqual(placeholder.text, NO_DISPLAY_TEXT)
        time.sleep(0.5)  # the agent's refusal of the second screen_start has arrived
        page = self.driver.find_element(By.TAG_NAME, "body").text
        self.assertNotIn(Text.SCREEN_RECORDING_NOT_GRANTED, page)
        self.shoot("browser-no-display-screen.png")


def run_suite(script):
    """Runs the tests of the script being run with the agent and the artifacts folder of its
    command line; exits 77 without Chromium."""
    global AGENT, ARTIFACTS
    if len(sys.argv) < 3:
        sys.exit(f"usage: {script} <vorlane-agent> <artifacts folder>")
    AGENT = os.path.abspath(sys.argv[1])
    ARTIFACTS = os.path.abspath(sys.argv[2])  # then unittest's own arguments, e.g. -k
    os.makedirs(ARTIFACTS, exist_ok=True)
    browser, driver = chromium_paths()
    if webdriver is None or not browser or not driver:
        print("skipped: needs chromium, chromium-driver and python3-selenium")
        sys.exit(77)
    result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    run_suite("browser_e2e.py")
