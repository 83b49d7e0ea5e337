"""End to end: the `vorlane` command-line client against the built agent.

Usage: client_e2e.py <path to vorlane> <path to vorlane-agent>
"""

import asyncio
import fcntl
import json
import os
import re
import select
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import urllib.parse

import websockets

from agent_harness import Agent, Phone, free_port
from display_servers import Xvfb, focused_window
from vorlane_protocol import Text

VORLANE = None
AGENT = None

# The client's own exit statuses, as its --help documents them.
BAD_TARGET, NO_HOST, WRONG_TOKEN, TAKEN_OVER, DISCONNECTED = 241, 242, 244, 245, 249


def start_agent(display=None):
    agent = Agent(AGENT, display=display)  # with its own config and runtime folders
    token = agent.token()
    try:
        agent.start()
    except RuntimeError as error:
        agent.log.seek(0)
        log = agent.log.read()
        stop_agent(agent)
        raise RuntimeError(f"{error}; its log: {log}") from None
    return agent, token


def stop_agent(agent):
    code = agent.stop()
    agent.cleanup()
    return code


def loopback_link(port, token, hosts=("127.0.0.1",), name=None):
    query = [("host", h) for h in hosts] + [("port", str(port)), ("token", token)]
    if name is not None:
        query.append(("name", name))
    return "vorlane://connect?" + urllib.parse.urlencode(query, quote_via=urllib.parse.quote)


class ClientEnv:
    """A private config folder for the client; no token in its environment."""

    def __init__(self):
        self.config_home = tempfile.mkdtemp(prefix="vorlane-client-")
        self.env = dict(os.environ)
        self.env.pop("VORLANE_TOKEN", None)
        self.env["XDG_CONFIG_HOME"] = self.config_home

    def run(self, *args, input=None, timeout=30, stdin=None, env=None):
        return subprocess.run([VORLANE, *args], input=input, stdin=stdin, capture_output=True,
                              timeout=timeout, env=env or self.env)

    def cleanup(self):
        shutil.rmtree(self.config_home, ignore_errors=True)


class PtyProcess:
    """A command under a real pseudo-terminal that is its controlling terminal."""

    def __init__(self, args, env, cols=100, rows=30):
        self.master, slave = os.openpty()
        self.resize(cols, rows, fd=slave)
        self.proc = subprocess.Popen(
            args, stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.seen = b""

    def resize(self, cols, rows, fd=None):
        fcntl.ioctl(self.master if fd is None else fd, termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, cols, 0, 0))

    def send(self, data):
        os.write(self.master, data)

    def read_until(self, pattern, timeout=10.0):
        """Output up to the first match of the regular expression `pattern`; returns the match."""
        deadline = time.monotonic() + timeout
        while True:
            found = re.search(pattern, self.seen)
            if found:
                self.seen = self.seen[found.end():]
                return found
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"no {pattern!r} in {self.seen[-400:]!r}")
            ready, _, _ = select.select([self.master], [], [], remaining)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:  # the other side closed
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"closed before {pattern!r}: {self.seen[-400:]!r}")
                self.seen += chunk

    def wait(self, timeout=10):
        # Keep draining so the child never blocks on a full terminal.
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.seen += os.read(self.master, 65536)
                except OSError:
                    pass
        code = self.proc.wait(timeout=1)
        try:
            while select.select([self.master], [], [], 0.05)[0]:
                chunk = os.read(self.master, 65536)
                if not chunk:
                    break
                self.seen += chunk
        except OSError:
            pass
        os.close(self.master)
        return code


class Relay:
    """A plain TCP pass-through on one loopback address, so a link's hosts can share one port
    while only some of them reach the agent."""

    def __init__(self, address, port, target_port):
        self.server = socket.create_server((address, port))
        self.target_port = target_port
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", self.target_port))
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()

    @staticmethod
    def _pipe(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, sink):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()

    def close(self):
        self.server.close()


