"""End to end on Wayland only: the built agent when its compositor goes away mid-stream.

Usage: wayland_e2e.py <path to vorlane-agent> <path to wayland_test_client>

The cases every desktop shares run on sway from dispatch_e2e.py --sway. Exits 77 where sway is
missing.
"""

import sys
import unittest

from agent_harness import Phone
from desktops import SwayDesktop
from display_servers import sway_installed
from display_gone import expect_agent_lives_on
from vorlane_protocol import Channel

AGENT = None
CLIENT = None
SCREEN_FRAME = Channel.SCREEN_FRAME


class CompositorGone(unittest.IsolatedAsyncioTestCase):
    async def test_the_stream_ends_and_the_agent_lives_on(self):
        desktop = SwayDesktop(CLIENT)
        agent = desktop.agent(AGENT)
        try:
            token = agent.token()
            agent.start()
            phone = await Phone.connect(agent.port)
            await phone.authenticate(token)
            await phone.send(type="screen_start", fps=10, max_width=640, quality=0.5)
            self.assertEqual((await phone.next_text(10))["type"], "screen_info")
            self.assertEqual((await phone.next_binary(10))[0], SCREEN_FRAME)

            desktop.stop()
            desktop = None
            error = await phone.next_text(10)
            self.assertEqual(error["type"], "error", error)
            self.assertTrue(error["message"].startswith("Screen capture stopped: "), error)
            await expect_agent_lives_on(self, phone)
            await phone.close()
        finally:
            code = agent.stop()
            agent.cleanup()
            if desktop:
                desktop.stop()
        self.assertEqual(code, 0, "agent exit status")


if __name__ == "__main__":
    if not sway_installed():
        print("skipped: sway is not installed")
        sys.exit(77)
    AGENT, CLIENT = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
