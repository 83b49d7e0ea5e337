"""End to end: commands apart from the interactive shell, through `vorlane run`, through
`vorlane connect` fed from a pipe, and spoken by an independent WebSocket client.

Usage: run_e2e.py <path to vorlane> <path to vorlane-agent>
"""

import asyncio
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from agent_harness import Agent, Phone
from client_e2e import HostileAgent, PtyProcess, loopback_link
from replay_e2e import Tmux
from vorlane_protocol import Feature, Text

VORLANE = None
AGENT = None

AGENT_REFUSED, RUN_NOT_OFFERED = 247, 250
TOO_MANY_COMPANIONS = "Too many companion connections"
STDIN, STDOUT, STDERR = 16, 17, 18


def frame(channel, run_id, data=b""):
    return bytes([channel]) + struct.pack(">I", run_id) + data


def gone(pid):
    """True once `pid` has ended (a zombie waiting for its parent counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        # Reaped before the open, or between the open and the read.
        return True


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


class RunPhone(Phone):
    """A client of the run extension: collects each run's output and its end."""

    def __init__(self, ws):
        super().__init__(ws)
        self.out, self.err, self.ends = {}, {}, {}

    async def authenticate_companion(self, token):
        await self.send(type="auth", token=token, client_name="e2e script",
                        features=[Feature.COMPANION, Feature.RUN])
        ok = await self.next_text()
        assert ok["type"] == "auth_ok" and ok["features"] == ["companion", "run"], ok
        assert (await self.next_text())["type"] == "status"

    async def pump(self, timeout=10.0):
        """One message into the collections; the text itself for one that is no run's end."""
        msg = await asyncio.wait_for(self.ws.recv(), timeout)
        if isinstance(msg, bytes):
            run_id = struct.unpack(">I", msg[1:5])[0]
            into = self.out if msg[0] == STDOUT else self.err
            into.setdefault(run_id, bytearray()).extend(msg[5:])
            return None
        text = json.loads(msg)
        if text["type"] in ("run_exit", "run_error"):
            self.ends[text["id"]] = text
        return text

    async def until(self, done, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not done():
            await self.pump(max(0.01, deadline - time.monotonic()))


class Runs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.agent = Agent(AGENT)
        cls.agent.env["SHELL"] = shutil.which("bash") or "/bin/sh"
        cls.agent.env["HISTFILE"] = "/dev/null"
        cls.token = cls.agent.token()
        cls.agent.start()
        cls.link = loopback_link(cls.agent.port, cls.token)
        cls.config = tempfile.mkdtemp(prefix="vorlane-run-e2e-")
        cls.env = dict(os.environ, XDG_CONFIG_HOME=cls.config)
        cls.env.pop("VORLANE_TOKEN", None)

    @classmethod
    def tearDownClass(cls):
        code = cls.agent.stop()
        cls.agent.cleanup()
        shutil.rmtree(cls.config, ignore_errors=True)
        assert code == 0, f"agent exit status {code}"

    def vorlane(self, *args, input=b"", timeout=60):
        return subprocess.run([VORLANE, *args], input=input, capture_output=True, env=self.env,
                              timeout=timeout)

    def phone(self, test):
        async def session():
            phone = await RunPhone.connect(self.agent.port)
            await phone.authenticate_companion(self.token)
            try:
                await test(phone)
            finally:
                await phone.close()
        asyncio.run(session())

    def test_streams_and_status_pass_through_while_the_interactive_session_keeps_its_state(self):
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        tmux = Tmux(f"vorlane-run-{os.getpid()}", self.env, [VORLANE, "connect", self.link])
        self.addCleanup(tmux.kill)
        tmux.type('export KEEP="kept-$((6*7))"; echo "set:$KEEP"')
        tmux.enter()
        tmux.wait_for(r"set:kept-42")

        cases = [  # argv, status, stdout, stderr
            (["sh", "-c", "echo out; echo err >&2; exit 3"], 3, b"out\n", b"err\n"),
            (["sh", "-c", 'kill -TERM "$$"'], 128 + signal.SIGTERM, b"", b""),
            (["printf", "%s|", "a b", "", "$HOME"], 0, b"a b||$HOME|", b""),
            (["vorlane-no-such-program"], 127, b"", b"vorlane: vorlane-no-such-program: command "
                                                    b"not found\n"),
        ]
        for argv, status, out, err in cases:
            done = self.vorlane("run", self.link, "--", *argv)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (status, out, err), argv)

        # A script in pipe mode gets a shell of its own: no replay, no variable of the
        # interactive one, and the interactive one is not logged out.
        done = self.vorlane("connect", self.link,
                            input=b'echo "piped-$((5*5))"\necho "keep:${KEEP:-unset}"\nexit 4\n')
        self.assertEqual((done.returncode, done.stdout), (4, b"piped-25\nkeep:unset\n"),
                         done.stderr)

        tmux.type('echo "still:$KEEP"')
        tmux.enter()
        screen = tmux.wait_for(r"still:kept-42")
        self.assertNotIn(Text.ANOTHER_DEVICE_CONNECTED, screen)
        self.assertFalse(tmux.gone())

    def test_sixty_four_mebibytes_through_cat_come_back_byte_exact(self):
        data = os.urandom(64 << 20)
        done = self.vorlane("run", self.link, "--", "cat", input=data, timeout=180)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(done.stdout), len(data))
        self.assertTrue(done.stdout == data, "the bytes came back changed")

    def test_sixteen_runs_at_once_and_no_more(self):
        async def test(phone):
            script = 'read line; echo "$line-$RUN_NAME"'
            for i in range(1, 17):
                await phone.send(type="run_start", id=i, argv=["sh", "-c", script],
                                 env=[f"RUN_NAME=r{i}"])
            await phone.send(type="run_start", id=17, argv=["true"])
            await phone.until(lambda: 17 in phone.ends)
            self.assertEqual(phone.ends[17]["type"], "run_error")
            self.assertIn("too many", phone.ends[17]["message"])
            self.assertEqual(len(phone.ends), 1, "all sixteen are still running")
            for i in range(1, 17):
                await phone.send_binary(STDIN, struct.pack(">I", i) + f"hello{i}\n".encode())
                await phone.send(type="run_stdin_close", id=i)
            await phone.until(lambda: len(phone.ends) == 17)
            for i in range(1, 17):
                self.assertEqual(phone.ends[i], {"type": "run_exit", "id": i, "status": 0})
                self.assertEqual(phone.out[i], f"hello{i}-r{i}\n".encode())
            # Their places are free again.
            await phone.send(type="run_start", id=17, argv=["true"])
            await phone.until(lambda: phone.ends[17]["type"] == "run_exit")
        self.phone(test)

    def test_a_fifth_companion_is_turned_away(self):
        async def test(phone):
            others = []
            for _ in range(3):
                others.append(await RunPhone.connect(self.agent.port))
                await others[-1].authenticate_companion(self.token)
            try:
                done = self.vorlane("run", self.link, "--", "true")
                self.assertEqual(done.returncode, AGENT_REFUSED, done.stderr)
                self.assertIn(TOO_MANY_COMPANIONS.encode(), done.stderr)
            finally:
                for other in others:
                    await other.close()
        self.phone(test)
        # The places are free again once the agent has seen them leave.
        deadline = time.monotonic() + 10
        while (done := self.vorlane("run", self.link, "--", "true")).returncode == AGENT_REFUSED:
            self.assertLess(time.monotonic(), deadline, done.stderr)
            time.sleep(0.05)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_disconnect_ends_each_process_group(self):
        pids = []

        async def test(phone):
            # One group hears the hang-up, the other ignores it and must be killed.
            for run_id, trap in ((1, ""), (2, 'trap "" HUP; ')):
                await phone.send(type="run_start", id=run_id, argv=[
                    "sh", "-c", trap + 'sleep 300 & echo "$! $$"; wait'])
            await phone.until(lambda: all(re.match(rb"\d+ \d+\n", bytes(phone.out.get(i, b"")))
                                          for i in (1, 2)))
            for i in (1, 2):
                pids.extend(int(p) for p in phone.out[i].split())
        self.phone(test)
        deadline = time.monotonic() + 15
        while not all(gone(pid) for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual([pid for pid in pids if not gone(pid)], [])

    def test_a_terminal_when_ours_is_one_and_pipes_otherwise(self):
        term = PtyProcess([VORLANE, "run", self.link, "--", "stty", "size"], self.env, 91, 27)
        term.read_until(rb"27 91\r\n")
        self.assertEqual(term.wait(), 0)
        term = PtyProcess([VORLANE, "run", self.link, "-T", "--", "stty", "size"], self.env)
        self.assertEqual(term.wait(), 1, term.seen)  # stty finds no terminal on a pipe
        self.assertIn(b"stty", term.seen)
        done = self.vorlane("run", self.link, "-t", "--", "sh", "-c", "test -t 0 && stty size")
        self.assertEqual((done.returncode, done.stdout), (0, b"24 80\r\n"), done.stderr)

    def test_interrupt_reaches_the_command(self):
        script = 'trap "echo got-int; exit 5" INT; echo ready; while :; do sleep 0.1; done'
        # On pipes, this client's SIGINT is forwarded.
        proc = subprocess.Popen([VORLANE, "run", self.link, "--", "sh", "-c", script],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env)
        self.assertEqual(proc.stdout.readline(), b"ready\n")
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=20)
        self.assertEqual((proc.returncode, out), (5, b"got-int\n"), err)
        # On a terminal, ^C is a keystroke the remote terminal turns into SIGINT.
        term = PtyProcess([VORLANE, "run", self.link, "--", "sh", "-c", script], self.env)
        term.read_until(rb"ready")
        term.send(b"\x03")
        term.read_until(rb"got-int")
        self.assertEqual(term.wait(), 5)

    def test_output_nobody_reads_is_held_in_the_process(self):
        total = 96 << 20

        async def test(phone):
            await phone.send(type="run_start", id=1, argv=["head", "-c", str(total), "/dev/zero"])
            await asyncio.sleep(0.5)
            before = rss_kib(self.agent.proc.pid)
            await asyncio.sleep(2)  # nothing read: the socket fills and the agent holds on
            grown = rss_kib(self.agent.proc.pid) - before
            self.assertLess(grown, 32 << 10, f"the agent grew by {grown} KiB")
            await phone.until(lambda: 1 in phone.ends, timeout=120)
            self.assertEqual(phone.ends[1]["status"], 0)
            self.assertEqual(len(phone.out[1]), total)
        self.phone(test)


