"""A config folder the user cannot write: `pair` refuses with the path and the reason instead of
printing a token nobody can keep, and the agent still serves but says, once, that pairing will
not last; `pair` then shows the token the agent holds in memory, with that warning. Root ignores
file modes, so the agent runs as `nobody` through setpriv."""

import asyncio
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

from agent_harness import Phone, agent_env, free_port

SKIP = 77


async def authenticates(port, token):
    phone = await Phone.connect(port)
    await phone.authenticate(token, "paired from memory")
    await phone.close()


def main(binary):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        print("skipped: needs root and setpriv to run the agent as another user")
        return SKIP
    base = tempfile.mkdtemp(prefix="vorlane-unwritable-e2e-")
    agent = None
    try:
        os.chmod(base, 0o755)
        folder = os.path.join(base, "vorlane")
        os.mkdir(folder, 0o755)  # root's: nobody may read it, not write it
        env = agent_env(base)
        env["HOME"] = base
        os.chown(env["XDG_RUNTIME_DIR"], 65534, 65534)  # nobody's own runtime folder
        as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", binary]
        port = free_port()
        for _ in range(2):
            done = subprocess.run(as_nobody + ["pair", "--port", str(port)], env=env,
                                  capture_output=True, text=True, timeout=30)
            assert done.returncode == 1, (done.returncode, done.stdout, done.stderr)
            assert "vorlane://" not in done.stdout, done.stdout
            assert f"{folder}: Operation not permitted" in done.stderr, done.stderr
            assert "cannot reconnect" in done.stderr, done.stderr

        agent = subprocess.Popen(as_nobody + ["--port", str(port)], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 30  # a sanitizer build on a busy machine starts slowly
        while True:
            assert agent.poll() is None, agent.stderr.read()
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    agent.kill()
                    raise AssertionError("agent did not listen: " + agent.stderr.read())
                time.sleep(0.05)
        # The running agent's token, though only its memory holds it.
        done = subprocess.run(as_nobody + ["pair"], env=env, capture_output=True, text=True,
                              timeout=30)
        assert done.returncode == 0, (done.returncode, done.stdout, done.stderr)
        assert "cannot reconnect" in done.stderr, done.stderr
        link = next(l for l in done.stdout.splitlines() if l.startswith("vorlane://"))
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(link).query)
        assert query["port"] == [str(port)], link
        asyncio.run(authenticates(port, query["token"][0]))
        time.sleep(3.5)  # one refresh later: said once, not on every tick
        agent.send_signal(15)
        assert agent.wait(timeout=10) == 0
        log = agent.stderr.read()
        said = [l for l in log.splitlines() if "cannot store the pairing token" in l]
        assert len(said) == 1, log
        assert f"{folder}: Operation not permitted" in said[0], said[0]
        assert os.listdir(folder) == [], os.listdir(folder)
        agent = None
    finally:
        if agent is not None and agent.poll() is None:
            agent.kill()
            agent.wait()
        shutil.rmtree(base, ignore_errors=True)
    print("unwritable config e2e: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
