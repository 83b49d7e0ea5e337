"""End to end in a real browser: the page's clipboard button, paste field and desktop paste,
against the built agent under a private Xvfb, with xclip on the computer's side.

Usage: clipboard_page_e2e.py <path to vorlane-agent> <folder for screenshots>
Skips (77) where Chromium, its driver, Selenium or xclip is missing.
"""

import asyncio
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

import browser_e2e
from browser_e2e import PageTest, TestWindow, chromium_paths, webdriver
from agent_harness import Phone
from display_servers import Xvfb
from vorlane_protocol import Text

GREETING = "Grüße, Καλημέρα, 你好 \U0001F389"

if webdriver is not None:
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys


class ClipboardPage(PageTest):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb(browser_e2e.SCREEN_W, browser_e2e.SCREEN_H)
        cls.env = dict(os.environ, DISPLAY=cls.xvfb.display)
        cls.window = TestWindow(cls.xvfb.display)
        cls.start_agent_and_browser(cls.xvfb.display)
        origin = f"http://127.0.0.1:{cls.agent.port}"
        # Loopback is a secure context: navigator.clipboard exists there, given permission.
        cls.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})

    @classmethod
    def tearDownClass(cls):
        code = cls.stop_agent_and_browser()
        cls.window.close()
        cls.xvfb.stop()
        assert code == 0, f"agent exit status {code}"

    def copy_on_computer(self, text):
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(),
                       env=self.env, check=True, timeout=20, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def computer_clipboard(self, expected, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            text = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env,
                                  capture_output=True, timeout=20).stdout.decode()
            if text == expected or time.monotonic() > deadline:
                return text
            time.sleep(0.1)

    def fresh_page(self):
        # The link differs from the page's address only after the "#": a reload makes it new.
        self.driver.get(self.link)
        self.driver.refresh()
        self.wait_connected()

    def open_menu(self):
        if not self.driver.find_element(By.ID, "clipboard-menu").is_displayed():
            self.driver.find_element(By.ID, "clipboard-button").click()
        self.wait_js("return !document.getElementById('clipboard-menu').hidden")

    def state(self):
        return self.js("return document.getElementById('clipboard-state').textContent")

    def test_1_the_computers_text_is_shown_and_copied_to_this_device(self):
        self.as_phone()
        self.fresh_page()
        self.assertTrue(self.driver.find_element(By.ID, "clipboard-button").is_displayed())
        self.copy_on_computer(GREETING)
        self.open_menu()
        self.wait_js("return document.getElementById('clipboard-computer').value === "
                     + json.dumps(GREETING), message="the computer's text")
        self.shoot("clipboard-phone.png")
        self.assertTrue(self.js("return window.isSecureContext"))
        self.driver.find_element(By.ID, "clipboard-copy").click()
        self.wait_js("return document.getElementById('clipboard-state').textContent"
                     " === 'Copied to this device.'", message="no copy")
        copied = self.driver.execute_async_script(
            "navigator.clipboard.readText().then(arguments[0], (e) => arguments[0]('failed: ' + e))")
        self.assertEqual(copied, GREETING)
        self.assertEqual(self.accessibility_faults("clipboard menu"), [])

    def test_2_over_plain_http_the_text_is_copied_from_a_selection(self):
        # The page as a phone on the network sees it: not a secure context, no navigator.clipboard.
        self.fresh_page()
        self.open_menu()
        self.js("Object.defineProperty(window, 'isSecureContext', {value: false});"
                "window.__copied = [];"
                "const original = document.execCommand.bind(document);"
                "document.execCommand = (c) => { window.__copied.push(["
                "  c, document.activeElement.id, document.activeElement.value.slice("
                "  document.activeElement.selectionStart, document.activeElement.selectionEnd)]);"
                "  return original(c); };")
        self.copy_on_computer("selected over http")
        self.wait_js("return document.getElementById('clipboard-computer').value"
                     " === 'selected over http'", message="the computer's new text")
        self.driver.find_element(By.ID, "clipboard-copy").click()
        self.wait_js("return window.__copied.length > 0", message="no copy from the selection")
        self.assertEqual(self.js("return window.__copied[0]"),
                         ["copy", "clipboard-computer", "selected over http"])

    def test_3_the_paste_field_sets_the_computers_clipboard_or_types(self):
        self.as_phone()
        self.fresh_page()
        self.open_menu()
        field = self.driver.find_element(By.ID, "clipboard-paste")
        field.clear()
        field.send_keys("from the page: Ωμέγα")
        self.driver.find_element(By.ID, "clipboard-send").click()
        self.wait_js("return document.getElementById('clipboard-state').textContent"
                     " === \"The computer's clipboard holds your text.\"", message="no answer")
        self.assertEqual(self.computer_clipboard("from the page: Ωμέγα"), "from the page: Ωμέγα")
        self.shoot("clipboard-phone-sent.png")

        field.clear()
        field.send_keys("typed instead")
        with self.window.lock:
            self.window.text = ""
        self.driver.find_element(By.ID, "clipboard-type").click()
        self.assertTrue(self.window.wait(lambda w: w.text == "typed instead", 10),
                        f"the window got {self.window.text!r}")
        # Too long for one message: refused on the page, not cut short.
        self.js("document.getElementById('clipboard-paste').value = 'x'.repeat(1048577)")
        self.driver.find_element(By.ID, "clipboard-send").click()
        self.assertEqual(self.state(), Text.CLIPBOARD_TOO_LARGE)
        self.assertEqual(self.computer_clipboard("from the page: Ωμέγα"), "from the page: Ωμέγα")

    def test_4_a_desktop_paste_into_the_screen_pastes_on_the_computer(self):
        self.as_desktop()
        self.fresh_page()
        self.wait_js("return !document.getElementById('screen-placeholder').checkVisibility()",
                     timeout=15, message="no screen")
        self.driver.execute_async_script(
            "navigator.clipboard.writeText('pasted from the desktop, ½ ✓').then(arguments[0])")
        with self.window.lock:
            self.window.keys = []
        # Into the screen view, as a person would before pasting there.
        ActionChains(self.driver).move_to_element(
            self.driver.find_element(By.ID, "screen-canvas")).click().perform()
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("v").key_up(Keys.CONTROL).perform()
        self.assertEqual(self.computer_clipboard("pasted from the desktop, ½ ✓"),
                         "pasted from the desktop, ½ ✓")
        # Then the paste key reaches the computer, after its clipboard holds the text.
        self.assertTrue(self.window.wait(lambda w: any(k[1] & 4 for k in w.keys), 10),
                        f"the window got {self.window.keys}")
        # The page shows what it put there: the agent does not echo a client's own text.
        self.open_menu()
        self.wait_js("return document.getElementById('clipboard-computer').value"
                     " === 'pasted from the desktop, ½ ✓'", message="the page's view is stale")
        self.shoot("clipboard-desktop.png")

    def test_5_a_displaced_page_keeps_nothing_of_the_computers_text(self):
        self.as_phone()
        self.fresh_page()
        self.copy_on_computer("before the takeover")
        self.open_menu()
        self.wait_js("return document.getElementById('clipboard-computer').value"
                     " === 'before the takeover'", message="the computer's text")

        async def take_over():
            phone = await Phone.connect(self.agent.port)
            await phone.authenticate(self.token, "another phone")
            try:
                self.wait_js("return !document.getElementById('displaced').hidden",
                             message="the page was not told")
                self.assertEqual(
                    self.js("return document.getElementById('clipboard-computer').value"), "")
                self.assertFalse(self.driver.find_element(By.ID, "clipboard-menu").is_displayed())
            finally:
                await phone.close()

        asyncio.run(take_over())

if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: clipboard_page_e2e.py <vorlane-agent> <artifacts folder>")
    browser_e2e.AGENT = os.path.abspath(sys.argv[1])
    browser_e2e.ARTIFACTS = os.path.abspath(sys.argv[2])
    os.makedirs(browser_e2e.ARTIFACTS, exist_ok=True)
    browser, driver = chromium_paths()
    if webdriver is None or not browser or not driver or not shutil.which("xclip"):
        print("skipped: needs chromium, chromium-driver, python3-selenium and xclip")
        sys.exit(77)
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
