"""The built headless agent tells the desktop who takes control: on a private session bus with
a real notification service, a phone that authenticates as "Test Phone" brings one
notification naming it and the address it came from. On a bus without such a service the agent
says once in its log that notices are unavailable, and serves the phone as ever."""

import asyncio
import contextlib
import sys

from agent_harness import Agent, Phone
from notification_service import NotificationService, SessionBus, available, wait_until

SKIP = 77


@contextlib.contextmanager
def headless_agent(bus):
    """A headless agent on `bus`, with its pairing token; its log is shown when the test fails."""
    agent = Agent(AGENT)
    try:
        token = agent.token()  # from the file, before the bus: the test's bus keeps no secrets
        agent.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        agent.start(headless=True)
        yield agent, token
    except BaseException:
        if agent.proc:
            print("agent log:\n" + agent.log_text(), file=sys.stderr)
        raise
    finally:
        agent.cleanup()


async def notice_names_the_phone_and_its_address(stack):
    bus = SessionBus()
    stack.callback(bus.stop)
    service = NotificationService(bus.address)
    stack.callback(service.stop)
    agent, token = stack.enter_context(headless_agent(bus))
    assert not service.notices(), service.notices()
    phone = await Phone.connect(agent.port)
    stack.push_async_callback(phone.close)
    await phone.authenticate(token, "Test Phone")
    notice = service.wait_for_notice('"Test Phone connected"', "From 127.0.0.1.")
    assert '"Vorlane Agent"' in notice and token not in notice, notice
    # A second phone taking over is another notice.
    second = await Phone.connect(agent.port)
    stack.push_async_callback(second.close)
    await second.authenticate(token, "Second Phone")
    service.wait_for_notice('"Second Phone connected"')
    assert agent.stop() == 0


async def without_a_service_the_agent_says_so_and_serves_on(stack):
    bus = SessionBus()
    stack.callback(bus.stop)
    agent, token = stack.enter_context(headless_agent(bus))
    phone = await Phone.connect(agent.port)
    stack.push_async_callback(phone.close)
    await phone.authenticate(token, "Test Phone")
    wait_until(lambda: "desktop notifications unavailable" in agent.log_text(),
               what="the agent's word that notices are unavailable")
    await phone.send(type="ping")
    assert (await phone.next_text())["type"] == "pong"
    assert agent.log_text().count("desktop notifications unavailable") == 1, agent.log_text()


async def main():
    for case in (notice_names_the_phone_and_its_address,
                 without_a_service_the_agent_says_so_and_serves_on):
        async with contextlib.AsyncExitStack() as stack:
            await case(stack)


if __name__ == "__main__":
    AGENT = sys.argv[1]
    why = available()
    if why:
        print("notify e2e: skipped,", why)
        sys.exit(SKIP)
    asyncio.run(main())
    print("notify e2e: ok")
