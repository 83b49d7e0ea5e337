"""What the phone sees once the agent's display went away under a running stream, the same on
every desktop: the agent answers on, drops input into the void, turns the permission flags
false at the next refresh and refuses the screen."""

from vorlane_protocol import Text


async def expect_agent_lives_on(test, phone):
    await phone.send(type="ping")
    test.assertEqual(await phone.next_text(), {"type": "pong"})
    await phone.send(type="mouse_move_to", x=0.5, y=0.5)
    await phone.send(type="text", text="nobody")
    await phone.send(type="ping")
    test.assertEqual(await phone.next_text(), {"type": "pong"})
    status = await phone.next_text(10)
    test.assertEqual(status, {"type": "status", "on": False, "screen_recording": False,
                              "accessibility": False})
    await phone.send(type="screen_start", fps=10, max_width=640, quality=0.5)
    test.assertEqual(await phone.next_text(),
                     {"type": "error", "message": Text.SCREEN_RECORDING_NOT_GRANTED})
