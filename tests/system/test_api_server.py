"""The server program, the token check, logging, and what hostile callers can do."""

import contextlib
import json
import re
import socket
import subprocess
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest
from keystoneauth1 import adapter, exceptions, session
from keystoneauth1.identity import v3
from sentry_sdk.envelope import Envelope

from harness import BUILD, free_port, peers, wait_for
from harness.fakes import Recorder
from harness.service import MiB, Api, Client, refusal, within_memory

INFO = {"info": {"version": "1.0.0"}}
UNEXPECTED = (500, "An unexpected error occurred. Please contact your administrator.")


def raw_exchange(api, data):
    with socket.create_connection(("127.0.0.1", api.port)) as connection:
        connection.sendall(data)
        return connection.makefile("rb").read()


def test_keystoneauth_finds_the_service_and_reads_its_errors(site, keystone):
    api = site.start_api()
    auth = v3.Password(
        keystone.KEYSTONE_URL,
        username="demo",
        password="demo-secret",
        project_name="demo",
        user_domain_id="default",
        project_domain_id="default",
    )
    with keystone.listing("monitor", api.url):
        client = adapter.Adapter(session.Session(auth), service_type="monitor")
        assert client.get("/info").json() == INFO
        assert client.get("/backup-systems?limit=1").json() == {"backup_systems": []}
        with pytest.raises(exceptions.NotFound, match="Template with id 7 is not found") as caught:
            client.get("/backup-templates/7")
    assert re.fullmatch(r"req-[0-9a-f-]{36}", caught.value.request_id)
    assert re.search(
        rf"^\d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{{3}} {api.program.process.pid} INFO \S+ "
        rf'\[{caught.value.request_id}\] "GET /v1/backup-templates/7" status: 404',
        api.program.log(),
        re.M,
    )


def test_only_a_good_token_counts(site, keystone):
    api = site.start_api("--debug")
    revoked = keystone.token("member")
    keystone.revoke(revoked)
    forged = {"X-Identity-Status": "Confirmed", "X-Roles": "admin", "X-User-Id": "root"}
    for token in (None, "", "bad", revoked, "two words", "x" * 20_000, "é", api.token[:-4]):
        answer = Client(api.url, token).call("GET", "/nowhere", headers=forged)
        assert refusal(answer)[0] == 401
        assert answer.headers["WWW-Authenticate"] == f'Keystone uri="{keystone.KEYSTONE_URL}"'

    for client in (api.member, Client(api.url, keystone.unscoped_token())):
        assert client.get("/info") == INFO
        assert client.refusal("DELETE", "/backup-systems/1", headers=forged)[0] == 403
    assert "gAAAA" not in api.program.log()


def test_a_cached_token_ends_with_its_expiry(bare):
    with peers.Keystone(token_seconds=8) as brief:
        bare.use_keystone(brief)
        api = bare.start_api()
        api.token = brief.token("member")
        assert api.get("/info") == INFO
        wait_for(lambda: api.call("GET", "/info").status_code == 401, timeout=60)
        api.token = brief.token("member")
        assert api.get("/info") == INFO


def test_keystone_refusing_the_services_account_gives_503_until_that_is_mended(site, keystone):
    user = keystone.create("user", name="monitor", password="first", domain_id="default")
    role = keystone.call("GET", "/roles?name=admin")["roles"][0]["id"]
    keystone.call(
        "PUT", f"/projects/{keystone.KEYSTONE_ADMIN_PROJECT_ID}/users/{user}/roles/{role}"
    )
    site.options["KEYSTONE"].update(auth_user="monitor", auth_password="first")
    api = site.start_api()
    api.get("/info")

    keystone.call("PATCH", f"/users/{user}", json={"user": {"password": "second"}})
    assert api.member.refusal("GET", "/info")[0] == 503
    keystone.call("PATCH", f"/users/{user}", json={"user": {"password": "first"}})
    wait_for(lambda: api.member.call("GET", "/info").status_code == 200)


