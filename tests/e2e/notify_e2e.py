"""The built headless agent tells the desktop who takes control: on a private session bus with
a real notification service, a phone that authenticates as "Test Phone" brings one
notification naming it and the address it came from. On a bus without such a service the agent
says once in its log that notices are unavailable, and serves the phone as ever."""

import asyncio
import sys

from agent_harness import Agent, Phone
from notification_service import NotificationService, SessionBus, available, wait_until

SKIP = 77


async def notice_names_the_phone_and_its_address():
    bus = SessionBus()
    service = agent = phone = None
    try:
        service = NotificationService(bus.address)
        agent = Agent(AGENT)
        token = agent.token()  # from the file, before the bus: the test's bus keeps no secrets
        agent.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        agent.start(headless=True)
        assert not service.notices(), service.notices()
        phone = await Phone.connect(agent.port)
        await phone.authenticate(token, "Test Phone")
        notice = service.wait_for_notice('"Test Phone connected"', "From 127.0.0.1.")
        assert '"Vorlane Agent"' in notice, notice
        assert token not in notice, notice
        # A second phone taking over is another notice.
        second = await Phone.connect(agent.port)
        await second.authenticate(token, "Second Phone")
        service.wait_for_notice('"Second Phone connected"')
        await second.close()
        assert agent.stop() == 0
    except BaseException:
        if agent and agent.proc:
            print("agent log:\n" + agent.log_text(), file=sys.stderr)
        raise
    finally:
        if phone:
            await phone.close()
        if agent:
            agent.cleanup()
        if service:
            service.stop()
        bus.stop()


async def without_a_service_the_agent_says_so_and_serves_on():
    bus = SessionBus()
    agent = phone = None
    try:
        agent = Agent(AGENT)
        token = agent.token()  # from the file, before the bus: the test's bus keeps no secrets
        agent.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        agent.start(headless=True)
        phone = await Phone.connect(agent.port)
        await phone.authenticate(token, "Test Phone")
        wait_until(lambda: "desktop notifications unavailable" in agent.log_text(),
                   what="the agent's word that notices are unavailable")
        await phone.send(type="ping")
        assert (await phone.next_text())["type"] == "pong"
        assert agent.log_text().count("desktop notifications unavailable") == 1, agent.log_text()
    finally:
        if phone:
            await phone.close()
        if agent:
            agent.cleanup()
        bus.stop()


if __name__ == "__main__":
    AGENT = sys.argv[1]
    why = available()
    if why:
        print("notify e2e: skipped,", why)
        sys.exit(SKIP)
    asyncio.run(notice_names_the_phone_and_its_address())
    asyncio.run(without_a_service_the_agent_says_so_and_serves_on())
    print("notify e2e: ok")
