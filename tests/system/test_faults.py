"""A faulty link in front of each peer, and processes killed at random.

Each fault must end in an error, never in a false success or a hang, and the same process must
work again once the link is sound.
"""

import contextlib
import random
import re
import time
from concurrent.futures import ThreadPoolExecutor

import pytest
import requests

from harness import wait_for
from harness.fakes import FAULTS
from harness.service import refusal, server_deleted

each_fault = pytest.mark.parametrize("fault", FAULTS)
# How the HTTP client words each fault, when it meets it in front of Zabbix.
CURL_CAUSES = {
    "refuse": "Couldn't connect to server",
    "reset": "Connection reset by peer",
    "stall": "Operation timed out",
    "rubbish": "Received HTTP/0.9",
}


@each_fault
@pytest.mark.parametrize("database", ["mysql", "postgresql"], indirect=True)
def test_database(site, database, link_to, fault):
    link = link_to(database.server.port)
    site.options["DB"]["PORT"] = link.port
    api = site.start_api()
    api.add_template()
    with link.faulty(fault):
        # The first meets the fault on a pooled connection, the second on a new one.
        assert refusal(api.call("GET", "/backup-templates/"))[0] == 500
        assert refusal(api.unassign("s", 1))[0] == 500
    assert api.get("/backup-templates/count") == {"count": 1}
    assert api.unassign("s", 1).status_code == 204
    assert database.server.DB_PASSWORD not in api.program.log()


@each_fault
def test_keystone(site, keystone, link_to, fault):
    link = link_to(keystone.port)
    site.options["KEYSTONE"]["auth_url"] = f"http://127.0.0.1:{link.port}"
    api = site.start_api()
    api.add_system()
    with link.faulty(fault), ThreadPoolExecutor() as pool:
        checking_token = pool.submit(api.member.refusal, "GET", "/info")
        checking_domain = pool.submit(
            api.refusal, "PUT", "/backup-systems/1", {"backup_system": {}}
        )
        assert (
            checking_token.result()
            == checking_domain.result()
            == (503, "The identity service is not available.")
        )
    api.member.get("/info")


@each_fault
def test_nova(site, keystone, nova, server, link_to, fault):
    link = link_to(nova.port)
    with keystone.listing("compute", f"http://127.0.0.1:{link.port}/v2.1"):
        api = site.start_api()
        with link.faulty(fault):
            assert refusal(api.assign(server, 1))[0] == 500
        assert "Cannot reach Nova" in api.program.log() or "The answer of Nova" in api.program.log()
        assert refusal(api.assign(server, 1))[1].startswith("Unable to find templates")


@each_fault
def test_zabbix(site, zabbix, link_to, fault):
    link = link_to(zabbix.port)
    site.options["ZABBIX"]["URL"] = f"http://127.0.0.1:{link.port}"
    api = site.start_api()
    with link.faulty(fault):
        assert api.refusal("GET", "/zabbix/availability") == (400, "Unable to connect to Zabbix.")
    api.get("/zabbix/availability")
    [cause] = re.findall(
        r" ERROR zelvan_monitor\.api\.api_support \[[^]]*\] Unable to connect to Zabbix: (.*)",
        api.program.log(),
    )
    assert CURL_CAUSES[fault] in cause


@pytest.mark.parametrize(
    "fault, after",
    [("refuse", 0), *((fault, after) for fault in FAULTS[1:] for after in (0, 2600, 3300))],
)
def test_director(site, director, director_link, server, fault, after):
    """The byte counts place the fault in the handshake, at the lock and among the files."""
    api = site.start_api()
    api.add_system(hostname=director_link.host, private_key=director.key)
    template = api.add_template()
    with director_link.faulty(fault, after):
        assert refusal(api.assign(server, template))[0] in (400, 500)
    assert not site.database.assigned()
    assert api.assign(server, template).status_code == 204
    assert director.jobs() == site.database.assigned() == {f"{server}_{template}"}


@each_fault
def test_broker(bare, broker, link_to, fault):
    link = link_to(broker.port)
    bare.options["RABBIT"]["PORT"] = link.port
    bare.migrate()
    listener = bare.start_listener("nova", "--debug")
    with link.faulty(fault):
        broker.publish("/", "nova", server_deleted("s"))
        listener.await_log("Lost the broker")
        listener.await_log("Still without the broker")
    listener.await_log("No template ids found")


class Cluster:
    """Two API processes and two listeners, any of which may be killed and started again."""

    def __init__(self, site):
        self.site = site
        self.apis = [site.start_api() for _ in range(2)]
        self.listeners = [site.start_listener("nova") for _ in range(2)]

    def kill_one(self, chance):
        index = chance.randrange(2)
        if chance.random() < 0.6:
            self.apis[index].program.kill()
            self.apis[index] = self.site.start_api()
        else:
            self.listeners[index].kill()
            self.listeners[index] = self.site.start_listener("nova")

    def insist(self, action, server, template):
        """Repeats a request until it succeeds, pausing in between as a patient caller would."""

        def succeeds():
            with contextlib.suppress(requests.RequestException):
                if getattr(random.choice(self.apis), action)(server, template).status_code == 204:
                    return True
            time.sleep(random.uniform(0.1, 0.5))
            return False

        wait_for(succeeds, f"{action} of {template} to {server}")


@pytest.mark.concurrent
@pytest.mark.parametrize("database", ["mysql", "postgresql"], indirect=True)
def test_rows_and_jobs_agree_after_random_kills(site, database, broker, nova, director):
    chance = random.Random()
    # Nova's first server makes the default security group; servers made at once race to make it.
    servers = [nova.add_server("10.0.0.1")]
    with ThreadPoolExecutor(3) as pool:
        servers += pool.map(nova.add_server, ["10.0.0.1"] * 5)
    doomed, cluster = servers[:3], Cluster(site)
    cluster.apis[0].add_system(hostname=director.DIRECTOR_HOST, private_key=director.key)
    templates = [cluster.apis[0].add_template() for _ in range(3)]

    def churn(server, steps):
        for _ in range(steps):
            cluster.insist(
                chance.choice(["assign", "assign", "unassign"]), server, chance.choice(templates)
            )

    def churn_and_delete(server):
        churn(server, chance.randrange(2, 8))
        cluster.insist("assign", server, templates[0])
        nova.delete_server(server)

    with ThreadPoolExecutor(12) as pool:
        work = [pool.submit(churn_and_delete, server) for server in doomed]
        work += [pool.submit(churn, server, 12) for server in servers[3:] * 3]
        for _ in range(12):
            time.sleep(chance.uniform(0.1, 0.8))
            cluster.kill_one(chance)
        for each in work:
            each.result()

    wait_for(
        lambda: not any(job.startswith(tuple(doomed)) for job in database.assigned()),
        "the queue to drain",
    )
    assert director.jobs() == database.assigned()
    assert broker.depth("monitor_nova_events.failed") == 0
