"""The service's programs, run as an operator would run them."""

import json
import os
import re
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import requests
import yaml

from . import BUILD, free_port, wait_for
from .peers import Database

KEYS = {
    "ZABBIX_PASSWORD_ENCRYPTION_KEY": "z" * 43 + "=",
    "BACKUP_PRIVATE_KEY_ENCRYPTION_KEY": "b" * 43 + "=",
}
SANITIZER_REPORT = re.compile(r"Sanitizer|runtime error:")


class Program:
    """A program that runs in the background with its output in a file."""

    def __init__(self, command, environment, log_path):
        self.log_path, self.killed = log_path, False
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(
                command, env=environment, stdout=log, stderr=log, stdin=subprocess.DEVNULL
            )

    def log(self):
        return self.log_path.read_text(errors="replace")

    def await_log(self, text, times=1):
        def seen():
            running = self.process.poll() is None
            found = self.log().count(text) >= times
            assert found or running, self.log()
            return found

        wait_for(seen, f"{text!r} in {self.log_path}")

    def kill(self):
        self.killed = True
        self.process.kill()
        self.process.wait()

    def stop(self):
        """Asks the program to end, which it must do well."""
        self.process.terminate()
        try:
            status = self.process.wait(120)
        finally:
            self.process.kill()
        assert not SANITIZER_REPORT.search(self.log()), self.log()[-20000:]
        assert self.killed or status == 0, self.log()[-5000:]


class Client:
    """Calls the API with one token."""

    def __init__(self, url, token):
        self.url, self.token = url, token

    def call(self, method, path, body=None, headers=None, **options):
        headers = {"X-Auth-Token": self.token, **(headers or {})}
        options = {"json": body, "timeout": 200, "allow_redirects": False, **options}
        return requests.request(method, self.url + path, headers=headers, **options)

    def ok(self, status, method, path, body=None):
        answer = self.call(method, path, body)
        assert answer.status_code == status, answer.text
        return answer.json() if answer.content else None

    def get(self, path):
        return self.ok(200, "GET", path)

    def refusal(self, method, path, body=None, **options):
        return refusal(self.call(method, path, body, **options))

    def add_system(self, **fields):
        fields = {
            "domain_id": "default",
            "hostname": "host",
            "password": "fd-secret",
            "private_key": "key",
            **fields,
        }
        return self.ok(201, "POST", "/backup-systems/", {"backup_system": fields})["backup_system"][
            "id"
        ]

    def add_template(self, **fields):
        fields = {
            "domain_id": "default",
            "name": "daily",
            "description": "",
            "level": 0,
            "job_defs": "DefaultJob",
            **fields,
        }
        fields = {name: value for name, value in fields.items() if value is not None}
        return self.ok(201, "POST", "/backup-templates/", {"backup_template": fields})[
            "backup_template"
        ]["id"]

    def assign(self, server, *ids, query="", **options):
        return self.call(
            "POST",
            f"/servers/{server}/actions/assign-backup-templates{query}",
            {"template_ids": ids},
            **options,
        )

    def unassign(self, server, *ids):
        return self.call(
            "POST", f"/servers/{server}/actions/unassign-backup-templates", {"template_ids": ids}
        )


MiB = 2**20


def memory(program, field="VmHWM"):
    """The program's peak resident memory, or another field of its status, in bytes."""
    status = Path(f"/proc/{program.process.pid}/status").read_text()
    return int(re.search(rf"{field}:\s+(\d+) kB", status)[1]) * 1024


def within_memory(program, call, margin=50 * MiB):
    """The result of `call`, during which the program's peak memory must grow by `margin` at most.
    A program that goes past it is killed at once rather than left to fill the machine."""
    idle = memory(program)
    with ThreadPoolExecutor(1) as pool:
        result = pool.submit(call)
        wait_for(lambda: result.done() or memory(program) > idle + margin)
        growth = memory(program) - idle
        if not result.done():
            program.kill()
        assert growth <= margin, f"the peak grew by {growth // MiB} MiB"
        return result.result()


def recorded(deployment, director):
    """What is under backup, as the live rows, the job files and the director's own jobs say."""
    return deployment.database.assigned(), director.filed_jobs(), director.jobs()


def refusal(answer):
    """The status and message of an answer, which must have the form of an error."""
    assert answer.status_code >= 400, answer.text
    error = answer.json()["error"]
    assert (error["code"], error["title"]) == (answer.status_code, answer.reason)
    assert answer.headers["x-openstack-request-id"].startswith("req-")
    return answer.status_code, error["message"]


