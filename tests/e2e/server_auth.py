"""The server's authentication rules, spoken by an independent WebSocket client.

Usage: server_auth.py PATH_TO_vorlane_test_server
"""

import asyncio
import json
import subprocess
import sys
import time
import unittest

import websockets

from vorlane_protocol import Text

TOKEN = "e2e-token-0123456789"
NAME = "E2E Box"
SERVER = None


class Server:
    def __init__(self):
        self.proc = subprocess.Popen([SERVER, TOKEN, NAME], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if not line or line[0] != "port":
            raise RuntimeError("server did not start: %r" % line)
        self.url = "ws://127.0.0.1:%s/some/path" % line[1]

    def line(self):
        return self.proc.stdout.readline().strip()

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


async def recv_json(ws, timeout=3):
    return json.loads(await asyncio.wait_for(ws.recv(), timeout))


class ServerAuth(unittest.TestCase):
    def setUp(self):
        self.server = Server()

    def tearDown(self):
        self.server.stop()
        self.assertEqual(self.server.proc.returncode, 0)

    def test_auth_ok_then_status_then_pong(self):
        async def run():
            async with websockets.connect(self.server.url) as ws:
                await ws.send(json.dumps({"type": "auth", "token": TOKEN, "client_name": "Py"}))
                # Compact JSON, keys sorted: byte for byte.
                self.assertEqual(await asyncio.wait_for(ws.recv(), 3),
                                 '{"hostname":"E2E Box","type":"auth_ok","version":"1"}')
                self.assertEqual(await asyncio.wait_for(ws.recv(), 3),
                                 '{"accessibility":false,"on":false,"screen_recording":false,'
                                 '"type":"status"}')
                pong = await ws.ping()  # answered by the WebSocket layer
                await asyncio.wait_for(pong, 3)
                await ws.send('{"type":"ping"}')
                self.assertEqual(await recv_json(ws), {"type": "pong"})
                await ws.send("not json")
                reply = await recv_json(ws)
                self.assertEqual(reply["type"], "error")
                self.assertTrue(reply["message"].startswith("Bad message: "))
        asyncio.run(run())
        self.assertEqual(self.server.line(), "client Py")
        self.assertEqual(self.server.line(), "client -")

    def test_wrong_token_is_refused_and_closed_a_second_later(self):
        async def run():
            async with websockets.connect(self.server.url) as ws:
                start = time.monotonic()
                await ws.send(json.dumps({"type": "auth", "token": TOKEN[:-1],
                                          "client_name": "Py"}))
                self.assertEqual(await recv_json(ws), {"type": "auth_failed",
                                                       "reason": Text.WRONG_TOKEN})
                with self.assertRaises(websockets.ConnectionClosed):
                    await asyncio.wait_for(ws.recv(), 3)
                self.assertGreaterEqual(time.monotonic() - start, 0.9)
        asyncio.run(run())

    def test_displacement(self):
        async def run():
            auth = json.dumps({"type": "auth", "token": TOKEN, "client_name": ""})
            async with websockets.connect(self.server.url) as first:
                await first.send(auth)
                await recv_json(first)
                await recv_json(first)
                async with websockets.connect(self.server.url) as second:
                    await second.send(json.dumps({"type": "auth", "token": TOKEN,
                                                  "client_name": "Second"}))
                    self.assertEqual(await recv_json(first),
                                     {"type": "error", "message": Text.ANOTHER_DEVICE_CONNECTED})
                    with self.assertRaises(websockets.ConnectionClosed):
                        await asyncio.wait_for(first.recv(), 3)
                    self.assertEqual((await recv_json(second))["type"], "auth_ok")
        asyncio.run(run())
        self.assertEqual([self.server.line() for _ in range(3)],
                         ["client phone", "client -", "client Second"])


if __name__ == "__main__":
    SERVER = sys.argv.pop(1)
    unittest.main()
