"""The shell-only agent (built without X11, Secret Service and logind) on a computer that has a
display: it serves the shell, tells the phone that input and capture are not available, and
leaves the display alone. Skips (77) without Xvfb."""

import asyncio
import shutil
import sys

from agent_harness import Agent, Phone
from display_servers import Xvfb
from vorlane_protocol import Channel, Text

PTY_OUTPUT, PTY_INPUT = Channel.PTY_OUTPUT, Channel.PTY_INPUT


async def check(agent, token):
    phone = await Phone.connect(agent.port)
    _, status = await phone.authenticate(token)
    assert status["accessibility"] is False and status["screen_recording"] is False, status
    await phone.send(type="screen_start")
    assert await phone.next_text() == {
        "type": "error", "message": Text.SCREEN_RECORDING_NOT_GRANTED}
    await phone.send(type="pty_open", cols=80, rows=24)
    await phone.send_binary(PTY_INPUT, b"echo shell-$((6*7))\n")
    seen = b""
    while b"shell-42" not in seen:
        frame = await phone.next_binary(10)
        if frame[0] == PTY_OUTPUT:
            seen += frame[1:]
    # Keep-awake is a setting still, though no lock can be taken here.
    await phone.send(type="keep_awake", on=True)
    status = await phone.next_text()
    assert status["type"] == "status" and status["on"] is True, status
    await phone.close()


def main(binary):
    if not shutil.which("Xvfb"):
        print("Xvfb is not installed: skipping")
        sys.exit(77)
    xvfb = Xvfb()
    agent = Agent(binary, display=xvfb.display)
    try:
        token = agent.token()
        agent.start()
        asyncio.run(check(agent, token))
        assert agent.stop() == 0
        assert agent.settings().get("keepAwake") is True
    finally:
        agent.cleanup()
        xvfb.stop()


if __name__ == "__main__":
    main(sys.argv[1])
    print("shell-only agent e2e: ok")
