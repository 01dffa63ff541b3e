"""Each figure beside its yardstick, in one run. Start it with bench/run.

What is measured runs on one half of the cores. The load, and every peer, runs on the other.
"""

import contextlib
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path

import pika
import requests

from harness import free_port, peers, wait_for
from harness.fakes import RecordingZabbix
from harness.service import Deployment

CORES = sorted(os.sched_getaffinity(0))
SERVER_CORES, LOAD_CORES = CORES[: len(CORES) // 2], CORES[len(CORES) // 2 :]
ON_SERVER_CORES = ["taskset", "-c", ",".join(map(str, SERVER_CORES))]
NGINX_CONF = """
user root; worker_processes {workers}; daemon off; pid {dir}/nginx.pid;
events {{}}
http {{
    access_log {dir}/access.log; sendfile on; tcp_nopush on; keepalive_requests 100000000;
    default_type application/json;
    server {{ listen 127.0.0.1:{port}; root {dir}; }}
}}
"""


def report(work, ours, yardstick="", ratio=""):
    print(f"| {work} | {ours} | {yardstick} | {ratio} |", flush=True)


def load(url, token, seconds=8):
    """The number of requests that 64 connections get answered, and their rate."""
    output = subprocess.check_output(
        [
            "wrk",
            f"-t{len(LOAD_CORES)}",
            "-c64",
            f"-d{seconds}",
            "-H",
            f"X-Auth-Token: {token}",
            url,
        ],
        text=True,
    )
    assert "Non-2xx" not in output and "Socket errors" not in output, output
    return int(re.search(r"(\d+) requests in", output)[1]), float(
        re.search(r"Requests/sec: +(\S+)", output)[1]
    )


def median_times(*actions, rounds=30, after_round=lambda: None):
    """In milliseconds. The actions take turns, so that they meet the same conditions."""
    times = [[] for _ in actions]
    for _ in range(rounds):
        for action, taken in zip(actions, times):
            started = time.perf_counter()
            action()
            taken.append((time.perf_counter() - started) * 1000)
        after_round()
    return map(statistics.median, times)


def resident_megabytes(program):
    status = Path(f"/proc/{program.process.pid}/status").read_text()
    return int(re.search(r"VmRSS:\s+(\d+)", status)[1]) / 1024


class Bench:
    def __init__(self, stack):
        self.enter = stack.enter_context
        self.keystone, self.broker = self.enter(peers.Keystone()), self.enter(peers.Broker())
        self.nova = self.enter(peers.Nova(self.keystone, self.broker))
        self.server = self.nova.add_server("10.0.0.5")

    @contextlib.contextmanager
    def deployment(self):
        with tempfile.TemporaryDirectory() as directory, Deployment(directory) as site:
            site.use_keystone(self.keystone)
            site.options["RABBIT"] = self.broker.options()
            yield site

    @staticmethod
    def add_templates(site, count, first=1):
        site.database.insert(
            "backup_templates",
            "deleted, created_at, domain_id, name, description, level, job_defs, file_set, schedule",
            [
                (
                    0,
                    "2024-01-01 00:00:00.000000",
                    "default",
                    f"template {n}",
                    "Every night",
                    0,
                    "DefaultJob",
                    "LinuxAll",
                    "WeeklyCycle",
                )
                for n in range(first, first + count)
            ],
        )

    @staticmethod
    def add_assignments(site, count):
        """Spread over the first 100 templates."""
        site.database.insert(
            "server_backup_templates",
            "deleted, created_at, instance_id, backup_templates_id",
            [
                (0, "2024-01-01 00:00:00.000000", str(uuid.uuid4()), n % 100 + 1)
                for n in range(count)
            ],
        )

    def api(self, site):
        api, port = site.start_api(wrapper=ON_SERVER_CORES), free_port()
        self.add_templates(site, 100)
        self.add_assignments(site, 1000)
        (site.dir / "nginx.conf").write_text(
            NGINX_CONF.format(workers=len(SERVER_CORES), dir=site.dir, port=port)
        )
        site.spawn(
            Path("/usr/sbin/nginx"),
            "-e",
            "stderr",
            "-c",
            site.dir / "nginx.conf",
            wrapper=ON_SERVER_CORES,
        )
        wait_for((site.dir / "nginx.pid").exists)

        for work, path in (
            ("GET /info, 64 connections", "/info"),
            ("list 100 templates with 1,000 assignments", "/backup-templates/"),
        ):
            (site.dir / "answer").write_bytes(api.call("GET", path).content)
            ours, theirs = (
                load(api.url + path, api.token)[1],
                load(f"http://127.0.0.1:{port}/answer", api.token)[1],
            )
            report(work, f"{ours:,.0f}/s", f"nginx {theirs:,.0f}/s", f"1/{theirs / ours:.1f}")

        before, answered = resident_megabytes(api.program), 0
        while answered < 1_000_000:
            answered += (
                load(api.url + "/info", api.token, 2)[0]
                + load(api.url + "/backup-templates/", api.token, 1)[0]
            )
        report("memory after that load", f"{before:.0f} MB")
        report(
            f"memory after {answered:,} more requests", f"{resident_megabytes(api.program):.0f} MB"
        )

    def with_director(self, site):
        director = self.enter(peers.Director())
        site.trust(director)
        api = site.start_api(wrapper=ON_SERVER_CORES)
        api.add_system(hostname=director.DIRECTOR_HOST, private_key=director.key)
        self.add_templates(site, 101)
        return api, director

    def change(self, api, action):
        return lambda: api.ok(
            204,
            "POST",
            f"/servers/{self.server}/actions/{action}-backup-templates",
            {"template_ids": [101]},
        )

    def assignment(self, site):
        def by_hand():
            requests.get(
                f"{self.nova.NOVA_URL}/servers/{self.server}", headers={"X-Auth-Token": api.token}
            ).raise_for_status()
            subprocess.run(
                [
                    *ON_SERVER_CORES,
                    "ssh",
                    "-F",
                    "none",
                    "-i",
                    director.DIRECTOR_KEY,
                    "-o",
                    f"UserKnownHostsFile={site.known_hosts}",
                    f"root@{director.DIRECTOR_HOST}",
                    'echo "reload" | bconsole',
                ],
                check=True,
                capture_output=True,
                stdin=subprocess.DEVNULL,
            )

        api, director = self.with_director(site)
        ours, theirs = median_times(
            self.change(api, "assign"), by_hand, after_round=self.change(api, "unassign")
        )
        report(
            "one assignment",
            f"{ours:.0f} ms",
            f"Nova's lookup and ssh {theirs:.0f} ms",
            f"{ours / theirs:.2f}",
        )

    def growth(self, site):
        api, _ = self.with_director(site)
        for more, rows in ((1000, 1000), (9000, 10_000), (90_000, 100_000)):
            self.add_assignments(site, more)
            [other] = site.database.column(
                "SELECT instance_id FROM server_backup_templates WHERE id = 1"
            )
            listing, assignment = median_times(
                lambda: api.get(f"/servers/{other}/backup-templates/"),
                self.change(api, "assign"),
                rounds=10,
                after_round=self.change(api, "unassign"),
            )
            report(
                f"with {rows:,} assignment rows",
                f"a server's listing {listing:.1f} ms, an assignment {assignment:.0f} ms",
            )

    def zabbix(self, site):
        def by_hand():
            token = zabbix.login(zabbix.ZABBIX_ADMIN_USER, zabbix.ZABBIX_PASSWORD)
            zabbix.call(
                "host.get",
                {"filter": {"host": "Zabbix server"}, "selectParentTemplates": ["templateid"]},
                token,
            )

        zabbix = self.enter(peers.Zabbix())
        site.options["ZABBIX"] = zabbix.options()
        api = site.start_api(wrapper=ON_SERVER_CORES)
        ours, theirs = median_times(lambda: api.get("/zabbix/hosts/Zabbix server"), by_hand)
        report(
            "GET /zabbix/hosts/NAME",
            f"{ours:.0f} ms",
            f"sent directly {theirs:.0f} ms",
            f"{ours / theirs:.2f}",
        )

    def reading(self, site):
        def login_answer(members, size):
            """`size` bytes of `members` members, the last of which pads it."""
            text = "".join(f'"{n:05}":0,' for n in range(members - 2)) + '"result":"T","pad":'
            return (200, f'{{{text}"{" " * (size - len(text) - 4)}"}}'.encode())

        def availability(answer):
            def ask():
                zabbix.results["user.login"] = answer
                api.get("/zabbix/availability")

            return ask

        large, small = login_answer(100_000, 1 << 20), (200, b'{"result":"T"}')
        assert len(large[1]) == 1 << 20
        zabbix = self.enter(RecordingZabbix())
        site.options["ZABBIX"] = {"URL": zabbix.url, "PASSWORD": "p"}
        api = site.start_api(wrapper=ON_SERVER_CORES)
        ours, theirs = median_times(availability(large), availability(small))
        report(
            "GET /zabbix/availability, the login answered with 1 MiB of 100,000 members",
            f"{ours:.0f} ms",
            f"an answer of {len(small[1])} bytes {theirs:.0f} ms",
            f"{ours / theirs:.1f}",
        )

    def drain_rate(self, listener, queue, count):
        """The listener is held while its queue fills. The last message is the only one that it logs."""

        def message(event_type):
            payload = {"instance_id": "x", **{f"field_{n}": str(uuid.uuid4()) for n in range(85)}}
            return json.dumps(
                {
                    "oslo.version": "2.0",
                    "oslo.message": json.dumps(
                        {
                            "message_id": "m",
                            "priority": "INFO",
                            "event_type": event_type,
                            "payload": payload,
                        }
                    ),
                }
            )

        listener.process.send_signal(signal.SIGSTOP)
        with self.broker.channel() as channel:
            for body in [message("compute.instance.update")] * count + [
                message("compute.instance.delete.end")
            ]:
                channel.basic_publish("", queue, body, pika.BasicProperties("application/json"))
        wait_for(lambda: self.broker.depth(queue) >= count - 100)
        started = time.perf_counter()
        listener.process.send_signal(signal.SIGCONT)
        listener.await_log("Removing templates")
        rate = count / (time.perf_counter() - started)
        listener.kill()
        return rate

    def queue(self, site):
        site.migrate()
        ours = self.drain_rate(
            site.start_listener("nova", "--debug", wrapper=ON_SERVER_CORES),
            "monitor_nova_events",
            30_000,
        )
        oslo = site.spawn(
            Path(sys.executable),
            Path(__file__).with_name("oslo_listener.py"),
            self.broker.RABBITMQ_URL.replace("amqp:", "rabbit:").removesuffix("%2F"),
            wrapper=ON_SERVER_CORES,
        )
        oslo.await_log("Consuming from")
        theirs = self.drain_rate(oslo, "yardstick", 30_000)
        report(
            "draining notifications of 5 KB",
            f"{ours:,.0f}/s",
            f"oslo.messaging {theirs:,.0f}/s",
            f"{ours / theirs:.1f}",
        )


def main(names):
    os.sched_setaffinity(0, LOAD_CORES)
    with contextlib.ExitStack() as stack:
        bench = Bench(stack)
        print("| Work | This service | Yardstick | Ratio |\n|---|---|---|---|")
        for name in names or ("api", "assignment", "zabbix", "reading", "queue", "growth"):
            with bench.deployment() as site:
                getattr(bench, name)(site)


main(sys.argv[1:])
