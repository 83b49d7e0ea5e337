"""End to end in headless Chromium: the page's display picker against the built agent on an
Xvfb split into two monitors of their own colours.

Usage: displays_page_e2e.py <vorlane-agent> <folder for screenshots>
The picker shows in the settings with every display listed; choosing the second brings its
colour to the canvas; with one display left it hides again and the main display streams.
Screenshots at desktop and phone size land in the folder. Skips (77) where Chromium, its driver
or Selenium is missing.
"""

import time

import browser_e2e
from browser_e2e import PageTest, webdriver
from displays_e2e import LEFT_RGB, RIGHT_RGB, TwoMonitorXvfb

if webdriver is not None:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

PICKER_SHOWN = "return !document.getElementById('display-setting').hidden"


class DisplayPicker(PageTest):
    @classmethod
    def setUpClass(cls):
        cls.desktop = TwoMonitorXvfb()
        cls.start_agent_and_browser(cls.desktop.xvfb.display)

    @classmethod
    def tearDownClass(cls):
        code = cls.stop_agent_and_browser()
        cls.desktop.stop()
        assert code == 0, f"agent exit status {code}"

    def centre_rgb(self):
        """The colour in the middle of the frame the canvas shows."""
        return self.js("""
            const s = vorlane.screen, c = s.canvas;
            if (!c.width || !c.height) return null;
            const d = s.context.getImageData(c.width >> 1, c.height >> 1, 1, 1).data;
            return [d[0], d[1], d[2]];
        """)

    def wait_colour(self, rgb, timeout=15):
        deadline = time.monotonic() + timeout
        seen = None
        while time.monotonic() < deadline:
            seen = self.centre_rgb()
            if seen and all(abs(a - b) <= 40 for a, b in zip(seen, rgb)):
                return
            time.sleep(0.1)
        self.fail(f"the canvas shows {seen}, not {rgb}")

    def open_settings(self):
        if self.js("return document.getElementById('settings').hidden"):
            self.driver.find_element(By.ID, "settings-button").click()

    def test_picker_lists_the_displays_and_streams_the_chosen_one(self):
        self.driver.get(self.link)
        self.wait_connected()
        self.wait_colour(LEFT_RGB)  # the main display, as a page without a choice streams
        self.open_settings()
        self.wait_js(PICKER_SHOWN, message="the picker did not show for two displays")
        labels = [o.text for o in Select(self.driver.find_element(By.ID, "display")).options]
        self.assertIn("left · 640×800 · main", labels)
        self.assertIn("right · 640×800", labels)
        self.shoot("displays_picker_desktop.png")

        Select(self.driver.find_element(By.ID, "display")).select_by_visible_text("right · 640×800")
        self.wait_colour(RIGHT_RGB)
        self.as_phone()
        try:
            self.open_settings()
            time.sleep(0.5)  # the layout settles at the new size
            self.shoot("displays_picker_phone.png")
        finally:
            self.as_desktop()

        # Down to one display: the picker goes, and the chosen display being gone, the main
        # one streams again.
        self.desktop.xrandr("--delmonitor", "right")
        self.desktop.xrandr("--delmonitor", "left")
        self.wait_js("return document.getElementById('display-setting').hidden", timeout=15,
                     message="the picker stayed with one display")
        self.wait_js("return vorlane.screen.remote?.width === 1280", timeout=15,
                     message="the whole screen did not stream again")


if __name__ == "__main__":
    browser_e2e.run_suite("displays_page_e2e.py")