class OlderAgent(HostileAgent):
    """Answers like an agent that grants `features` (None: it knows no extension), and records
    what it is sent."""

    def __init__(self, features=None):
        self.features = features
        self.received = []
        super().__init__()

    async def _answer(self, ws):
        async for message in ws:
            self.received.append(message)
            if isinstance(message, str) and json.loads(message)["type"] == "auth":
                ok = {"type": "auth_ok", "hostname": "old", "version": "1"}
                if self.features is not None:
                    ok["features"] = self.features
                await ws.send(json.dumps(ok))
                await ws.send(json.dumps({"type": "status", "on": False}))


class WithAnOlderAgent(unittest.TestCase):
    def test_nothing_runs_and_nothing_is_typed_into_its_shell(self):
        # One that knows no extension, and one that would run but not beside the active client.
        for features in (None, ["run"]):
            old = OlderAgent(features)
            self.addCleanup(old.close)
            env = dict(os.environ, VORLANE_TOKEN="0123456789abcdef")
            target = f"127.0.0.1:{old.port}"
            for args in (["connect", target], ["run", target, "--", "true"]):
                done = subprocess.run([VORLANE, *args], input=b"echo hi\n", capture_output=True,
                                      env=env, timeout=30)
                self.assertEqual(done.returncode, RUN_NOT_OFFERED, (features, done.stderr))
                self.assertIn(b"older agent", done.stderr)
            types = [json.loads(m)["type"] if isinstance(m, str) else "binary"
                     for m in old.received]
            self.assertEqual(types, ["auth", "auth"], features)


if __name__ == "__main__":
    VORLANE = sys.argv.pop(1)
    AGENT = sys.argv.pop(1)
    unittest.main(verbosity=2)
