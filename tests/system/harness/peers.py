"""The real peers, started by the scripts in tests/peers."""

import contextlib
import json
import os
import re
import shlex
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import textwrap
import uuid
from pathlib import Path

import pika
import psycopg2
import pymysql
import requests

from . import ROOT, free_address, free_port, wait_for


class Peer:
    """A running peer. The variables of its env file are its attributes."""

    script = None

    def __init__(self, *arguments):
        self.dir = Path(tempfile.mkdtemp(prefix=f"{self.script}-"))
        self.arguments = arguments
        self.start()

    def run(self, command, *arguments):
        words = [ROOT / "tests/peers" / self.script, command, self.dir, *map(str, arguments)]
        return subprocess.run(words, stdout=subprocess.PIPE, text=True, check=True).stdout.strip()

    def start(self):
        self.run("start", *self.arguments)
        words = shlex.split((self.dir / "env").read_text())
        self.env = dict(word.split("=", 1) for word in words if word != "export")
        vars(self).update(self.env)

    def stop(self):
        self.run("stop")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


class Keystone(Peer):
    script = "keystone"

    def __init__(self, token_seconds=7200):
        self.port = free_port()
        super().__init__(self.port, token_seconds)
        self.admin_token = self.token("admin")
        self.member_token = self.token("member")

    def token(self, who):
        return self.run("token", who)

    def call(self, method, path, headers=None, **options):
        headers = {"X-Auth-Token": self.admin_token, **(headers or {})}
        answer = requests.request(method, self.KEYSTONE_URL + path, headers=headers, **options)
        answer.raise_for_status()
        return answer.json() if answer.content else None

    def create(self, kind, **fields):
        return self.call("POST", f"/{kind}s", json={kind: fields})[kind]["id"]

    def unscoped_token(self):
        user = {"id": self.KEYSTONE_MEMBER_USER_ID, "password": self.KEYSTONE_MEMBER_PASSWORD}
        identity = {"methods": ["password"], "password": {"user": user}}
        answer = requests.post(
            f"{self.KEYSTONE_URL}/auth/tokens", json={"auth": {"identity": identity}}
        )
        return answer.headers["X-Subject-Token"]

    def revoke(self, token):
        self.call("DELETE", "/auth/tokens", headers={"X-Subject-Token": token})

    @contextlib.contextmanager
    def listing(self, service_type, url):
        """Meanwhile the catalogue has this URL for the type; with None it lacks the type."""

        def enable(services, enabled):
            for service in services:
                self.call(
                    "PATCH", f"/services/{service['id']}", json={"service": {"enabled": enabled}}
                )

        others = self.call("GET", f"/services?type={service_type}")["services"]
        enable(others, False)
        service = self.create("service", type=service_type, enabled=url is not None)
        self.create("endpoint", service_id=service, interface="public", url=url or "http://none")
        try:
            yield
        finally:
            self.call("DELETE", f"/services/{service}")
            enable(others, True)

    def options(self):
        return {
            "auth_url": self.KEYSTONE_URL,
            "auth_user": self.KEYSTONE_ADMIN_USER,
            "auth_password": self.KEYSTONE_ADMIN_PASSWORD,
            "auth_tenant": self.KEYSTONE_ADMIN_PROJECT,
        }


class Nova(Peer):
    script = "nova"

    def __init__(self, keystone, broker):
        self.keystone, self.port = keystone, free_port()
        super().__init__(self.port, keystone.dir, broker.dir)

    def add_server(self, *addresses, name="web", project=None):
        return self.run(
            "add-server", name, project or self.keystone.KEYSTONE_MEMBER_PROJECT_ID, *addresses
        )

    def delete_server(self, server_id):
        assert self.call("DELETE", f"/servers/{server_id}").status_code == 204

    def set_metadata(self, server_id, metadata):
        """Has the member give its server these metadata items, once the administrator has raised
        the member's quota for them. They go in parts, as Nova takes a request of 112 KiB at most.
        """
        project = self.keystone.KEYSTONE_MEMBER_PROJECT_ID
        quota = {"quota_set": {"metadata_items": len(metadata)}}
        assert self.call("PUT", f"/os-quota-sets/{project}", json=quota).status_code == 200
        items = list(metadata.items())
        for start in range(0, len(items), 5000):
            part = {"metadata": dict(items[start : start + 5000])}
            answer = self.call(
                "POST",
                f"/servers/{server_id}/metadata",
                json=part,
                token=self.keystone.member_token,
            )
            assert answer.status_code == 200, answer.text

    def call(self, method, path, token=None, **options):
        headers = {"X-Auth-Token": token or self.keystone.admin_token}
        return requests.request(method, self.NOVA_URL + path, headers=headers, **options)


