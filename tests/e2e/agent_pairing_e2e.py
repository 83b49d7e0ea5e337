"""The built agent as a user meets it: `pair` prints a link whose token authenticates, the
token survives a restart, SIGTERM ends the agent with status 0, and the token is never logged."""

import asyncio
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse

from agent_harness import Phone, agent_env, free_port
from vorlane_protocol import Text


def pair(binary, env, port):
    done = subprocess.run([binary, "pair", "--port", str(port)], env=env, capture_output=True,
                          text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    links = [l.strip() for l in done.stdout.splitlines() if l.startswith("vorlane://")]
    assert len(links) == 1, done.stdout
    parts = urllib.parse.urlsplit(links[0])
    query = urllib.parse.parse_qs(parts.query)
    assert parts.scheme == "vorlane" and parts.netloc == "connect", links[0]
    assert query["port"] == [str(port)], links[0]
    assert 1 <= len(query["host"]) <= 6, links[0]
    assert "\u2580" in done.stdout or "\u2584" in done.stdout, "no QR code drawn"
    return query["token"][0]


class RunningAgent:
    def __init__(self, binary, env, port):
        self.proc = subprocess.Popen([binary, "--port", str(port)], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 15
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError("agent exited: " + self.proc.stderr.read())
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("agent did not listen")
                time.sleep(0.05)

    def stop(self):
        self.proc.send_signal(15)
        code = self.proc.wait(timeout=10)
        return code, self.proc.stderr.read()


async def authenticate(port, token, name, keep_awake=False):
    phone = await Phone.connect(port)
    ok, status = await phone.authenticate(token, name)
    assert ok["version"] == "1", ok
    assert status["on"] is keep_awake, status
    return phone


async def refused(port, token):
    phone = await Phone.connect(port)
    await phone.send(type="auth", token=token, client_name="intruder")
    reply = await phone.next_text()
    await phone.close()
    return reply


async def wait_for_line(agent_log_probe, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if agent_log_probe():
            return True
        await asyncio.sleep(0.05)
    return False


async def main(binary):
    config_home = tempfile.mkdtemp(prefix="vorlane-pairing-e2e-")
    agent = None
    try:
        env = agent_env(config_home)
        port = free_port()
        token = pair(binary, env, port)
        assert len(token) == 32, token
        token_file = os.path.join(config_home, "vorlane", "token")
        assert stat.S_IMODE(os.stat(token_file).st_mode) == 0o600
        assert stat.S_IMODE(os.stat(os.path.dirname(token_file)).st_mode) == 0o700
        assert pair(binary, env, port) == token, "pair made a second token"

        agent = RunningAgent(binary, env, port)
        phone = await authenticate(port, token, "first phone")
        reply = await refused(port, token[:-1] + ("A" if token[-1] != "A" else "B"))
        assert reply == {"type": "auth_failed", "reason": Text.WRONG_TOKEN}, reply
        # The keep-awake setting is stored and comes back after the restart.
        await phone.send(type="keep_awake", on=True)
        status = await phone.next_text()
        assert status["type"] == "status" and status["on"] is True, status
        await phone.close()
        await asyncio.sleep(0.3)  # let the agent log the client going
        code, log = agent.stop()
        assert code == 0, (code, log)
        assert token not in log, "the agent logged its token"
        for expected in (f"listening on port {port}", "client connected: first phone",
                         "client gone"):
            assert expected in log, (expected, log)

        # Same settings folder, new process: the same token still pairs.
        agent = RunningAgent(binary, env, port)
        phone = await authenticate(port, token, "after restart", keep_awake=True)
        await phone.close()
        code, log = agent.stop()
        agent = None
        assert code == 0, (code, log)
        assert pair(binary, env, port) == token
        with open(os.path.join(config_home, "vorlane", "settings.json")) as f:
            settings = f.read()
        assert '"keepAwake":true' in settings and token not in settings, settings
    finally:
        if agent is not None and agent.proc.poll() is None:
            agent.proc.kill()  # a failed check must not leave the agent running
            agent.proc.wait()
        shutil.rmtree(config_home, ignore_errors=True)


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
    print("agent pairing e2e: ok")