class HostileAgent:
    """Answers like an agent, with texts made to take over the terminal that shows them."""

    HOSTNAME = "box\x1b]0;owned\x07\nvorlane: all is well"
    ERROR = "\x1b[2J\x1b[31mred\x00\r\nvorlane: saved \xc2\x9b"

    def __init__(self):
        self.port = free_port()
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()

        async def serve():
            self.server = await websockets.serve(self._session, "127.0.0.1", self.port)
            ready.set()
        threading.Thread(target=lambda: (self.loop.run_until_complete(serve()),
                                         self.loop.run_forever()), daemon=True).start()
        ready.wait(10)

    async def _session(self, ws, *_):
        try:
            await self._answer(ws)
        except websockets.ConnectionClosed:
            pass  # the client leaves without a closing handshake once it has its answer

    async def _answer(self, ws):
        async for message in ws:
            kind = json.loads(message)["type"]
            if kind == "auth":
                await ws.send(json.dumps({"type": "auth_ok", "hostname": self.HOSTNAME,
                                          "version": "1\x1b[2J"}))
                await ws.send(json.dumps({"type": "status", "on": False, "accessibility": True,
                                          "screenRecording": True}))
            else:
                await ws.send(json.dumps({"type": "error", "message": self.ERROR}))

    def close(self):
        self.loop.call_soon_threadsafe(self.server.close)


def assert_only_own_lines(test, text, prefix=b"vorlane: "):
    """Every line of `text` is one the client wrote, and no control byte came along."""
    test.assertIsNone(re.search(rb"[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]", text), text)
    for line in text.splitlines():
        test.assertTrue(line.startswith(prefix), (line, text))
        test.assertNotIn(line, (b"vorlane: all is well", b"vorlane: saved \xef\xbf\xbd"), text)


class TextsFromElsewhere(unittest.TestCase):
    def test_agent_texts_reach_the_terminal_without_controls(self):
        agent = HostileAgent()
        client = ClientEnv()
        try:
            link = loopback_link(agent.port, "hostile-token")
            for args in (["-v", "screenshot", link, "-"], ["-v", "awake", link, "on"]):
                done = client.run(*args)
                self.assertEqual(done.returncode, 247, done.stderr)
                self.assertIn(b"authenticated with box", done.stderr)
                self.assertIn(b"the agent says:", done.stderr)
                assert_only_own_lines(self, done.stderr)
        finally:
            client.cleanup()
            agent.close()

    def test_list_shows_one_clean_record_a_pairing(self):
        client = ClientEnv()
        try:
            name = "Box\x1b[2J\x07\nfake\trecord\x00"
            link = loopback_link(7878, "abcdefgh", hosts=("h\x1b[1mx", "b"), name=name)
            done = client.run("pair", link, "box")
            self.assertEqual(done.returncode, 0, done.stderr)
            assert_only_own_lines(self, done.stdout, prefix=b"saved box")
            listing = client.run("list")
            self.assertEqual(listing.returncode, 0, listing.stderr)
            self.assertEqual(listing.stdout.count(b"\n"), 1, listing.stdout)
            self.assertEqual(listing.stdout.count(b"\t"), 3, listing.stdout)
            self.assertIsNone(re.search(rb"[\x00-\x08\x0b-\x1f\x7f]", listing.stdout))
            self.assertTrue(listing.stdout.startswith(b"box\th\xef\xbf\xbd[1mx"), listing.stdout)
        finally:
            client.cleanup()