class Gnocchi(Peer):
    script = "gnocchi"

    def __init__(self, keystone):
        os.environ["GNOCCHI_PAGE_SIZE"] = "2"
        super().__init__(free_port(), keystone.dir)


class Broker(Peer):
    script = "rabbitmq"

    def __init__(self):
        self.port = free_port()
        super().__init__(self.port)

    @contextlib.contextmanager
    def channel(self, vhost="/"):
        url = self.RABBITMQ_URL if vhost == "/" else self.RABBITMQ_SECOND_URL
        with pika.BlockingConnection(pika.URLParameters(url)) as connection:
            yield connection.channel()

    def publish(self, vhost, exchange, body, headers=None):
        with self.channel(vhost) as channel:
            channel.confirm_delivery()
            properties = pika.BasicProperties(delivery_mode=2, headers=headers)
            body = body if isinstance(body, bytes) else json.dumps(body)
            channel.basic_publish(exchange, "notifications.info", body, properties, mandatory=True)

    def publish_all(self, bodies, exchange="nova"):
        """Puts each text into the exchange as it stands, over one channel, and returns once the
        broker has them all."""
        with self.channel() as channel:
            channel.confirm_delivery()
            for body in bodies:
                channel.basic_publish(exchange, "notifications.info", body, mandatory=True)

    @contextlib.contextmanager
    def memory_alarm(self):
        """Raises the broker's memory alarm for the block: it then stops reading from a connection
        as soon as that connection publishes."""
        self.run("ctl", "set_vm_memory_high_watermark", "0.00001")
        try:
            yield
        finally:
            self.run("ctl", "set_vm_memory_high_watermark", "0.4")

    def blocks_a_connection(self):
        return "blocked" in self.run("ctl", "list_connections", "state").split()

    def log(self):
        return (self.dir / "rabbitmq.log").read_text(errors="replace")

    def depth(self, queue, vhost="/"):
        """The messages that wait in a queue; those being handled do not count."""
        with self.channel(vhost) as channel:
            return channel.queue_declare(queue, passive=True).method.message_count

    def delete_queues(self):
        for vhost, queue in (("/", "monitor_nova_events"), ("platform", "monitor_zelvan_events")):
            with self.channel(vhost) as channel:
                for suffix in ("", ".retry", ".failed"):
                    channel.queue_delete(queue + suffix)

    def options(self):
        return {
            "HOST": self.RABBITMQ_HOST,
            "PORT": self.port,
            "USER": self.RABBITMQ_USER,
            "PASSWORD": self.RABBITMQ_PASSWORD,
        }


class Zabbix(Peer):
    script = "zabbix"

    def __init__(self):
        self.port = free_port()
        super().__init__(self.port)
        self.token = self.login(self.ZABBIX_ADMIN_USER, self.ZABBIX_PASSWORD)
        group = self.call("hostgroup.create", {"name": "Catalogue"})["groupids"][0]
        self.templates = {
            name: self.call("template.create", {"host": name, "groups": [{"groupid": group}]})[
                "templateids"
            ][0]
            for name in ("Alpha", "Beta", "Gamma")
        }

    def login(self, user, password):
        return self.call("user.login", {"user": user, "password": password}, token=None)

    def call(self, method, params, token=...):
        request = {
            "jsonrpc": "2.0",
            "id": 1,
            "method": method,
            "params": params,
            "auth": self.token if token is ... else token,
        }
        answer = requests.post(f"{self.ZABBIX_URL}/api_jsonrpc.php", json=request).json()
        assert "error" not in answer, answer
        return answer["result"]

    def hosts(self, name):
        return self.call("host.get", {"filter": {"host": name}, "selectInterfaces": "extend"})

    def options(self):
        return {
            "URL": self.ZABBIX_URL,
            "ADMIN_USER": self.ZABBIX_ADMIN_USER,
            "PASSWORD": self.ZABBIX_PASSWORD,
            "HOST_GROUP": "Catalogue",
        }


