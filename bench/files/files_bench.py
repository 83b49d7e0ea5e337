"""Files through the agent against scp on the same machine: one large file up with
`vorlane send` and down with `vorlane fetch` through loopback, and the same with scp to a
private sshd (root only, with throwaway keys), and the agent's memory while it moves the file.

Usage: files_bench.py <vorlane-agent> <vorlane> [--mib N] [--runs N] [--dir FOLDER]

--mib 1024 is the full measure (1 GiB); the default is a short one. Files land in FOLDER
(/dev/shm unless given), so that the figures are of the transfer rather than of a disk; runs
alternate between the tools, and each figure is the median of the runs with their range.
Prints one line a figure.
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from agent_harness import Agent, free_port  # noqa: E402


class MemoryWatch:
    """The largest resident size of a process, sampled every 10 ms while it runs."""

    def __init__(self, pid):
        self.pid = pid
        self.peak_kib = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def rss_kib(self):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def run(self):
        while not self.stop.is_set():
            try:
                self.peak_kib = max(self.peak_kib, self.rss_kib())
            except OSError:
                return
            time.sleep(0.01)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.thread.join()


class Sshd:
    """An sshd of our own on loopback, or None where it cannot run."""

    @classmethod
    def start(cls, folder):
        if os.geteuid() != 0 or not os.access("/usr/sbin/sshd", os.X_OK) or not shutil.which("scp"):
            return None
        os.makedirs("/run/sshd", exist_ok=True)
        self = cls()
        host_key, self.user_key = os.path.join(folder, "host_key"), os.path.join(folder, "user_key")
        for key in (host_key, self.user_key):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        shutil.copy(self.user_key + ".pub", os.path.join(folder, "authorized_keys"))
        self.port = free_port()
        self.proc = subprocess.Popen(
            ["/usr/sbin/sshd", "-D", "-f", "/dev/null", "-p", str(self.port), "-o", "ListenAddress=127.0.0.1",
             "-h", host_key, "-o", f"AuthorizedKeysFile={folder}/authorized_keys",
             "-o", "PermitRootLogin=yes", "-o", "StrictModes=no", "-o", "PidFile=none",
             # scp speaks SFTP since OpenSSH 9, and an sshd without a configuration has none.
             "-o", "Subsystem=sftp internal-sftp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return self
            except OSError:
                time.sleep(0.05)
        self.proc.kill()
        return None

    def scp(self, source, target):
        subprocess.run(["scp", "-q", "-i", self.user_key, "-P", str(self.port), "-o", "StrictHostKeyChecking=no",
                        "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", source, target], check=True)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def timed(action):
    started = time.monotonic()
    action()
    return time.monotonic() - started


def figure(name, seconds, mib):
    rates = [mib / s for s in seconds]
    print(f"{name}: {statistics.median(rates):.0f} MiB/s (runs {min(rates):.0f} to {max(rates):.0f})")
    return statistics.median(rates)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("agent")
    parser.add_argument("vorlane")
    parser.add_argument("--mib", type=int, default=128)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir())
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="vorlane-files-bench-", dir=args.dir)
    home = os.path.join(work, "home")
    inbox = os.path.join(work, "inbox")
    os.makedirs(home)
    os.makedirs(inbox)
    source = os.path.join(work, "source.bin")
    with open(source, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(args.mib):
            f.write(block)
    agent = Agent(args.agent)
    agent.env["HOME"] = home
    token = agent.token()
    agent.start()
    env = dict(os.environ, VORLANE_TOKEN=token, XDG_CONFIG_HOME=os.path.join(work, "client"))
    target = f"127.0.0.1:{agent.port}"
    sshd = Sshd.start(work)
    ours_up, ours_down, scp_up, scp_down, peaks = [], [], [], [], []
    try:
        for run in range(args.runs):
            landed = os.path.join(inbox, "source.bin")
            with MemoryWatch(agent.proc.pid) as watch:
                ours_up.append(timed(lambda: subprocess.run(
                    [args.vorlane, "send", target, source, "--to", inbox], env=env, check=True,
                    stdout=subprocess.DEVNULL)))
                back = os.path.join(work, "back.bin")
                ours_down.append(timed(lambda: subprocess.run(
                    [args.vorlane, "fetch", target, landed, back], env=env, check=True)))
            peaks.append(watch.peak_kib)
            if os.path.getsize(back) != args.mib << 20:
                raise SystemExit("the fetched file is not whole")
            os.remove(landed)
            os.remove(back)
            if sshd:
                scp_up.append(timed(lambda: sshd.scp(source, f"root@127.0.0.1:{landed}")))
                scp_down.append(timed(lambda: sshd.scp(f"root@127.0.0.1:{landed}", back)))
                os.remove(landed)
                os.remove(back)
        print(f"file: {args.mib} MiB, {args.runs} runs, in {args.dir}")
        up = figure("vorlane send", ours_up, args.mib)
        down = figure("vorlane fetch", ours_down, args.mib)
        print(f"agent memory: at most {max(peaks) / 1024:.1f} MiB resident during the transfers "
              f"(aim: under 64 MB)")
        if sshd:
            scp_u = figure("scp up", scp_up, args.mib)
            scp_d = figure("scp down", scp_down, args.mib)
            print(f"vorlane / scp: up {up / scp_u:.2f}, down {down / scp_d:.2f} (aim: at least 1)")
        else:
            print("scp comparison skipped (needs root, /usr/sbin/sshd and scp: scripts/setup --bench)")
    finally:
        if sshd:
            sshd.stop()
        agent.cleanup()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
