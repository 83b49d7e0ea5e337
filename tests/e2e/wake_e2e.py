"""Waking a computer over the LAN, between two network namespaces joined by a veth pair: the
"computer" namespace's agent gives a pairing link with its card's hardware address; the client
namespace saves it, and `vorlane wake` sends the magic packet to the broadcast address of that
LAN. A listener in the computer's namespace checks the packet (to the broadcast address, six
0xff bytes, then the card's address sixteen times) and only then starts the agent, as a waking
computer would; the client waits, showing progress, until the agent answers.

Needs root and `ip netns`; skips (77) with the reason where they are missing."""

import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

from agent_harness import agent_env

SKIP = 77

LISTENER = r"""
import socket, struct, sys
PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # Linux value, where Python lacks the name
mac = bytes.fromhex(sys.argv[1].replace(":", ""))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, PKTINFO, 1)
s.bind(("0.0.0.0", 9))
print("listening", flush=True)
s.settimeout(60)
data, ancillary, _, sender = s.recvmsg(2048, socket.CMSG_SPACE(12))
to = None
for level, kind, value in ancillary:
    if level == socket.IPPROTO_IP and kind == PKTINFO:
        to = socket.inet_ntoa(value[8:12])
good = data == b"\xff" * 6 + mac * 16
print(("packet" if good else "bad-packet"), to, sender[0], len(data), flush=True)
"""


def run(*args, check=True, **kw):
    return subprocess.run(args, capture_output=True, text=True, check=check, timeout=60, **kw)


def ns(name, *args, **kw):
    return run("ip", "netns", "exec", name, *args, **kw)


def read_line(proc, timeout):
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    assert ready, "no line from the listener in %s s" % timeout
    return proc.stdout.readline().strip()


def main(client_binary, agent_binary):
    if os.geteuid() != 0:
        print("skipped: network namespaces need root")
        return SKIP
    if not shutil.which("ip"):
        print("skipped: ip (iproute2) is not installed")
        return SKIP
    tag = str(os.getpid())
    computer, phone = "vlw-c" + tag, "vlw-p" + tag
    # A /24 of its own for each run, so that parallel runs never meet.
    net = "10.213.%d" % (os.getpid() % 250)
    made = []
    work = tempfile.mkdtemp(prefix="vorlane-wake-")
    agent = listener = None
    try:
        for name in (computer, phone):
            if run("ip", "netns", "add", name, check=False).returncode != 0:
                print("skipped: cannot make a network namespace here")
                return SKIP
            made.append(name)
        run("ip", "link", "add", "vwc" + tag, "netns", computer, "type", "veth",
            "peer", "name", "vwp" + tag, "netns", phone)
        for name, card, host in ((computer, "vwc" + tag, 2), (phone, "vwp" + tag, 1)):
            ns(name, "ip", "link", "set", "lo", "up")
            ns(name, "ip", "addr", "add", "%s.%d/24" % (net, host), "dev", card)
            ns(name, "ip", "link", "set", card, "up")
        card_mac = ns(computer, "cat", "/sys/class/net/vwc%s/address" % tag).stdout.strip()

        port = 7878
        agent_env_ = agent_env(os.path.join(work, "computer"))
        link = ns(computer, agent_binary, "pair", "--port", str(port), env=agent_env_).stdout
        link = next(l.strip() for l in link.splitlines() if l.startswith("vorlane://"))
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(link).query, keep_blank_values=True)
        assert query["host"] == ["%s.2" % net], link
        assert query["mac"] == [card_mac], (link, card_mac)

        client_env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "phone"))
        client_env.pop("VORLANE_TOKEN", None)
        ns(phone, client_binary, "pair", link, "box", env=client_env)

        # A computer that has no hardware address in its pairing cannot be woken, and says so.
        plain = link.split("&mac=")[0]
        ns(phone, client_binary, "pair", plain, "old", env=client_env)
        old = ns(phone, client_binary, "wake", "old", env=client_env, check=False)
        assert old.returncode == 241 and "pair again" in old.stderr, (old.returncode, old.stderr)

        listener = subprocess.Popen(["ip", "netns", "exec", computer, "/usr/bin/python3", "-c",
                                     LISTENER, card_mac], stdout=subprocess.PIPE, text=True)
        assert read_line(listener, 30) == "listening"
        wake = subprocess.Popen(["ip", "netns", "exec", phone, client_binary, "wake", "box"],
                                env=client_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        verdict = read_line(listener, 30).split()
        assert verdict[:3] == ["packet", "%s.255" % net, "%s.1" % net], verdict
        # Asleep a moment longer, so that the client must wait for it.
        time.sleep(2.5)
        log = open(os.path.join(work, "agent.log"), "w")
        agent = subprocess.Popen(["ip", "netns", "exec", computer, agent_binary, "--headless",
                                  "--port", str(port)], env=agent_env_, stdout=log, stderr=log)
        out, err = wake.communicate(timeout=90)
        assert wake.returncode == 0, (wake.returncode, out, err)
        assert "Sent the wake-up packet for %s to %s.255" % (card_mac, net) in out, out
        assert "box is awake: the agent answered after" in out, out
        assert "Waiting up to 60 s for box to answer" in err, err
    finally:
        for proc in (agent, listener):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
        for name in made:
            run("ip", "netns", "del", name, check=False)
        shutil.rmtree(work, ignore_errors=True)
    print("wake e2e: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