class Api(Client):
    """A running API. As a client it is the administrator."""

    def __init__(self, program, port, keystone, scheme="http"):
        super().__init__(f"{scheme}://127.0.0.1:{port}/v1", keystone.admin_token)
        self.program, self.port = program, port
        self.member = Client(self.url, keystone.member_token)

    def audit(self):
        return [
            json.loads(record)
            for record in re.findall(r"api\.audit \[\S+\] (.*)", self.program.log())
        ]


class Deployment:
    """A configuration and the programs that run with it. `options` is the module file."""

    def __init__(self, directory, prefix=BUILD):
        self.dir, self.prefix, self.programs = Path(directory), prefix, []
        self.config_dir = self.dir / "config"
        self.config_dir.mkdir()
        self.known_hosts = self.dir / "known_hosts"
        self.options = {
            "CEILOMETER_METERS": [],
            "SSH_KNOWN_HOSTS_FILE": str(self.known_hosts),
            "RABBIT_QUEUES": {"VHOST": "platform"},
            "KEYSTONE": {"auth_password": "unused"},
            **KEYS,
        }
        self.environment = {
            "PATH": os.environ["PATH"],
            "ZELVAN_CONFIG_DIR": str(self.config_dir),
            "TZ": "AHEAD-5",
            "TSAN_OPTIONS": f"suppressions={Path(__file__).with_name('tsan.supp')}",
        }
        self.use(Database.in_file(self.dir / "monitor.db"))

    def use(self, database):
        self.database = database
        self.options["DB"] = dict(database.options)

    def use_keystone(self, keystone):
        self.keystone = keystone
        self.options["KEYSTONE"] = keystone.options()

    def trust(self, director, host=None):
        with self.known_hosts.open("a") as known:
            known.write(f"{host or director.DIRECTOR_HOST} {director.host_key}")

    def write(self):
        (self.config_dir / "zelvan.yaml").write_text("LOG_LEVEL: INFO\n")
        (self.config_dir / "monitor.yaml").write_text(yaml.safe_dump(self.options))

    def run(self, program, *arguments, write=True, **environment):
        """Runs a program, named as in bin/ or by its path, to its end."""
        if write:
            self.write()
        result = subprocess.run(
            [*self.command(program), *arguments],
            env={**self.environment, **environment},
            capture_output=True,
            text=True,
            timeout=300,
        )
        assert not SANITIZER_REPORT.search(result.stderr), result.stderr
        return result

    def manage(self, *arguments, **options):
        result = self.run("manage", *arguments, **options)
        return result.returncode, result.stdout.strip(), result.stderr.strip()

    def migrate(self):
        assert self.manage("db", "migrate", "--verbose") == (0, "2", "")

    def run_integration_tests(self, suite, **environment):
        result = self.run(
            self.prefix / "tests/integration_tests", f"--gtest_filter={suite}.*", **environment
        )
        assert result.returncode == 0 and "[       OK ]" in result.stdout, (
            result.stdout + result.stderr
        )

    def command(self, program):
        return [
            program if isinstance(program, Path) else self.prefix / f"bin/zelvan-monitor-{program}"
        ]

    def spawn(self, program, *arguments, wrapper=(), **environment):
        self.write()
        command = [*wrapper, *self.command(program), *map(str, arguments)]
        self.programs.append(
            Program(
                command, {**self.environment, **environment}, self.dir / f"{len(self.programs)}.log"
            )
        )
        return self.programs[-1]

    def start_api(self, *arguments, port=None, **options):
        self.migrate()
        port = port or free_port()
        program = self.spawn("api", "--port", port, *arguments, **options)
        program.await_log("Listening on")
        return Api(program, port, self.keystone, "https" if "--certfile" in arguments else "http")

    def start_listener(self, kind, *arguments, **options):
        program = self.spawn(f"{kind}-listener", *arguments, **options)
        program.await_log("Consuming from")
        return program

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for program in self.programs:
            program.process.terminate()
        for program in self.programs:
            program.stop()


def notification(key, event_type, payload):
    return {
        key: json.dumps(
            {"event_type": event_type, "payload": payload, "_context_auth_token": "hunter2"}
        )
    }


def server_deleted(server_id):
    return notification("oslo.message", "compute.instance.delete.end", {"instance_id": server_id})


def node_deleted(name):
    return notification(
        "zelvan.message", "zelvan_hostwatch.node.deleted", {"object": {"name": name}}
    )
