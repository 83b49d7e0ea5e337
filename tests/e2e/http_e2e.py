"""End to end: what the built agent answers on its port to requests that are not the phone's
WebSocket, spoken over real sockets by Python's own HTTP and WebSocket clients.

Usage: http_e2e.py <path to vorlane-agent>
"""

import asyncio
import gzip
import http.client
import json
import socket
import sys
import time
import unittest

import websockets

from agent_harness import Agent

AGENT = None
CSP = "default-src 'self'; connect-src 'self'; img-src 'self' blob:; frame-ancestors 'none'"


def read_response(sock, timeout=5.0):
    """One raw HTTP response from `sock`: (status, headers, body), or None when it closed."""
    sock.settimeout(timeout)
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        body += chunk
    return status, headers, body[:length], body[length:]


class AgentHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.agent = Agent(AGENT)
        cls.token = cls.agent.token()
        cls.agent.start()

    @classmethod
    def tearDownClass(cls):
        code = cls.agent.stop()
        cls.agent.cleanup()
        assert code == 0, f"agent exit status {code}"

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.agent.port, timeout=10)

    def get(self, path, method="GET", headers=None):
        c = self.connection()
        c.request(method, path, headers=headers or {})
        r = c.getresponse()
        body = r.read()
        c.close()
        return r, body

    def raw(self, request, timeout=7.0):
        with socket.create_connection(("127.0.0.1", self.agent.port)) as s:
            s.sendall(request)
            return read_response(s, timeout)

    def assert_security_headers(self, headers):
        get = headers.get if hasattr(headers, "get") else headers.__getitem__
        self.assertEqual(get("content-security-policy"), CSP)
        self.assertEqual(get("x-content-type-options"), "nosniff")
        self.assertEqual(get("referrer-policy"), "no-referrer")

    def test_page_and_files_with_head(self):
        r, page = self.get("/")
        page_tag = r.getheader("ETag")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.getheader("Content-Type"), "text/html; charset=utf-8")
        self.assertEqual(r.getheader("Cache-Control"), "no-cache")
        self.assert_security_headers({k.lower(): v for k, v in r.getheaders()})
        self.assertIn(b'<script type="module" src="/app.js">', page)
        for path, kind in (("/app.js", "text/javascript"), ("/xterm.mjs", "text/javascript"),
                           ("/style.css", "text/css"), ("/xterm.css", "text/css")):
            r, body = self.get(path)
            self.assertEqual(r.status, 200, path)
            self.assertTrue(r.getheader("Content-Type").startswith(kind), path)
            self.assertGreater(len(body), 100, path)

        head, body = self.get("/", method="HEAD")
        self.assertEqual(head.status, 200)
        self.assertEqual(body, b"")
        self.assertEqual(int(head.getheader("Content-Length")), len(page))
        self.assertEqual(head.getheader("ETag"), page_tag)

    def test_gzip_and_not_modified(self):
        _, plain = self.get("/xterm.mjs")
        r, packed = self.get("/xterm.mjs", headers={"Accept-Encoding": "gzip"})
        self.assertEqual(r.getheader("Content-Encoding"), "gzip")
        self.assertEqual(r.getheader("Vary"), "Accept-Encoding")
        self.assertLess(len(packed), len(plain) / 2)
        self.assertEqual(gzip.decompress(packed), plain)
        tag = r.getheader("ETag")
        again, body = self.get("/xterm.mjs", headers={"Accept-Encoding": "gzip", "If-None-Match": tag})
        self.assertEqual(again.status, 304)
        self.assertEqual(body, b"")
        self.assertEqual(again.getheader("ETag"), tag)
        self.assert_security_headers({k.lower(): v for k, v in again.getheaders()})

    def test_refusals_name_the_agent(self):
        cases = [
            (b"GET /nothing HTTP/1.1\r\nHost: a\r\n\r\n", 404),
            (b"GET /../ HTTP/1.1\r\nHost: a\r\n\r\n", 404),
            (b"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", 404),
            (b"GET //etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", 404),
            (b"GET /../../../../etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", 404),
            (b"GET http://127.0.0.1/etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", 400),
            (b"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc", 405),
            (b"DELETE /app.js HTTP/1.1\r\nHost: a\r\n\r\n", 405),
            (b"GARBAGE\r\n\r\n", 400),
            (b"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400),
            (b"GET / HTTP/1.1\r\n\r\n", 400),  # HTTP/1.1 without Host
        ]
        for request, status in cases:
            answer = self.raw(request)
            self.assertIsNotNone(answer, request)
            got, headers, body, _ = answer
            self.assertEqual(got, status, request)
            self.assertTrue(body.startswith(b"vorlane-agent: "), (request, body))
            self.assertNotIn(b"root:", body)
            self.assert_security_headers(headers)

    def test_oversized_header_gets_431(self):
        request = b"GET / HTTP/1.1\r\nHost: a\r\nX-Filler: " + b"x" * 9000 + b"\r\n\r\n"
        status, headers, body, _ = self.raw(request)
        self.assertEqual(status, 431)
        self.assertTrue(body.startswith(b"vorlane-agent: "))
        self.assert_security_headers(headers)

    def test_stalled_request_is_cut_at_the_deadline(self):
        with socket.create_connection(("127.0.0.1", self.agent.port)) as s:
            start = time.monotonic()
            s.sendall(b"GET / HTTP/1.1\r\nHost: a\r\n")  # and never the blank line
            s.settimeout(10)
            while True:
                try:
                    if not s.recv(4096):
                        break
                except ConnectionResetError:
                    break
            elapsed = time.monotonic() - start
        self.assertGreater(elapsed, 4.0)
        self.assertLess(elapsed, 7.5)

    def test_keep_alive_is_bounded(self):
        with socket.create_connection(("127.0.0.1", self.agent.port)) as s:
            answered = 0
            leftover = b""
            for i in range(40):
                try:
                    s.sendall(b"GET /icon.svg HTTP/1.1\r\nHost: a\r\n\r\n")
                except (BrokenPipeError, ConnectionResetError):
                    break
                answer = read_response(s)
                if answer is None:
                    break
                status, headers, _, _ = answer
                self.assertEqual(status, 200)
                answered += 1
                if headers.get("connection", "").lower() == "close":
                    break
        self.assertGreater(answered, 1, "keep-alive served one request only")
        self.assertLess(answered, 40, "one connection served without bound")

    def test_upgrade_on_any_path_and_the_origin_rule(self):
        async def authenticate(path, origin=None):
            ws = await websockets.connect(f"ws://127.0.0.1:{self.agent.port}{path}", origin=origin,
                                          ping_interval=None)
            try:
                await ws.send(json.dumps({"type": "auth", "token": self.token, "client_name": "e2e"}))
                return json.loads(await asyncio.wait_for(ws.recv(), 5))["type"]
            finally:
                await ws.close()

        async def run():
            for path in ("/", "/some/deep/path?x=1", "/app.js"):
                self.assertEqual(await authenticate(path), "auth_ok", path)
            same = f"http://127.0.0.1:{self.agent.port}"
            self.assertEqual(await authenticate("/", origin=same), "auth_ok")
            for origin in ("http://evil.example", f"http://127.0.0.1:{self.agent.port + 1}", "null"):
                with self.assertRaises(websockets.exceptions.InvalidStatusCode) as refused:
                    await authenticate("/", origin=origin)
                self.assertEqual(refused.exception.status_code, 403, origin)

        asyncio.run(run())


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: http_e2e.py <vorlane-agent>")
    AGENT = sys.argv[1]
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
