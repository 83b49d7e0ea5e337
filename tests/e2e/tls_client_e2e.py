"""The `vorlane` client over TLS against the built agent: a link with the certificate's
fingerprint is always encrypted (status, screenshot and a shell in a real pty), a different
certificate is refused with exit status 251 before a byte of ours is sent, and a link without a
fingerprint stays plain and says so once with -v.

Usage: tls_client_e2e.py <path to vorlane> <path to vorlane-agent>
"""

import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

from agent_harness import Agent
from client_e2e import ClientEnv, PtyProcess
import client_e2e

VORLANE = AGENT = None
WRONG_CERTIFICATE = 251


def pinned_link(agent):
    out = subprocess.run([agent.binary, "pair", "--port", str(agent.port)], env=agent.env,
                         capture_output=True, text=True, timeout=30, check=True).stdout
    link = next(l.strip() for l in out.splitlines() if l.startswith("vorlane://"))
    parts = urllib.parse.urlsplit(link)
    query = urllib.parse.parse_qs(parts.query)
    # Loopback only: the agent's other addresses may not be reachable from here.
    query["host"] = ["127.0.0.1"]
    items = [(k, v) for k in ("host", "port", "token", "fp") for v in query[k]]
    return "vorlane://connect?" + urllib.parse.urlencode(items), query


class OtherTlsServer:
    """A TLS server with a certificate of its own, recording whatever arrives after the
    handshake."""

    def __init__(self, folder):
        self.cert = os.path.join(folder, "cert.pem")
        self.key = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=impostor", "-days", "1",
                        "-keyout", self.key, "-out", self.cert], check=True, capture_output=True)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(self.cert, self.key)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.received = b""
        self.handshakes = 0
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        raw, _ = self.listener.accept()
        raw.settimeout(10)
        try:
            with self.context.wrap_socket(raw, server_side=True) as tls:
                self.handshakes += 1
                while chunk := tls.recv(4096):
                    self.received += chunk
        except (ssl.SSLError, OSError):
            pass

    def close(self):
        self.thread.join(timeout=15)
        self.listener.close()


class OverTls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from display_servers import Xvfb
        cls.xvfb = Xvfb(1280, 800) if shutil.which("Xvfb") else None
        cls.agent = Agent(AGENT, display=cls.xvfb.display if cls.xvfb else None)
        cls.agent.start()
        cls.link, cls.query = pinned_link(cls.agent)
        cls.client = ClientEnv()

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()
        code = cls.agent.stop()
        cls.agent.cleanup()
        if cls.xvfb:
            cls.xvfb.stop()
        assert code == 0

    def test_status_says_encrypted(self):
        done = self.client.run("-v", "status", self.link)
        self.assertEqual(done.returncode, 0, done.stderr)
        status = json.loads(done.stdout)
        self.assertIs(status["encrypted"], True)
        self.assertEqual(status["type"], "status")
        self.assertEqual(list(status), sorted(status))
        self.assertIn(b"over TLS", done.stderr)
        self.assertNotIn(b"unencrypted", done.stderr)

    def test_screenshot_over_tls(self):
        if not self.xvfb or os.environ.get("VORLANE_AGENT_WITHOUT_X11") == "1":
            self.skipTest("no X11 display for the agent")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "shot.jpg")
            done = self.client.run("screenshot", self.link, path, "--width", "640")
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(path, "rb") as f:
                data = f.read()
            self.assertTrue(data.startswith(b"\xff\xd8") and data.endswith(b"\xff\xd9"))
            try:
                from PIL import Image
            except ImportError:
                return
            with Image.open(path) as image:
                image.load()
                self.assertEqual(image.size, (640, 400))

    def test_connect_in_a_terminal_over_tls(self):
        term = PtyProcess([VORLANE, "connect", self.link], self.client.env)
        term.send(b"echo out-$((6*7))\r")
        term.read_until(rb"out-42")
        term.send(b"exit 7\r")
        self.assertEqual(term.wait(), 7)

    def test_a_link_without_fingerprint_stays_plain_and_says_so_once(self):
        query = [("host", "127.0.0.1"), ("port", self.query["port"][0]),
                 ("token", self.query["token"][0])]
        plain = "vorlane://connect?" + urllib.parse.urlencode(query)
        done = self.client.run("-v", "status", plain)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIs(json.loads(done.stdout)["encrypted"], False)
        self.assertEqual(done.stderr.count(b"unencrypted"), 1, done.stderr)
        quiet = self.client.run("status", plain)
        self.assertNotIn(b"unencrypted", quiet.stderr)

    def test_the_agent_with_another_certificate_is_refused(self):
        # The agent's own port, but a link pinning another certificate.
        wrong = self.link.replace("fp=" + self.query["fp"][0], "fp=" + "0" * 64)
        done = self.client.run("status", wrong)
        self.assertEqual(done.returncode, WRONG_CERTIFICATE, done.stderr)
        self.assertIn(b"pair again", done.stderr)
        self.assertIn(b"intercept", done.stderr)
        self.assertEqual(done.stdout, b"")

    def test_an_impostor_gets_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            impostor = OtherTlsServer(folder)
            link = self.link.replace(f"port={self.agent.port}", f"port={impostor.port}")
            done = self.client.run("connect", link, input=b"echo secret\n")
            impostor.close()
        self.assertEqual(done.returncode, WRONG_CERTIFICATE, done.stderr)
        self.assertEqual(impostor.handshakes, 0, "the client finished a handshake it refused")
        self.assertEqual(impostor.received, b"")
        self.assertNotIn(self.query["token"][0].encode(), done.stderr)


if __name__ == "__main__":
    VORLANE, AGENT = sys.argv[1], sys.argv[2]
    client_e2e.VORLANE, client_e2e.AGENT = VORLANE, AGENT
    unittest.main(argv=[sys.argv[0], "-v"])
