"""The built agent's encrypted transport, spoken to by Python's own TLS and WebSocket clients:
the certificate shown is the one the pairing link pins, TLS 1.3 only, an upgrade and "auth" over
it, plain WebSocket on the same port as before; the certificate survives a restart and `pair
--new-certificate` replaces it, in the running agent or in the store; the key file is private."""

import asyncio
import hashlib
import os
import socket
import ssl
import stat
import subprocess
import sys
import urllib.parse

import websockets

from agent_harness import Agent, Phone


def link_of(agent, *extra):
    out = subprocess.run([agent.binary, "pair", "--port", str(agent.port), *extra], env=agent.env,
                         capture_output=True, text=True, timeout=30)
    return out


def pinned(out):
    link = next(l.strip() for l in out.stdout.splitlines() if l.startswith("vorlane://"))
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(link).query)
    return query["token"][0], query["fp"][0]


def trust_anything(max_version=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    if max_version:
        context.maximum_version = max_version
    return context


def shown_fingerprint(port):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
        with trust_anything().wrap_socket(raw) as tls:
            assert tls.version() == "TLSv1.3", tls.version()
            return hashlib.sha256(tls.getpeercert(binary_form=True)).hexdigest()


async def authenticate_over_tls(port, token):
    ws = await websockets.connect(f"wss://127.0.0.1:{port}/", ssl=trust_anything(),
                                  max_size=None, ping_interval=None)
    phone = Phone(ws)
    ok, status = await phone.authenticate(token, "tls e2e")
    assert ok["type"] == "auth_ok", ok
    await phone.send(type="ping")
    assert (await phone.next_text())["type"] == "pong"
    await phone.close()


async def authenticate_plain(port, token):
    phone = await Phone.connect(port)
    await phone.authenticate(token)
    await phone.close()


def main(binary):
    agent = Agent(binary)
    try:
        agent.start()
        token, fp = pinned(link_of(agent))
        assert shown_fingerprint(agent.port) == fp
        asyncio.run(authenticate_over_tls(agent.port, token))
        asyncio.run(authenticate_plain(agent.port, token))

        # Nothing older than TLS 1.3.
        with socket.create_connection(("127.0.0.1", agent.port), timeout=5) as raw:
            try:
                trust_anything(ssl.TLSVersion.TLSv1_2).wrap_socket(raw)
                raise AssertionError("a TLS 1.2 handshake succeeded")
            except ssl.SSLError:
                pass

        key_file = os.path.join(agent.config_home, "vorlane", "certificate")
        mode = stat.S_IMODE(os.stat(key_file).st_mode)
        assert mode == 0o600, oct(mode)
        with open(key_file) as f:
            stored = f.read()
        assert "PRIVATE KEY" in stored
        assert stored.split("-----BEGIN")[1] not in agent.log_text(), "the key reached the log"

        # A restart serves the same certificate.
        assert agent.stop() == 0
        agent.start()
        assert shown_fingerprint(agent.port) == fp

        # The running agent makes a new one and serves it from the next connection on; the
        # link pair prints carries it, and so does the next start.
        renewed = link_of(agent, "--new-certificate")
        assert renewed.returncode == 0, renewed
        assert "new encryption certificate" in renewed.stderr, renewed.stderr
        _, running_fp = pinned(renewed)
        assert running_fp != fp
        assert shown_fingerprint(agent.port) == running_fp
        assert pinned(link_of(agent))[1] == running_fp
        assert agent.stop() == 0
        agent.start()
        assert shown_fingerprint(agent.port) == running_fp
        assert agent.stop() == 0

        # With no agent running, the stored one is replaced for the next start.
        stored = link_of(agent, "--new-certificate")
        assert stored.returncode == 0, stored
        _, new_fp = pinned(stored)
        assert new_fp not in (fp, running_fp)
        agent.start()
        assert shown_fingerprint(agent.port) == new_fp
    finally:
        agent.cleanup()
    print("tls e2e: ok")


if __name__ == "__main__":
    main(sys.argv[1])