def test_paths_and_methods(site, keystone):
    port = free_port()
    with keystone.listing("monitor", f"http://LocalHost.:{port}/v1"):
        api = site.start_api(port=port)
        # Absolute only for a host that the caller's catalogue lists, whatever the Host header says.
        for host, origin in [
            (f"localhost.:{port}", f"http://LocalHost.:{port}"),
            (f"127.0.0.1:{port}", ""),
            ("attacker.example", ""),
        ]:
            answer = api.call("POST", "/backup-templates?a=%2F", headers={"Host": host})
            assert (answer.status_code, answer.headers["Location"]) == (
                308,
                f"{origin}/v1/backup-templates/?a=%2F",
            )
    answer = api.call("PATCH", "/backup-systems/1")
    assert (refusal(answer)[0], answer.headers["Allow"]) == (405, "DELETE, GET, HEAD, PUT")
    assert api.call("HEAD", "/info").status_code == 200
    for path in (
        "/info/",
        "//info",
        "/backup-systems/-1",
        "/zabbix/hosts/a%2Fb",
        "/backup-templates%2Fcount",
    ):
        assert api.refusal("GET", path) == (404, "The resource could not be found.")


def test_hostile_bodies_get_a_4xx(site):
    api = site.start_api()
    template = (
        '{"backup_template": {"domain_id": "default", "name": %s, "description": "", "level": %s}}'
    )
    for path, body, status in [
        ("/backup-templates/", b"", 400),
        ("/backup-templates/", b'{"backup_template": {"name": "hunter2', 400),
        ("/backup-templates/", b"[" * 100_000 + b"]" * 100_000, 400),
        (
            "/backup-templates/",
            json.dumps({f"{n:x}": 0 for n in range(100_000)}, separators=",:"),
            400,
        ),
        ("/backup-templates/", template.encode() % (b'"\xff"', b"0"), 400),
        ("/backup-templates/", template % (r'"a\u0000"', 0), 400),
        ("/backup-templates/", template % (r'"\ud800"', 0), 400),
        ("/backup-templates/", template % ('"a"', 2**64 - 1), 400),
        ("/backup-templates/", template % ('"a"', "9" * 5000), 400),
        ("/backup-templates/", b" " * (2**20 + 1), 413),
        ("/backup-templates/", iter([b" " * 2**19] * 3), 413),
        (
            "/servers/s/actions/unassign-backup-templates",
            json.dumps({"template_ids": [*range(100_000), 5.0]}),
            400,
        ),
    ]:
        code, message = api.refusal("POST", path, data=body)
        assert code == status and "hunter2" not in message
    assert api.unassign("%00%ff", *range(100_000), 1e300, 2**64).status_code == 204


# What the operator's documents let the API hold for a request whose body of 1 MiB it is reading:
# the body, and values of at most 8 times its size and 64 KiB more.
READING_ONE_MIB = MiB + 8 * MiB + 64 * 1024


