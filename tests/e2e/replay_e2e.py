"""End to end: reattaching to the shell never makes a terminal answer old questions.

Programs in the agent's shell ask their terminal questions (a fixture that asks each kind, then
vim and htop where installed). A new terminal then reattaches: `vorlane connect` inside tmux,
and the page in headless Chromium. Their answers would reach the shell as typed junk, so the
next command typed must run as typed.

Usage: replay_e2e.py <path to vorlane-agent> <path to vorlane>
A part skips where its program (tmux, vim, htop, Chromium and its driver, Selenium) is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest
import urllib.parse

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

from agent_harness import Agent

VORLANE = None
AGENT = None

# Every kind of question, as programs send them: device attributes, status and cursor reports,
# modes, settings, version, colours, capabilities, window sizes, keyboard flags, answerback.
QUERIES = ("\x1b[c\x1b[>c\x1b[=c\x1b[5n\x1b[6n\x1b[?6n\x1b[?12$p\x1b[4$p\x1bP$q q\x1b\\"
           "\x1bP$qm\x1b\\\x1b[>q\x1b]4;1;?\x07\x1b]10;?\x07\x1b]11;?\x1b\\\x1b]12;?\x07"
           "\x1bP+q544e\x1b\\\x1b[14t\x1b[18t\x1b[?u\x05")

# Asks QUERIES, takes in the live terminal's answers (the program that asked is listening), and
# says how many bytes of answers it got.
FIXTURE = textwrap.dedent("""\
    import os, select, sys, termios, time, tty
    old = termios.tcgetattr(0)
    tty.setraw(0)
    os.write(1, {queries!r}.encode())
    got, start = b"", time.monotonic()
    last = start
    while time.monotonic() - last < 0.5 and time.monotonic() - start < 5:
        if select.select([0], [], [], 0.1)[0]:
            got += os.read(0, 4096)
            last = time.monotonic()
    termios.tcsetattr(0, termios.TCSADRAIN, old)
    print("FIXTURE-DONE answered=%d" % len(got))
    """).format(queries=QUERIES)


class Tmux:
    """`vorlane connect` in a tmux window on a private server, as a user at a terminal runs it."""

    def __init__(self, socket_name, env, command):
        self.base = ["tmux", "-L", socket_name, "-f", "/dev/null"]
        self.env = env
        subprocess.run([*self.base, "new-session", "-d", "-s", "r", "-x", "120", "-y", "40",
                        *command], env=env, check=True, timeout=10)

    def screen(self):
        done = subprocess.run([*self.base, "capture-pane", "-p", "-J", "-S", "-400", "-t", "r"],
                              env=self.env, capture_output=True, text=True, timeout=10)
        return done.stdout

    def wait_for(self, pattern, timeout=30, after=0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.screen()
            if len(re.findall(pattern, text)) > after:
                return text
            time.sleep(0.05)
        raise AssertionError(f"no {pattern!r} on the screen:\n{self.screen()}")

    def type(self, text):
        subprocess.run([*self.base, "send-keys", "-t", "r", "-l", text], env=self.env, check=True,
                       timeout=10)

    def enter(self):
        subprocess.run([*self.base, "send-keys", "-t", "r", "Enter"], env=self.env, check=True,
                       timeout=10)

    def gone(self):
        return subprocess.run([*self.base, "has-session", "-t", "r"], env=self.env,
                              capture_output=True, timeout=10).returncode != 0

    def kill(self):
        subprocess.run([*self.base, "kill-server"], env=self.env, capture_output=True, timeout=10)


def wait_for_file(path, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                text = f.read()
            if text.endswith("\n"):
                return text
        time.sleep(0.05)
    return None


class Replay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vorlane-replay-")
        cls.fixture = os.path.join(cls.folder, "ask.py")
        with open(cls.fixture, "w") as f:
            f.write(FIXTURE)
        cls.agent = Agent(AGENT)
        # bash's line editor is where the junk showed; history stays out of the user's file.
        cls.agent.env["SHELL"] = shutil.which("bash") or "/bin/sh"
        cls.agent.env["HISTFILE"] = "/dev/null"
        out = subprocess.run([AGENT, "pair", "--browser", "--port", str(cls.agent.port)],
                             env=cls.agent.env, capture_output=True, text=True, timeout=30,
                             check=True).stdout
        page = next(line.strip() for line in out.splitlines() if line.startswith("http://"))
        cls.page = re.sub(r"^http://[^/]+/", f"http://127.0.0.1:{cls.agent.port}/", page)
        token = urllib.parse.unquote(page.split("#token=", 1)[1])
        cls.link = "vorlane://connect?" + urllib.parse.urlencode(
            [("host", "127.0.0.1"), ("port", str(cls.agent.port)), ("token", token)])
        cls.agent.start()
        cls.client_env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(cls.folder, "client"))
        cls.client_env.pop("VORLANE_TOKEN", None)
        cls.checks = 0

    @classmethod
    def tearDownClass(cls):
        code = cls.agent.stop()
        cls.agent.cleanup()
        shutil.rmtree(cls.folder, ignore_errors=True)
        assert code == 0, f"agent exit status {code}"

    def check_command(self):
        """A command whose effect shows that it reached the shell as it was typed."""
        Replay.checks += 1
        path = os.path.join(self.folder, f"typed-{self.checks}")
        return f'echo "typed-$((6*7))" > {path}', path

    def assert_ran(self, path, screen):
        self.assertEqual(wait_for_file(path), "typed-42\n",
                         f"the command after reattaching did not run as typed:\n{screen()}")

    # ---- the command-line client in tmux

    def tmux_session(self, name):
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        tmux = Tmux(f"vorlane-replay-{os.getpid()}-{name}", self.client_env,
                    [VORLANE, "connect", self.link])
        self.addCleanup(tmux.kill)
        return tmux

    def reattach_after(self, name, run, finished):
        """Runs `run` in one terminal, leaves with ~., and checks the next terminal's command."""
        first = self.tmux_session(name + "-1")
        first.type("echo ready-$((1+1))")
        first.enter()
        first.wait_for(r"ready-2")
        run(first)
        first.wait_for(finished)
        first.enter()
        first.type("~.")
        deadline = time.monotonic() + 15
        while not first.gone() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(first.gone(), "~. did not end the first client")

        second = self.tmux_session(name + "-2")
        second.wait_for(finished)  # the replay has been drawn, and any answers sent
        command, path = self.check_command()
        second.type(command)
        second.enter()
        self.assert_ran(path, second.screen)
        self.assertNotIn("command not found", second.screen())
        second.type("~.")

    def test_cli_fixture_asking_every_kind_of_question(self):
        def run(tmux):
            tmux.type(f"python3 {self.fixture}")
            tmux.enter()
            screen = tmux.wait_for(r"FIXTURE-DONE answered=\d+")
            answered = int(re.findall(r"FIXTURE-DONE answered=(\d+)", screen)[-1])
            self.assertGreater(answered, 0, "a live program's questions are answered")

        self.reattach_after("fixture", run, r"FIXTURE-DONE")

    def reattach_after_program(self, program, args, ready, quit):
        if not shutil.which(program):
            self.skipTest(f"{program} is not installed")

        def run(tmux):
            tmux.type(f"{program} {args}; echo {program}-$((40+2))-ended")
            tmux.enter()
            tmux.wait_for(ready)
            tmux.type(quit)

        self.reattach_after(program, run, rf"{program}-42-ended")

    def test_cli_after_vim(self):
        # The empty buffer's tildes show vim has started; it asks as it does.
        self.reattach_after_program("vim", "-N -u NONE -i NONE", r"~\s*\n~", ":q!\r")

    def test_cli_after_htop(self):
        self.reattach_after_program("htop", "-d 5", r"F10", "q")

    # ---- the page

    def test_page_reattaching_and_a_replay_that_still_asks(self):
        if webdriver is None or not (shutil.which("chromium") and shutil.which("chromedriver")):
            self.skipTest("Chromium, its driver or Selenium is missing")
        profile = tempfile.mkdtemp(prefix="vorlane-chromium-")
        self.addCleanup(shutil.rmtree, profile, ignore_errors=True)
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-sync",
                     "--disable-background-networking", f"--user-data-dir={profile}",
                     "--window-size=1000,800"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        self.addCleanup(driver.quit)
        driver.set_script_timeout(30)

        def wait_js(script, message, timeout=20):
            WebDriverWait(driver, timeout, poll_frequency=0.05).until(
                lambda d: d.execute_script(script), message)

        # The terminal's whole buffer as text, scrollback included.
        screen_js = ("(() => { const b = vorlane.terminal.terminal.buffer.active, l = [];"
                     " for (let i = 0; i < b.length; ++i) l.push(b.getLine(i).translateToString(true));"
                     " return l.join('\\n'); })()")

        def screen():
            return driver.execute_script("return " + screen_js)

        def shows(text):
            return f"return vorlane.terminal.terminal && {screen_js}.includes({text!r})"

        def open_shell():
            driver.get("about:blank")
            driver.get(self.page)
            wait_js("return window.vorlane && vorlane.connection && vorlane.connection.isConnected",
                    "the page did not connect")
            driver.find_element(By.ID, "tab-shell").click()
            wait_js("return vorlane.terminal.isOpen", "the shell tab did not open")

        open_shell()
        ActionChains(driver).send_keys(f"python3 {self.fixture}; echo page-$((1+1))-ended\n").perform()
        wait_js(shows("page-2-ended"), "the fixture did not end")
        answered = int(re.findall(r"FIXTURE-DONE answered=(\d+)", screen())[-1])
        self.assertGreater(answered, 0, "xterm.js answers a live program")

        # A reload reattaches: the replay holds the fixture's questions.
        open_shell()
        wait_js(shows("page-2-ended"), "the replay did not show")
        command, path = self.check_command()
        ActionChains(driver).send_keys(command + "\n").perform()
        self.assert_ran(path, screen)

        # A replay that still asks (as an older agent sends it): xterm.js answers as it parses,
        # and the page keeps the answers from the shell.
        driver.execute_script("vorlane.terminal.reset(); vorlane.terminal.write(arguments[0]);",
                              QUERIES + "FORGED-REPLAY\r\n")
        wait_js(shows("FORGED-REPLAY"), "the forged replay was not written")
        command, path = self.check_command()
        ActionChains(driver).send_keys(command + "\n").perform()
        self.assert_ran(path, screen)


if __name__ == "__main__":
    AGENT, VORLANE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