class Director(Peer):
    script = "director"

    def __init__(self):
        super().__init__(free_address())
        self.conf = Path(self.DIRECTOR_CONF_DIR)
        self.record = self.conf / ".unfinished-change.tmp"
        self.key = Path(self.DIRECTOR_KEY).read_text()
        self.host_key = Path(self.DIRECTOR_KNOWN_HOSTS).read_text().split(" ", 1)[1]
        self.console = self.dir / "bin/bconsole"

    def jobs(self):
        """The jobs that the director is running, other than its own."""
        shown = subprocess.run(
            self.console, input="show jobs", capture_output=True, text=True
        ).stdout
        names = set(re.findall(r"^Job: name=(.*?) JobType", shown, re.M))
        assert "own-backup" in names, shown
        return names - {"own-backup"}

    def filed_jobs(self):
        """The jobs that the job files name, whatever the director runs. A link that leads
        nowhere names none."""
        texts = (path.read_text() for path in self.conf.glob("job/*.conf") if path.exists())
        names = {
            name for text in texts for name in re.findall(r'^\s*Name = "?([^"\n]*)"?$', text, re.M)
        }
        return names - {"own-backup"}

    @staticmethod
    def keeper_killer(server):
        """Shell code that kills the keeper of a change for `server`, with all that it runs: the
        whole session of its login, as a lost host or an operator's kill would."""
        return f"pkill -KILL -s $(ps -o sid= -p $(pgrep -of 'lock taken.*job/{server}[.]conf'))"

    @staticmethod
    def reader_killer(server):
        """Shell code that kills only the process group in which the keeper of a change for
        `server` reads its input, as soon as the keeper has started it."""
        keeper = f"$(ps -o sid= -p $(pgrep -of 'lock taken.*job/{server}[.]conf'))"
        reader = f"$(pgrep -s {keeper} -f 'timeout [0-9]+ sh -c while read')"
        return f"until pkill -KILL -g $(ps -o pgid= -p {reader}) 2>/dev/null; do sleep 0.01; done"

    @staticmethod
    def shells_killer(server):
        """Shell code that kills the keeper of a change for `server`, its shells and the reader of
        its input, but not the reload that it runs."""
        return (
            f"keeper=$(pgrep -of 'lock taken.*job/{server}[.]conf'); "
            "reader=$(pgrep -s $keeper -f 'timeout [0-9]+ sh -c while read'); "
            "pkill -KILL -g $(ps -o pgid= -p $reader); pkill -KILL -g $keeper"
        )

    def busy(self, seconds):
        """Shell code for a console that has had the director reload: the director stays busy for
        `seconds` more, refusing any other reload meanwhile, and the console answers only then.
        Killing the console leaves the director busy. The director is no child of the console, and
        holds no lock of the keeper's."""
        lock = self.dir / "state/reload.lock"
        return (
            f"setsid flock {lock} sleep {seconds} </dev/null >/dev/null 2>&1 9<&- & "
            f"sleep 0.2; sleep {seconds}"
        )

    def files(self):
        """The folder's files, but for the record of a change that a keeper could not finish."""
        paths = (path for path in self.conf.rglob("*") if path.is_file() and path != self.record)
        return {str(path.relative_to(self.conf)): path.read_text() for path in paths}

    def reloads(self):
        return Path(self.DIRECTOR_RELOADS).read_text().splitlines()

    def stop(self):
        # Shown when a test fails: the director's own words, and whether it had to be started again.
        log = self.dir / "director.log"
        if log.exists():
            print("The end of director.log:", *log.read_text().splitlines()[-20:], sep="\n")
        super().stop()

    @contextlib.contextmanager
    def frozen(self):
        pid = int((self.dir / "state/director.pid").read_text())
        os.kill(pid, signal.SIGSTOP)
        try:
            yield
        finally:
            os.kill(pid, signal.SIGCONT)

    def sessions_limited(self, count):
        """Meanwhile sshd lets a connection open only `count` channels."""
        return self._sshd_configured(lambda text: text + f"MaxSessions {count}\n")

    def sftp_umask(self, mask):
        """Meanwhile the files that SFTP creates get this umask, an octal text."""
        subsystem = "Subsystem sftp internal-sftp"
        return self._sshd_configured(lambda text: text.replace(subsystem, f"{subsystem} -u {mask}"))

    @contextlib.contextmanager
    def _sshd_configured(self, change):
        config = self.dir / "state/sshd_config"
        original = config.read_text()
        config.write_text(change(original))
        self._restart_sshd()
        try:
            yield
        finally:
            config.write_text(original)
            self._restart_sshd()

    def _restart_sshd(self):
        log = self.dir / "sshd.log"
        started = log.read_text().count("Server listening on")
        os.kill(int((self.dir / "state/sshd.pid").read_text()), signal.SIGHUP)
        wait_for(lambda: log.read_text().count("Server listening on") > started, "sshd to restart")

    @contextlib.contextmanager
    def sftp_held_after_lock(self, killer):
        """Meanwhile the first file session that asks anything once a keeper has taken the lock
        runs the shell code `killer`, makes the file that this yields, and waits with its request
        for as long as that file exists."""
        gate, held, proxy = self.dir / "gate", self.dir / "held", self.dir / "sftp-proxy"
        proxy.write_text(
            textwrap.dedent(
                f"""\
                import contextlib, os, subprocess, time
                server = subprocess.Popen(["/usr/lib/openssh/sftp-server"], stdin=subprocess.PIPE)
                seen = False
                while data := os.read(0, 65536):
                    if not seen and os.path.exists("{self.record}"):
                        seen = True
                        with contextlib.suppress(FileExistsError):
                            os.mkdir("{held}")
                            subprocess.run(["sh", "-c", {killer!r}])
                            open("{gate}", "w").close()
                            while os.path.exists("{gate}"):
                                time.sleep(0.05)
                    server.stdin.write(data)
                    server.stdin.flush()
                server.stdin.close()
                server.wait()
                """
            )
        )
        subsystem = "Subsystem sftp internal-sftp"
        try:
            with self._sshd_configured(
                lambda text: text.replace(subsystem, f"Subsystem sftp /usr/bin/python3 {proxy}")
            ):
                yield gate
        finally:
            gate.unlink(missing_ok=True)
            with contextlib.suppress(FileNotFoundError):
                held.rmdir()

    @contextlib.contextmanager
    def command_wrapped(self, name, script):
        """Meanwhile the login's command `name` runs this shell code first."""
        wrapper = self.dir / "bin" / name
        wrapper.write_text(f'#!/bin/sh\n{script}\nexec /bin/{name} "$@"\n')
        wrapper.chmod(0o755)
        try:
            yield
        finally:
            wrapper.unlink()

    @contextlib.contextmanager
    def first_reload_held(self):
        """Meanwhile the first reload, as on a frozen director, makes the file that this yields and
        waits for as long as it exists. Later reloads pass."""
        gate, held = self.dir / "gate", self.dir / "held"
        wait = f"if mkdir {held} 2>/dev/null; then touch {gate}; while [ -e {gate} ]; do sleep 0.1; done; fi"
        try:
            with self.console_replaced(wait):
                yield gate
        finally:
            gate.unlink(missing_ok=True)
            held.rmdir()

    @contextlib.contextmanager
    def first_reload_wrapped(self, before="", after=""):
        """Meanwhile the first reload runs the shell code `before`, reloads, and then runs `after`
        before it answers. Everything else passes."""
        once, real = self.dir / "wrapped", self.console.with_name("real-bconsole")
        script = f"""input=$(cat)
if [ "$input" = reload ] && mkdir {once} 2>/dev/null; then
  {before}
  answer=$(echo reload | {real})
  {after}
  echo "$answer"
  exit
fi
printf '%s\\n' "$input" | exec {real}"""
        try:
            with self.console_replaced(script):
                yield
        finally:
            with contextlib.suppress(FileNotFoundError):
                once.rmdir()

    @contextlib.contextmanager
    def console_replaced(self, script):
        """Meanwhile a login's bconsole runs this shell code first."""
        real = self.console.rename(self.console.with_name("real-bconsole"))
        self.console.write_text(f"#!/bin/sh\n{script}\nexec {real}\n")
        self.console.chmod(0o755)
        try:
            yield
        finally:
            real.rename(self.console)