@pytest.mark.parametrize("item", [b"{}", b"0"], ids=["empty objects", "zeros"])
def test_bodies_of_many_small_values_are_refused_within_the_stated_memory(site, item):
    # Without a quarantine, ASan gives freed memory back, so the peak is what the API held.
    api = site.start_api(ASAN_OPTIONS="quarantine_size_mb=0")
    body = b"[" + b",".join([item] * (MiB // (len(item) + 1) - 1)) + b"]"
    assert MiB - 8 < len(body) <= MiB

    def send():
        with ThreadPoolExecutor(64) as pool:
            return set(
                pool.map(lambda _: api.refusal("POST", "/backup-templates/", data=body), range(128))
            )

    answers = within_memory(api.program, send, margin=64 * READING_ONE_MIB)
    assert answers == {(400, "The request body is made of values that would take too much memory.")}


def test_broken_http_gets_a_4xx(site):
    api = site.start_api()
    for data, status in [
        (b"\x16\x03\x01 nonsense\r\n\r\n", 400),
        (b"GET /v1/info HTTP/1.1\r\nbad header\r\n\r\n", 400),
        (b"POST /v1/info HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400),
        (b"POST /v1/info HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400),
        (b"POST /v1/info HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400),
        (b"POST /v1/info HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + b"x" * 200_000, 400),
        (b"POST /v1/info HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 9999999\r\n\r\n", 413),
        (b"GET /v1/info HTTP/1.1\r\n" + b"X: y\r\n" * 20_000, 431),
    ]:
        head, body = raw_exchange(api, data).split(b"\r\n\r\n")
        assert (
            b"x-openstack-request-id: req-" in head and json.loads(body)["error"]["code"] == status
        ), data[:80]


@pytest.mark.concurrent
def test_idle_connections_and_running_out_of_descriptors(site):
    def connect(count):
        for _ in range(count):
            crowd.enter_context(socket.create_connection(("127.0.0.1", api.port)))

    api = site.start_api(wrapper=["prlimit", "--nofile=1024:2100"])
    with contextlib.ExitStack() as crowd:
        connect(2000)
        assert api.get("/info") == INFO
        connect(200)
        api.program.await_log("Too many open files")
    wait_for(lambda: api.call("GET", "/info").status_code == 200)


@pytest.mark.concurrent
def test_many_callers_at_once(site, database):
    site.options["DB"].update(MAX_POOL_SIZE=2, MAX_OVERFLOW=1)
    api = site.start_api()
    with ThreadPoolExecutor(16) as pool:
        created = list(pool.map(lambda n: api.add_template(name=f"t{n}"), range(32)))
        counts = set(
            pool.map(
                lambda _: len(api.member.get("/backup-templates/")["backup_templates"]), range(200)
            )
        )
    assert len(set(created)) == 32 and counts == {32}


@pytest.mark.concurrent
def test_sigterm_finishes_the_request_under_way(site):
    def slow_login(_):
        api.program.process.terminate()
        wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", api.port)) != 0)
        return 200, b'{"result": "token"}'

    with Recorder(slow_login) as zabbix:
        site.options["ZABBIX"] = {"URL": zabbix.url, "PASSWORD": "p"}
        api = site.start_api()
        with socket.create_connection(("127.0.0.1", api.port)):
            assert api.get("/zabbix/availability") == {"success": True}
            assert api.program.process.wait(50) == 0


@pytest.mark.concurrent
def test_sigterm_closes_the_unfinished_requests_at_once(site):
    """A stop waits for the handlers that run, not for callers that are slow to send."""
    in_handler, release = threading.Event(), threading.Event()

    def held_login(_):
        in_handler.set()
        release.wait(120)
        return 200, b'{"result": "token"}'

    with Recorder(held_login) as zabbix, ThreadPoolExecutor(1) as pool:
        site.options["ZABBIX"] = {"URL": zabbix.url, "PASSWORD": "p"}
        api = site.start_api()
        half = [socket.create_connection(("127.0.0.1", api.port)) for _ in range(200)]
        for connection in half:
            connection.sendall(b"GET /v1/info HTTP/1.1\r\nHost: x\r\n")
        held = pool.submit(api.get, "/zabbix/availability")
        try:
            assert in_handler.wait(60)
            api.program.process.terminate()
            # The transfer time-out of 30 s would end them too, but far later.
            for connection in half:
                connection.settimeout(15)
                with contextlib.suppress(ConnectionResetError), connection:
                    assert connection.recv(1) == b""
            assert held.running()
        finally:
            release.set()
        assert held.result() == {"success": True}
        assert api.program.process.wait(50) == 0


def test_tls_is_served_and_a_peers_certificate_is_verified(site, keystone):
    cert, key = site.dir / "cert.pem", site.dir / "key.pem"
    subprocess.run(
        [
            "openssl",
            "req",
            "-x509",
            "-newkey",
            "rsa:2048",
            "-nodes",
            "-keyout",
            key,
            "-out",
            cert,
            "-subj",
            "/CN=test",
            "-addext",
            "subjectAltName=IP:127.0.0.1",
        ],
        check=True,
        capture_output=True,
    )
    port = free_port()
    site.options["ZABBIX"] = {"URL": f"https://127.0.0.1:{port}", "PASSWORD": "p"}
    with keystone.listing("monitor", f"https://127.0.0.1:{port}/v1"):
        api = site.start_api("--certfile", cert, "--keyfile", key, port=port)
        assert api.call("GET", "/info", verify=cert).json() == INFO
        assert (
            api.call("GET", "/backup-systems", verify=cert).headers["Location"]
            == f"{api.url}/backup-systems/"
        )
    assert api.refusal("POST", "/backup-templates/", data=b" " * 2**21, verify=cert)[0] == 413
    assert api.refusal("GET", "/zabbix/availability", verify=cert)[0] == 400
    assert "SSL certificate problem" in api.program.log()


def test_what_keeps_the_server_from_starting(site):
    taken = str(site.start_api().port)
    for arguments in (
        ["--port", taken],
        ["--port", "70000"],
        ["--certfile", "c"],
        ["--certfile", "c", "--keyfile", "k"],
    ):
        result = site.run("api", *arguments)
        assert (
            result.returncode == 70 and result.stderr.count(" ERROR __main__ ") == 1
        ), result.stderr
    assert site.run("api", "--port", "80a").returncode == 2
    assert site.run("api", "--logfile", "/no/such/place").returncode == 1
    del site.options["BACKUP_PRIVATE_KEY_ENCRYPTION_KEY"]
    result = site.run("api")
    assert (result.returncode, result.stderr) == (
        1,
        "The option BACKUP_PRIVATE_KEY_ENCRYPTION_KEY is not set.\n",
    )


def test_the_configuration_gives_the_defaults(site):
    port, logfile = free_port(), site.dir / "api.log"
    site.options.update(
        MONITOR_API_LISTEN_PORT=str(port),
        MONITOR_API_LOGFILE=str(logfile),
        MONITOR_API_AUDIT_ENABLED=False,
    )
    shown = site.run("api", "--help").stdout
    assert re.findall(r"^  (--\w+)", shown, re.M) == [
        "--host",
        "--port",
        "--certfile",
        "--keyfile",
        "--debug",
        "--logfile",
    ]
    assert f"Port for the service to listen to (default: {port})" in shown

    program = site.spawn("api")
    program.await_log("Listening on")
    api = Api(program, port, site.keystone)
    api.call("DELETE", "/info")
    assert logfile.read_text() == program.log() and "DELETE" in program.log() and not api.audit()


def test_the_logging_set_up(bare):
    bare.run_integration_tests("Logging")


def test_an_unexpected_error_is_hidden_from_the_caller_logged_and_reported(site):
    with Recorder(lambda _: (200, b"{}")) as sentry:
        site.options["SENTRY"] = {
            "ENABLED": True,
            "DSN": sentry.url.replace("//", "//publickey@") + "/base/42",
        }
        api = site.start_api()
        site.database.query("DROP TABLE backup_systems")
        answer = api.call("GET", "/backup-systems/")
        api.program.stop()
    request_id = answer.headers["x-openstack-request-id"]
    assert refusal(answer) == UNEXPECTED
    assert f"[{request_id}] The database failed: no such table" in api.program.log()

    [report] = sentry.requests
    assert (
        report.path == "/base/api/42/envelope/"
        and "sentry_key=publickey" in report.headers["X-Sentry-Auth"]
    )
    event = Envelope.deserialize(report.body).get_event()
    assert (event["level"], event["extra"]["request_info"]) == ("error", request_id)
    assert "no such table" in event["logentry"]["message"]


@pytest.mark.concurrent
def test_a_dead_sentry_server_holds_up_nothing(site, link_to):
    link = link_to(1)
    site.options["SENTRY"] = {
        "ENABLED": True,
        "DSN": f"http://key@127.0.0.1:{link.port}/1",
        "LOG_LEVEL": 20,
    }
    with link.faulty("stall"):
        api = site.start_api()
        for _ in range(150):
            api.get("/info")
        api.program.stop()
    assert link.accepted


def test_uwsgi_serves_the_module(site):
    site.migrate()
    port = free_port()
    module = BUILD / "lib/zelvan_monitor/api_entry.so"
    runtimes = re.findall(
        r"/\S+/lib[at]san\S+", subprocess.check_output(["ldd", module], text=True)
    )
    uwsgi = site.spawn(
        Path("/usr/bin/uwsgi-core"),
        "--plugin",
        "0:symcall",
        "--dlopen",
        module,
        "--symcall",
        "application",
        "--http-socket",
        f"127.0.0.1:{port}",
        "--master",
        "--processes",
        2,
        "--threads",
        4,
        "--die-on-term",
        LD_PRELOAD=" ".join(runtimes),
        ASAN_OPTIONS="detect_leaks=0",
    )
    uwsgi.await_log("spawned uWSGI worker 2")
    api = Api(uwsgi, port, site.keystone)

    assert api.get("/info") == INFO
    template = api.add_template(name="a/b é", description="x" * 200_000)
    assert api.get("/backup-templates/count?name=a%2Fb+%C3%A9") == {"count": 1}
    assert api.member.refusal("DELETE", f"/backup-templates/{template}")[0] == 403
    assert api.ok(204, "DELETE", f"/backup-templates/{template}") is None
    assert Client(api.url, "bad").refusal("GET", "/info")[0] == 401
    assert [record["status"] for record in api.audit()] == [201, 403, 204]
    assert raw_exchange(
        api, b"POST /v1/info HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n"
    ).startswith(b"HTTP/1.1 413")
