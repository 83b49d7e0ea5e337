"""The built agent as a user meets it: `pair` prints a link whose token authenticates, the
token survives a restart, SIGTERM ends the agent with status 0, and the token is never logged.
`pair` takes the port and the token from the running agent, even after its config folder is
gone; a busy port and a second start say what to do and who is running."""

import asyncio
import os
import select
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


def pair(binary, env, port, agent_runs=True, given_port=None):
    """The token of the link `pair` prints; the link must carry `port`."""
    args = [binary, "pair"] + (["--port", str(given_port)] if given_port else [])
    done = subprocess.run(args, env=env, capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, (done.returncode, done.stderr)
    no_agent = f"no agent is running; this link works once the agent runs on port {port}"
    assert (no_agent in done.stderr) != agent_runs, done.stderr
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
    def __init__(self, binary, env, port, wait_to_listen=True):
        self.proc = subprocess.Popen([binary, "--port", str(port)], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.log = ""
        deadline = time.monotonic() + 15
        while wait_to_listen:
            if self.proc.poll() is not None:
                raise RuntimeError("agent exited: " + self.proc.stderr.read())
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("agent did not listen")
                time.sleep(0.05)

    def wait_for_log(self, text, timeout=30):
        """The log so far once it holds `text`; a sanitizer build on a busy machine is slow."""
        fd = self.proc.stderr.fileno()
        deadline = time.monotonic() + timeout
        while text not in self.log:
            left = deadline - time.monotonic()
            assert left > 0, ("never logged", text, self.log)
            if select.select([fd], [], [], left)[0]:
                chunk = os.read(fd, 4096)
                assert chunk, ("agent exited", self.log)
                self.log += chunk.decode()
        return self.log

    def stop(self):
        self.proc.send_signal(15)
        code = self.proc.wait(timeout=10)
        rest = os.read(self.proc.stderr.fileno(), 1 << 20).decode()
        return code, self.log + rest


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
        # Before the agent runs: said so, and the link is for one started on that port.
        token = pair(binary, env, port, agent_runs=False, given_port=port)
        assert len(token) == 32, token
        token_file = os.path.join(config_home, "vorlane", "token")
        assert stat.S_IMODE(os.stat(token_file).st_mode) == 0o600
        assert stat.S_IMODE(os.stat(os.path.dirname(token_file)).st_mode) == 0o700
        assert pair(binary, env, port, agent_runs=False, given_port=port) == token, \
            "pair made a second token"

        agent = RunningAgent(binary, env, port)
        # The running agent's port, not the default one nor one given by mistake.
        assert pair(binary, env, port) == token
        assert pair(binary, env, port, given_port=port + 1) == token
        second = subprocess.run([binary, "--headless"], env=env, capture_output=True, text=True,
                                timeout=30)
        assert second.returncode == 1, (second.returncode, second.stderr)
        assert f"already running (process {agent.proc.pid}, port {port})" in second.stderr, \
            second.stderr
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
        assert pair(binary, env, port, agent_runs=False, given_port=port) == token
        with open(os.path.join(config_home, "vorlane", "settings.json")) as f:
            settings = f.read()
        assert '"keepAwake":true' in settings and token not in settings, settings

        # A port another program holds: the port is named, and how to pick another.
        busy = socket.socket()
        busy.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        busy.bind(("0.0.0.0", 0))
        busy.listen()
        busy_port = busy.getsockname()[1]
        agent = RunningAgent(binary, env, busy_port, wait_to_listen=False)
        log = agent.wait_for_log("--port N")
        assert f"cannot listen on port {busy_port}: Address already in use; retrying every" in log, \
            log
        # The config folder goes while the agent runs (the way to forget the pairing): `pair`
        # still shows the token the agent accepts, and no new one.
        shutil.rmtree(os.path.join(config_home, "vorlane"))
        assert pair(binary, env, busy_port) == token
        assert not os.path.exists(token_file), "pair stored a token of its own"
        busy.close()
        agent.wait_for_log(f"listening on port {busy_port} again")
        phone = await authenticate(busy_port, token, "after the folder went", keep_awake=True)
        await phone.close()
        code, log = agent.stop()
        agent = None
        assert code == 0, (code, log)
    finally:
        if agent is not None and agent.proc.poll() is None:
            agent.proc.kill()  # a failed check must not leave the agent running
            agent.proc.wait()
        shutil.rmtree(config_home, ignore_errors=True)


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
    print("agent pairing e2e: ok")
