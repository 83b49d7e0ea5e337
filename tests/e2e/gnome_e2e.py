"""End to end on GNOME only: the built agent on headless mutter, whose compositor goes away
mid-stream.

Usage: gnome_e2e.py <path to vorlane-agent> <path to wayland_test_client>

The cases every desktop shares run on mutter from dispatch_e2e.py --mutter. Exits 77 where a
GNOME package is missing.
"""

import sys
import unittest

from agent_harness import Phone
from gnome_desktop import MutterDesktop, missing_program
from display_gone import expect_agent_lives_on
from vorlane_protocol import Channel

AGENT = None
CLIENT = None
SCREEN_FRAME = Channel.SCREEN_FRAME


class MutterGone(unittest.IsolatedAsyncioTestCase):
    async def test_the_stream_ends_with_the_text_and_the_agent_lives_on(self):
        desktop = MutterDesktop(CLIENT)
        agent = desktop.agent(AGENT)
        try:
            token = agent.token()
            agent.start()
            phone = await Phone.connect(agent.port)
            ok, status = await phone.authenticate(token)
            self.assertTrue(ok)
            self.assertIs(status["screen_recording"], True, status)
            self.assertIs(status["accessibility"], True, status)
            await phone.send(type="screen_start", fps=10, max_width=1280, quality=0.5)
            self.assertEqual(await phone.next_text(10),
                             {"type": "screen_info", "width": 1920, "height": 1080})
            self.assertEqual((await phone.next_binary(10))[0], SCREEN_FRAME)

            desktop.window.stop()
            desktop.mutter.kill_mutter()
            error = await phone.next_text(10)
            self.assertEqual(error, {"type": "error", "message": "Screen capture stopped: "
                                     "The connection to the compositor was lost"})
            await expect_agent_lives_on(self, phone)
            await phone.close()
        finally:
            code = agent.stop()
            agent.cleanup()
            desktop.mutter.stop()
        self.assertEqual(code, 0, "agent exit status")


if __name__ == "__main__":
    if missing_program():
        print(f"skipped: {missing_program()} is not installed")
        sys.exit(77)
    AGENT, CLIENT = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
