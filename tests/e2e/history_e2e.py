"""The connection history of the built agent: three phones connect one after another and
`vorlane-agent history` lists them newest first from a 0600 file; an agent stopped while a
phone is connected ends that connection with it; an agent killed while a phone
is connected leaves a whole file whose last connection the next start marks as cut short; a
damaged file does not stop the agent, which starts a new history."""

import asyncio
import json
import os
import signal
import stat
import subprocess
import sys

from agent_harness import Agent, Phone


def history_lines(agent):
    done = subprocess.run([agent.binary, "history"], env=agent.env, capture_output=True,
                          text=True, timeout=30)
    assert done.returncode == 0, (done.returncode, done.stderr)
    return done.stdout.splitlines()


async def visit(agent, token, name, seconds):
    phone = await Phone.connect(agent.port)
    await phone.authenticate(token, name)
    await asyncio.sleep(seconds)
    await phone.close()


def main(binary):
    agent = Agent(binary)
    try:
        token = agent.token()
        path = os.path.join(agent.config_home, "vorlane", "history.json")
        agent.start()

        async def three():
            for name, seconds in (("Phone A", 0.2), ("Phone B", 2.2), ("Phone C", 0.2)):
                await visit(agent, token, name, seconds)
        asyncio.run(three())
        agent.stop()  # the state writes its last change before it goes

        lines = history_lines(agent)
        assert lines[0].split() == ["Started", "Duration", "Transport", "Address", "Client"], lines
        rows = lines[1:]
        assert [r.rsplit("127.0.0.1", 1)[1].strip() for r in rows] == \
            ["Phone C", "Phone B", "Phone A"], lines
        assert all(" plain " in r for r in rows), lines
        assert " 2 s " in rows[1], lines
        assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
        assert stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode) == 0o700
        # Only what the user should read: no token in the file.
        with open(path) as f:
            assert token not in f.read()

        # Stopped with a phone connected: that connection ends with the agent.
        agent.start()

        async def stopped_while_connected():
            phone = await Phone.connect(agent.port)
            await phone.authenticate(token, "Phone S")
            assert agent.stop() == 0
        asyncio.run(stopped_while_connected())
        newest = history_lines(agent)[1]
        assert newest.endswith("Phone S") and " s " in newest, newest

        # Killed with a phone connected: the file is whole, the connection listed as going on,
        # and marked as cut short once an agent runs again.
        agent.start()

        async def killed_while_connected():
            phone = await Phone.connect(agent.port)
            await phone.authenticate(token, "Phone D")
            for _ in range(100):
                with open(path) as f:
                    if "Phone D" in f.read():
                        break
                await asyncio.sleep(0.05)
            agent.proc.send_signal(signal.SIGKILL)
            agent.proc.wait()
            agent.proc = None
        asyncio.run(killed_while_connected())
        with open(path) as f:
            assert len(json.load(f)["connections"]) == 5
        assert " connected " in history_lines(agent)[1]
        agent.start()
        agent.stop()
        newest = history_lines(agent)[1]
        assert " unknown " in newest and newest.endswith("Phone D"), newest

        # Damaged: the agent runs, says so once, and the next phone starts a new history.
        with open(path, "w") as f:
            f.write('{"version":1,"connections":[{"client":')
        agent.start()
        asyncio.run(visit(agent, token, "Phone E", 0.1))
        log = agent.log_text()
        agent.stop()
        assert "connection history damaged" in log, log
        rows = history_lines(agent)[1:]
        assert len(rows) == 1 and rows[0].endswith("Phone E"), rows
    finally:
        agent.cleanup()
    print("history e2e: 1 passed, 0 failed")


if __name__ == "__main__":
    main(sys.argv[1])