class DatabaseServer(Peer):
    script = "database"

    def __init__(self, engine):
        self.engine, self.port = engine, free_port()
        super().__init__(self.port, engine)

    def connect(self, name=None):
        account = {
            "host": self.DB_HOST,
            "port": self.port,
            "user": self.DB_USER,
            "password": self.DB_PASSWORD,
        }
        if self.engine == "mysql":
            return pymysql.connect(database=name, autocommit=True, **account)
        connection = psycopg2.connect(dbname=name or "postgres", **account)
        connection.autocommit = True
        return connection

    def new_database(self):
        name = f"db_{uuid.uuid4().hex}"
        with contextlib.closing(self.connect()) as connection:
            connection.cursor().execute(f"CREATE DATABASE {name}")
        options = {
            "ENGINE": self.engine,
            "NAME": name,
            "HOST": self.DB_HOST,
            "PORT": self.port,
            "USER": self.DB_USER,
            "PASSWORD": self.DB_PASSWORD,
        }
        return Database(options, lambda: self.connect(name), self)


class Database:
    """One database, on a server or in a file."""

    def __init__(self, options, connect, server=None):
        self.options, self.connect, self.server = options, connect, server

    @classmethod
    def in_file(cls, path):
        return cls(
            {"ENGINE": "sqlite", "NAME": str(path)},
            lambda: sqlite3.connect(path, isolation_level=None, timeout=60),
        )

    def query(self, statement):
        with contextlib.closing(self.connect()) as connection:
            cursor = connection.cursor()
            cursor.execute(statement)
            return [tuple(row) for row in cursor.fetchall()] if cursor.description else None

    def column(self, statement):
        return [row[0] for row in self.query(statement)]

    def insert(self, table, columns, rows):
        """Rows are tuples of numbers, plain texts and None."""
        values = [str(tuple(row)).replace("None", "NULL") for row in rows]
        for first in range(0, len(values), 10_000):
            self.query(
                f"INSERT INTO {table} ({columns}) VALUES {','.join(values[first:first + 10_000])}"
            )

    def end_other_sessions(self, sparing=()):
        """Ends every other connection to this database but those of `sparing`, as an operator or
        a failover would."""
        with contextlib.closing(self.connect()) as connection:
            cursor = connection.cursor()
            if self.options["ENGINE"] == "postgresql":
                cursor.execute(
                    "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                    " WHERE datname = current_database() AND pid <> pg_backend_pid()"
                    " AND NOT pid = ANY(%s)",
                    (list(sparing),),
                )
                return
            cursor.execute(
                "SELECT id FROM information_schema.processlist"
                " WHERE db = DATABASE() AND id <> CONNECTION_ID()"
            )
            for (session,) in cursor.fetchall():
                if session in sparing:
                    continue
                # One that has ended meanwhile is unknown.
                with contextlib.suppress(pymysql.err.OperationalError, pymysql.err.InternalError):
                    cursor.execute(f"KILL {session}")

    @contextlib.contextmanager
    def table_locked(self, table):
        """Meanwhile the other sessions wait to read or write `table`. Yields the lock's holder."""
        with contextlib.closing(self.connect()) as connection:
            cursor = connection.cursor()
            if self.options["ENGINE"] == "postgresql":
                cursor.execute(f"BEGIN; LOCK TABLE {table} IN ACCESS EXCLUSIVE MODE")
                cursor.execute("SELECT pg_backend_pid()")
            else:
                cursor.execute(f"LOCK TABLES {table} WRITE")
                cursor.execute("SELECT CONNECTION_ID()")
            yield _LockedTable(self, cursor.fetchone()[0])

    def assigned(self):
        """The live assignments, by the names of their jobs."""
        rows = self.query(
            "SELECT instance_id, backup_templates_id FROM server_backup_templates WHERE deleted = 0"
        )
        return {f"{server}_{template}" for server, template in rows}


class _LockedTable:
    """The session that holds the lock of a table, by its id."""

    def __init__(self, database, session):
        self.database, self.session = database, session

    def waiting(self):
        """The ids of the sessions that wait for the lock of a table."""
        if self.database.options["ENGINE"] == "postgresql":
            return self.database.column(
                "SELECT pid FROM pg_stat_activity"
                " WHERE datname = current_database() AND wait_event_type = 'Lock'"
            )
        return self.database.column(
            "SELECT id FROM information_schema.processlist"
            " WHERE db = DATABASE() AND state LIKE 'Waiting for table%lock'"
        )
