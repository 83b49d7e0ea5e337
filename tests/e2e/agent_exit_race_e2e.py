"""A phone going away while the agent stops: many rounds of a closing connection racing
SIGTERM. Every round must end with status 0 and nothing from the sanitizers (run it against the
asan build to catch a use after free)."""

import asyncio
import os
import random
import signal
import socket
import sys
import time

from agent_harness import Agent, Phone

SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "ThreadSanitizer")


async def one_round(agent, token, delay):
    agent.start()
    phone = await Phone.connect(agent.port)
    await phone.authenticate(token, "racing phone")
    # Shut the TCP connection and signal the agent within a fraction of a millisecond of each
    # other, in either order, so that the server thread reports the client gone just as main
    # shuts down. Synchronous and spinning: the event loop would add milliseconds.
    sock = phone.ws.transport.get_extra_info("socket")
    first, second = (lambda: sock.shutdown(socket.SHUT_RDWR),
                     lambda: os.kill(agent.proc.pid, signal.SIGTERM))
    if delay < 0:
        first, second = second, first
    first()
    until = time.perf_counter() + abs(delay)
    while time.perf_counter() < until:
        pass
    second()
    code = await asyncio.get_running_loop().run_in_executor(None, agent.proc.wait, 20)
    agent.log.seek(0)
    log = agent.log.read()
    agent.log.close()
    agent.proc = None
    return code, log


async def main(binary, rounds):
    agent = Agent(binary)
    try:
        token = agent.token()
        rng = random.Random(7)
        for i in range(rounds):
            delay = rng.uniform(-0.0005, 0.0005)
            code, log = await one_round(agent, token, delay)
            marks = [m for m in SANITIZER_MARKS if m in log]
            assert code == 0 and not marks, f"round {i} (delay {delay * 1000:.2f} ms): " \
                                            f"exit {code}\n{log}"
            assert "Vorlane: stopped" in log, log
    finally:
        agent.cleanup()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 40))
    print("agent exit race e2e: ok")