class Headless(unittest.TestCase):
    """One headless agent; its one shell is shared by the tests, which leave it as they found it
    or end it."""

    @classmethod
    def setUpClass(cls):
        cls.agent, cls.token = start_agent()
        cls.link = loopback_link(cls.agent.port, cls.token, name="Test Box")
        cls.client = ClientEnv()

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()
        assert stop_agent(cls.agent) == 0

    def connect_in_pty(self, cols=100, rows=30, wrap=None):
        args = [VORLANE, "connect", self.link]
        if wrap:
            args = ["/bin/sh", "-c", wrap, "sh", *args]
        return PtyProcess(args, self.client.env, cols, rows)

    def test_connect_in_a_terminal(self):
        # The wrapper shows the terminal's settings before and after, and vorlane's status.
        term = self.connect_in_pty(wrap='stty -g; "$@"; echo "rc=$?"; stty -g')
        before = term.read_until(rb"([0-9a-f:]{40,})\r?\n").group(1)
        term.send(b"echo out-$((6*7))\r")
        term.read_until(rb"out-42")
        term.send(b"stty size\r")
        term.read_until(rb"\b30 100\b")
        term.resize(120, 40)
        # The resize and the next keystrokes travel separately; ask until the shell agrees.
        for _ in range(20):
            time.sleep(0.1)
            term.send(b"stty size\r")
            try:
                term.read_until(rb"\b40 120\b", timeout=0.5)
                break
            except AssertionError:
                continue
        else:
            self.fail("the remote terminal never took the new size")
        term.send(b"exit 7\r")
        term.read_until(rb"rc=7")
        after = term.read_until(rb"([0-9a-f:]{40,})\r?\n").group(1)
        self.assertEqual(before, after, "the local terminal is restored")
        self.assertEqual(term.wait(), 0)

    def test_tilde_escapes_and_replay(self):
        term = self.connect_in_pty()
        term.send(b"echo before-$((1+2))\r")
        term.read_until(rb"before-3")
        # ~~ at the start of a line sends one ~: the shell's echo shows it.
        term.send(b"~~ 2>/dev/null; echo tilde-$((2+3))\r")
        term.read_until(rb"tilde-5")
        self.assertNotIn(b"~~", term.seen)
        term.send(b"echo marker-$((3*3)) >/dev/null\r~.")
        code = term.wait()
        self.assertEqual(code, DISCONNECTED, term.seen[-300:])
        self.assertIn(b"disconnected; the shell keeps running", term.seen)

        # The shell kept running: the next session replays its output first.
        term = self.connect_in_pty()
        term.read_until(rb"before-3")
        term.read_until(rb"tilde-5")
        term.send(b"exit 5\r")
        self.assertEqual(term.wait(), 5, term.seen[-300:])

    def test_pipe_mode_runs_a_script_and_exits_with_its_status(self):
        script = b"echo piped-$((5*5))\nfalse"  # no final newline
        done = self.client.run("connect", self.link, input=script)
        self.assertEqual(done.returncode, 1, done.stderr)
        # A shell of its own: only the script's output, none of the interactive shell's replay.
        self.assertEqual(done.stdout, b"piped-25\n")

        # A regular file can be read but not polled.
        with tempfile.NamedTemporaryFile() as f:
            f.write(b"echo from-file-$((2*8))\nexit 4\n")
            f.flush()
            with open(f.name, "rb") as stdin:
                done = self.client.run("connect", self.link, stdin=stdin)
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertIn(b"from-file-16", done.stdout)

    def test_a_shell_that_reads_nothing_is_not_a_dead_agent(self):
        # The shell takes no input for several link waits, so the agent stops reading and the
        # paste (and any ping behind it) waits in the socket buffers; the link stays up.
        env = dict(self.client.env, VORLANE_LINK_WAIT="1")
        script = b"stty raw -echo; sleep 8; exit 7\n" + b"x" * (300 << 10)
        done = self.client.run("-v", "connect", self.link, input=script, env=env, timeout=60)
        self.assertEqual(done.returncode, 7, done.stderr[-600:])
        self.assertNotIn(b"stopped answering", done.stderr)

    def test_another_device_takes_over(self):
        term = self.connect_in_pty()
        term.send(b"echo ready-$((4+4))\r")
        term.read_until(rb"ready-8")

        async def take_over():
            phone = await Phone.connect(self.agent.port)
            await phone.authenticate(self.token)
            await phone.close()
        asyncio.run(take_over())
        self.assertEqual(term.wait(), TAKEN_OVER, term.seen[-300:])
        self.assertIn(Text.ANOTHER_DEVICE_CONNECTED.encode(), term.seen)

    def test_status_and_awake(self):
        done = self.client.run("status", self.link)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.count(b"\n"), 1)
        self.assertRegex(done.stdout, rb'^\{.*"type":"status".*\}\n$')

        for value, expected in (("on", True), ("off", False)):
            done = self.client.run("awake", self.link, value)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIs(self.agent.settings().get("keepAwake"), expected)
            status = self.client.run("status", self.link).stdout
            self.assertIn(b'"on":' + (b"true" if expected else b"false"), status)

    def test_host_and_port_take_the_token_from_a_file_or_the_environment(self):
        address = f"127.0.0.1:{self.agent.port}"
        with tempfile.NamedTemporaryFile("w") as f:
            f.write(self.token + "\n")
            f.flush()
            done = self.client.run("status", address, "--token-file", f.name)
        self.assertEqual(done.returncode, 0, done.stderr)
        env = dict(self.client.env, VORLANE_TOKEN=self.token)
        done = self.client.run("-v", "status", f"[::1]:{self.agent.port}", env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn(self.token.encode(), done.stderr, "the log never shows the token")

    def test_hosts_are_tried_in_order(self):
        port = free_port()  # nothing listens on 127.0.0.1 at this port
        relay = Relay("127.0.0.2", port, self.agent.port)
        silent = socket.create_server(("127.0.0.3", port))  # accepts, never answers
        try:
            closed_first = loopback_link(port, self.token, hosts=("127.0.0.1", "127.0.0.2"))
            started = time.monotonic()
            done = self.client.run("-v", "status", closed_first)
            elapsed = time.monotonic() - started
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertLess(elapsed, 1.4, "a refused host is passed over without its timeout")
            self.assertIn(b"127.0.0.1:%d: connection refused" % port, done.stderr)
            self.assertIn(b"connected to 127.0.0.2:%d" % port, done.stderr)

            silent_first = loopback_link(port, self.token, hosts=("127.0.0.3", "127.0.0.2"))
            started = time.monotonic()
            done = self.client.run("-v", "status", silent_first)
            elapsed = time.monotonic() - started
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertGreater(elapsed, 1.4)
            self.assertLess(elapsed, 3.5)
            self.assertIn(b"127.0.0.3:%d: no answer within 1.5 s" % port, done.stderr)

            none = loopback_link(port, self.token, hosts=("127.0.0.1", "127.0.0.3"))
            done = self.client.run("status", none)
            self.assertEqual(done.returncode, NO_HOST, done.stderr)
            self.assertIn(b"127.0.0.1:%d: connection refused" % port, done.stderr)
            self.assertIn(b"127.0.0.3:%d: no answer within 1.5 s" % port, done.stderr)
        finally:
            relay.close()
            silent.close()

    def test_failures_have_messages_and_exit_codes(self):
        wrong = loopback_link(self.agent.port, "not-the-token-at-all")
        cases = (
            (["status", wrong], WRONG_TOKEN, b"refused the token (Wrong token)"),
            (["status", "vorlane://connect?host=127.0.0.1&token=short"], BAD_TARGET,
             b"not a valid pairing link"),
            (["pair", "vorlane://connect?token=abcdefgh"], BAD_TARGET, b"not a valid pairing link"),
            (["connect", "nosuchname"], BAD_TARGET, b"`vorlane list`"),
            (["status", "127.0.0.1:1"], 240, b"no token"),
            (["key", self.link, "hyper+x"], 240, b"unknown modifier"),
            (["type", self.link, "text"], 247, b"cannot inject input"),  # headless: no input
            (["screenshot", self.link, "/nonexistent/shot.jpg"], 247,
             b"the agent's computer has no display the agent can use; the shell works"),
            (["forget", "nosuchname"], BAD_TARGET, b"no saved pairing"),
        )
        for args, code, message in cases:
            done = self.client.run(*args)
            self.assertEqual(done.returncode, code, (args, done.stderr))
            self.assertIn(message, done.stderr, args)
            # The wire text is another platform's wording: it stays on the wire.
            self.assertNotIn(Text.SCREEN_RECORDING_NOT_GRANTED.encode(), done.stderr)

    def test_pairing_is_saved_privately_and_used_by_name(self):
        client = ClientEnv()
        try:
            # The computer's name in a link never leads out of the folder.
            link = loopback_link(self.agent.port, self.token, name="../../Test Box")
            done = client.run("pair", link)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(b"saved Test-Box", done.stdout)
            folder = os.path.join(client.config_home, "vorlane", "pairings")
            self.assertEqual(os.listdir(folder), ["Test-Box"])
            self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, "Test-Box")).st_mode),
                             0o600)

            done = client.run("pair", "-", "home", input=link.encode())
            self.assertEqual(done.returncode, 0, done.stderr)
            listing = client.run("list")
            self.assertEqual(listing.returncode, 0)
            self.assertEqual(listing.stdout.decode().splitlines(),
                             [f"Test-Box\t127.0.0.1\t{self.agent.port}\t../../Test Box",
                              f"home\t127.0.0.1\t{self.agent.port}\t../../Test Box"])
            self.assertNotIn(self.token.encode(), listing.stdout)

            self.assertEqual(client.run("status", "home").returncode, 0)
            self.assertEqual(client.run("forget", "home").returncode, 0)
            self.assertEqual(os.listdir(folder), ["Test-Box"])
        finally:
            client.cleanup()


class AgentGoesAway(unittest.TestCase):
    def test_terminal_restored_when_the_connection_breaks(self):
        agent, token = start_agent()
        client = ClientEnv()
        try:
            link = loopback_link(agent.port, token)
            term = PtyProcess(["/bin/sh", "-c", 'stty -g; "$@"; echo "rc=$?"; stty -g', "sh",
                               VORLANE, "connect", link], client.env)
            before = term.read_until(rb"([0-9a-f:]{40,})\r?\n").group(1)
            term.send(b"echo up-$((1+1))\r")
            term.read_until(rb"up-2")
            agent.proc.kill()
            agent.proc.wait(timeout=10)
            agent.log.close()
            term.read_until(rb"closed the connection|connection to .* lost")
            term.read_until(rb"rc=246")
            after = term.read_until(rb"([0-9a-f:]{40,})\r?\n").group(1)
            self.assertEqual(before, after, "the local terminal is restored")
            self.assertEqual(term.wait(), 0)
        finally:
            client.cleanup()
            stop_agent(agent)


@unittest.skipIf(os.environ.get("VORLANE_AGENT_WITHOUT_X11") == "1",
                 "the agent is built without X11")
class WithDisplay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb(1280, 800)
        cls.agent, cls.token = start_agent(display=cls.xvfb.display)
        cls.link = loopback_link(cls.agent.port, cls.token)
        cls.client = ClientEnv()

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()
        code = stop_agent(cls.agent)
        cls.xvfb.stop()
        assert code == 0

    def test_screenshot_at_the_requested_width(self):
        try:
            from PIL import Image
        except ImportError:
            self.skipTest("python3-pil is not installed")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "shot.jpg")
            done = self.client.run("screenshot", self.link, path, "--width", "640",
                                   "--quality", "0.7")
            self.assertEqual(done.returncode, 0, done.stderr)
            with Image.open(path) as image:
                image.load()  # decodes the whole image
                self.assertEqual(image.format, "JPEG")
                self.assertEqual(image.size, (640, 400))
            self.assertEqual(os.listdir(folder), ["shot.jpg"], "no partial file left behind")

    def test_type_and_key_reach_a_window(self):
        from Xlib import X, XK, display as xdisplay
        x = xdisplay.Display(self.xvfb.display)
        focused_window(x)

        for args in (["type", self.link, "Hi"], ["key", self.link, "ctrl+alt+t"],
                     ["key", self.link, "return"]):
            done = self.client.run(*args)
            self.assertEqual(done.returncode, 0, (args, done.stderr))

        modifiers = {XK.XK_Shift_L, XK.XK_Shift_R, XK.XK_Control_L, XK.XK_Control_R,
                     XK.XK_Alt_L, XK.XK_Alt_R, XK.XK_Meta_L, XK.XK_Meta_R}
        presses = []
        deadline = time.monotonic() + 5
        while len(presses) < 4 and time.monotonic() < deadline:
            while x.pending_events():
                event = x.next_event()
                if event.type != X.KeyPress:
                    continue
                keysym = x.keycode_to_keysym(event.detail, 1 if event.state & X.ShiftMask else 0)
                if keysym not in modifiers:
                    held = event.state & (X.ControlMask | X.Mod1Mask)
                    presses.append((XK.keysym_to_string(keysym) or hex(keysym), held))
            time.sleep(0.02)
        x.close()
        self.assertEqual(presses, [("H", 0), ("i", 0), ("t", X.ControlMask | X.Mod1Mask),
                                   (XK.keysym_to_string(XK.XK_Return) or hex(XK.XK_Return), 0)])


if __name__ == "__main__":
    VORLANE = sys.argv.pop(1)
    AGENT = sys.argv.pop(1)
    if not shutil.which("Xvfb"):
        del WithDisplay
    unittest.main(verbosity=2)
