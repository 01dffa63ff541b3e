"""The Zabbix routes against real Zabbix and Nova, and the exact requests that they send."""

import json
import re
import uuid
from concurrent.futures import ThreadPoolExecutor

import pytest

from harness import wait_for
from harness.fakes import RecordingZabbix
from harness.service import Client, refusal as refusal_of

SETUP = "/zabbix/actions/setup_monitoring"
PASSWORD = "Uncommon-é-51x"
NO_CONNECTION = (400, "Unable to connect to Zabbix.")


def account(owner, login=None, password=PASSWORD):
    return {
        "object_id": owner,
        "zabbix_user_login": login or f"user-{owner}",
        "zabbix_user_password": password,
    }


def host(templates, **fields):
    return {"host": {**fields, "templates": templates}}


def last_audit(api):
    record = api.audit()[-1]
    return record["message"], record["parameters"]


def test_a_project_is_set_up_and_its_server_monitored(site, zabbix, nova):
    api, project = site.start_api("--debug"), uuid.uuid4().hex
    alpha, beta, gamma = zabbix.templates.values()
    server = nova.add_server("fd00::5", "10.0.0.5,192.0.2.5", name="é" * 200, project=project)
    not_set_up = (400, f'Project "{project}" is not configured for monitoring.')
    assert api.refusal("GET", f"/zabbix/templates/?project_id={project}") == not_set_up
    assert api.refusal("POST", "/zabbix/hosts/", host([alpha], instance_id=server)) == not_set_up

    api.ok(204, "POST", SETUP, account(project))
    assert last_audit(api) == (
        f'Monitoring successfully set in Zabbix for user "user-{project}"',
        {"object_id": project, "object_type": "Project"},
    )
    catalogue = api.get(f"/zabbix/templates/?project_id={project}")["templates"]
    assert {each["name"]: each["templateid"] for each in catalogue} == zabbix.templates

    assert api.ok(201, "POST", "/zabbix/hosts/", host([alpha, beta], instance_id=server)) is None
    [created] = zabbix.hosts(server)
    named = f'Zabbix host "{server}" with id "{created["hostid"]}".'
    assert (created["name"], created["interfaces"][0]["ip"]) == (
        "é" * 120 + server[-8:],
        "192.0.2.5",
    )
    assert last_audit(api) == (f"Created {named} Attached templates: Alpha, Beta.", {})
    assert api.refusal("POST", "/zabbix/hosts/", host([alpha], instance_id=server)) == (
        400,
        f'Zabbix host "{server}" already exists.',
    )
    visible = zabbix.call("host.get", {}, token=zabbix.login(f"user-{project}", PASSWORD))
    assert [each["host"] for each in visible] == [server]

    path = f"/zabbix/hosts/{server}"
    assert api.ok(200, "PUT", path, host([gamma, beta])) is None
    assert last_audit(api) == (
        f"Updated {named} Attached templates: Gamma, Beta. Detached templates: Alpha.",
        {"instance_id": server},
    )
    assert {each["templateid"] for each in api.get(path)["host"]["parentTemplates"]} == {
        beta,
        gamma,
    }
    api.ok(204, "DELETE", path)
    assert last_audit(api) == (f"Deleted {named}", {"instance_id": server})
    assert api.refusal("GET", path) == (400, f'Zabbix host "{server}" does not exist.')

    stored = str(site.database.query("SELECT * FROM zlv_zabbix"))
    assert "Uncommon" not in api.program.log() + stored


def test_a_dns_host_is_found_by_its_exact_name_only(site, zabbix):
    api, name, alpha = site.start_api(), f"{uuid.uuid4().hex}.example", zabbix.templates["Alpha"]
    assert api.get("/zabbix/availability") == {"success": True}
    api.ok(201, "POST", "/zabbix/hosts/", host([alpha], hostname=name))
    assert (
        zabbix.hosts(name)[0]["interfaces"][0].items()
        >= {"useip": "0", "dns": name, "port": "10050"}.items()
    )

    for method, body in (("GET", None), ("PUT", host([alpha])), ("DELETE", None)):
        for other in (f"{name}%00x", "%00"):
            assert api.refusal(method, f"/zabbix/hosts/{other}", body)[1].endswith(
                "does not exist."
            )
    assert api.refusal("POST", "/zabbix/hosts/", host([alpha], hostname=""))[1].startswith(
        "Failed to create Zabbix host: "
    )
    assert api.refusal("PUT", f"/zabbix/hosts/{name}", host(["1"]))[1].startswith(
        f'Failed to update Zabbix host "{name}": '
    )
    api.ok(204, "DELETE", f"/zabbix/hosts/{name}")
    assert last_audit(api)[1] == {"hostname": name} and not zabbix.hosts(name)


def test_a_template_that_zabbix_names_otherwise_is_audited_by_its_id(site, zabbix):
    api, name, alpha = site.start_api(), f"{uuid.uuid4().hex}.example", zabbix.templates["Alpha"]
    [stock] = zabbix.call("template.get", {"templateids": ["10186"]})
    api.ok(201, "POST", "/zabbix/hosts/", host([alpha], hostname=name))

    assert api.ok(200, "PUT", f"/zabbix/hosts/{name}", host([alpha, "010186"])) is None
    [linked] = zabbix.call(
        "host.get", {"filter": {"host": name}, "selectParentTemplates": ["templateid"]}
    )
    assert {each["templateid"] for each in linked["parentTemplates"]} == {alpha, "10186"}
    assert last_audit(api)[0].endswith("Attached templates: Alpha, 010186.")
    assert stock["name"] not in last_audit(api)[0]
    api.ok(204, "DELETE", f"/zabbix/hosts/{name}")


def test_set_up_refusals_leave_a_second_try_open(site, zabbix):
    api = site.start_api()
    status, message = api.refusal("POST", SETUP, account("cloud", password="short"))
    complaint = 'Failed to create Zabbix user "user-cloud": '
    assert status == 400 and message.startswith(complaint) and message.endswith(".")
    # The log reads Zabbix's own refusal, once, in the record of the routes that asked.
    logged = r" CRITICAL zelvan_monitor\.api\.monitor_api\.v1\.routes\.zabbix_projects "
    logged += r"\[req-[^]]*\] (.*)"
    assert re.findall(logged, api.program.log()) == [message[len(complaint) : -1]]
    assert site.database.column("SELECT deleted FROM zlv_zabbix") == [1]
    assert api.refusal("POST", SETUP, account("cloud", "Admin")) == (
        409,
        'Zabbix user with name "Admin" already exists.',
    )
    assert api.refusal("POST", SETUP, account("cloud", "a\0b"))[0] == 400

    api.ok(204, "POST", SETUP, account("cloud"))
    assert last_audit(api)[1] == {"object_id": None, "object_type": "User"}
    assert api.refusal("POST", SETUP, account("cloud", "other")) == (
        409,
        'Hosts monitoring already set in Zabbix for user "user-cloud".',
    )
    site.run_integration_tests("Zabbix")


def test_only_a_server_that_the_caller_can_see_and_reach(site, zabbix, nova, keystone, server):
    def refusal(client, instance_id):
        return client.refusal("POST", "/zabbix/hosts/", host(["1"], instance_id=instance_id))

    api = site.start_api()
    foreign = nova.add_server(project="another")
    for id in (foreign, server.upper(), "detail", "..", f"{server[:-1]}/", "é"):
        assert refusal(api.member, id) == (400, f"Instance {id} is not found.")
    assert refusal(api, foreign) == (400, "Unable to get instance ip address.")
    assert refusal(Client(api.url, keystone.unscoped_token()), server) == (
        403,
        "This request needs a token scoped to a project.",
    )

    # The token is still in the API's cache when Nova, which has not seen it, finds it revoked.
    revoked = Client(api.url, keystone.token("member"))
    assert revoked.get("/info")
    keystone.revoke(revoked.token)
    answer = revoked.call("POST", "/zabbix/hosts/", host(["1"], instance_id=server))
    assert refusal_of(answer) == (401, "The request you have made requires authentication.")
    assert answer.headers["WWW-Authenticate"] == f'Keystone uri="{keystone.KEYSTONE_URL}"'


def test_a_missing_host_group_and_a_refused_login(site, zabbix):
    site.options["ZABBIX"]["HOST_GROUP"] = "Nope"
    api, project = site.start_api(), uuid.uuid4().hex
    api.ok(204, "POST", SETUP, account(project))
    assert api.refusal("GET", "/zabbix/templates/?project_id=") == (400, "project_id is required")
    assert api.refusal("GET", f"/zabbix/templates/?project_id={project}") == (
        400,
        'Host group "Nope" is not found or user "Admin" doesn\'t have access to the group.',
    )
    assert api.refusal("POST", "/zabbix/hosts/", host(["1"], hostname="h")) == (
        400,
        'Host group "Nope" is not found.',
    )

    site.options["ZABBIX"].update(ADMIN_USER="nobody", PASSWORD="hunter2")
    api = site.start_api()
    assert api.refusal("GET", "/zabbix/availability") == NO_CONNECTION
    assert " CRITICAL " in api.program.log() and "hunter2" not in api.program.log()


@pytest.fixture
def recording(site):
    with RecordingZabbix() as zabbix:
        site.options["ZABBIX"] = {
            "URL": zabbix.url + "/z",
            "ADMIN_USER": "é😀",
            "PASSWORD": "p",
            "HOST_GROUP": "G",
        }
        yield zabbix


def test_the_exact_requests(site, recording):
    def assert_sent(*calls):
        assert {(each.path, each.headers["Content-Type"]) for each in recording.requests} == {
            ("/z/api_jsonrpc.php", "application/json-rpc")
        }
        assert recording.take() == [
            r'{"jsonrpc": "2.0", "method": "user.login", "params": {"user": "\u00e9\ud83d\ude00", "password": "p"}, "id": "1"}',
            *(
                json.dumps(
                    {"jsonrpc": "2.0", "method": method, "params": params, "id": "1", "auth": "T"}
                )
                for method, params in calls
            ),
        ]

    api = site.start_api()
    recording.results.update(
        {
            "hostgroup.create": {"groupids": ["7"]},
            "usergroup.create": {"usrgrpids": ["8"]},
            "user.create": {"userids": ["9"]},
        }
    )
    api.ok(204, "POST", SETUP, account("p"))
    assert_sent(
        ("hostgroup.get", {"filter": {"name": "p"}}),
        ("hostgroup.create", {"name": "p"}),
        ("usergroup.get", {"filter": {"name": "p"}}),
        ("usergroup.create", {"name": "p", "rights": {"permission": 2, "id": "7"}}),
        ("user.get", {"filter": {"alias": "user-p"}}),
        ("user.create", {"alias": "user-p", "passwd": PASSWORD, "usrgrps": [{"usrgrpid": "8"}]}),
    )

    done = {"hostids": ["5"]}
    recording.results.update(
        {
            "hostgroup.get": [{"groupid": "7"}],
            "host.create": done,
            "host.update": done,
            "host.delete": done,
            "template.get": [{"templateid": id, "name": "n"} for id in "123"],
        }
    )
    api.get("/zabbix/templates/?project_id=p")
    assert_sent(("hostgroup.get", {"filter": {"name": "G"}}), ("template.get", {"groupids": ["7"]}))

    api.ok(201, "POST", "/zabbix/hosts/", host(["2", "1"], hostname="h"))
    interface = {"type": 1, "main": 1, "useip": 0, "ip": "", "dns": "h", "port": "10050"}
    links, by_name = [{"templateid": "2"}, {"templateid": "1"}], {"filter": {"host": "h"}}
    assert_sent(
        ("hostgroup.get", {"filter": {"name": "G"}}),
        ("host.get", by_name),
        (
            "host.create",
            {
                "host": "h",
                "name": "h",
                "interfaces": [interface],
                "groups": [{"groupid": "7"}],
                "templates": links,
            },
        ),
        ("template.get", {"templateids": ["2", "1"]}),
    )

    recording.results["host.get"] = [
        {"hostid": "5", "host": "h", "interfaces": [], "parentTemplates": [{"templateid": "3"}]}
    ]
    assert api.get("/zabbix/hosts/h") == {"host": recording.results["host.get"][0]}
    assert_sent(("host.get", {**by_name, "selectParentTemplates": ["templateid"]}))
    api.ok(200, "PUT", "/zabbix/hosts/h", host(["2", "1"]))
    assert_sent(
        (
            "host.get",
            {**by_name, "selectParentTemplates": ["templateid"], "selectInterfaces": ["useip"]},
        ),
        ("host.update", {"hostid": "5", "templates": links}),
        ("template.get", {"templateids": ["2", "1", "3"]}),
    )
    api.ok(204, "DELETE", "/zabbix/hosts/h")
    assert_sent(("host.get", {**by_name, "selectInterfaces": ["useip"]}), ("host.delete", ["5"]))


def test_further_login_members_follow_the_account(site, recording):
    site.run_integration_tests("ZabbixLogin")
    assert recording.take() == [
        r'{"jsonrpc": "2.0", "method": "user.login", "params": {"user": "\u00e9\ud83d\ude00", "password": "p", "userData": true, "\u00e9": [1]}, "id": "1"}'
    ]


def test_how_answers_become_errors(site, recording):
    api = site.start_api()
    recording.results["host.get"] = [{"hostid": "5", "host": "h", "interfaces": []}]
    unusable = "Failed to process Zabbix response"
    for answer, error in [
        ((503, b"{}"), "Server response error. Error code: 503."),
        ((200, b'{"error": {"message": "No.", "data": "Why"}, "result": {}}'), "No. Why"),
        ((200, b'{"error": {"message": "No"}}'), "No"),
        *(
            ((200, body), unusable)
            for body in (b"", b"<html>", b"[]", b"{}", b'{"error": 5}', b'{"result": 5}')
        ),
    ]:
        recording.results["host.delete"] = answer
        assert api.refusal("DELETE", "/zabbix/hosts/h") == (
            400,
            f'Failed to delete Zabbix host "h": {error}.',
        )
    recording.results["host.delete"] = (200, b'{"error": {}, "result": {"hostids": ["5"]}}')
    api.ok(204, "DELETE", "/zabbix/hosts/h")

    for result in (5, "h", {"host": "h"}, [5], [{}], [{"host": "h", "hostid": []}]):
        recording.results["host.get"] = result
        assert api.refusal("DELETE", "/zabbix/hosts/h")[0] == 500
    # A failed login is logged once, at ERROR when Zabbix could not be reached and else at CRITICAL.
    for login, record in [
        (None, ("CRITICAL", unusable)),
        ((200, b'{"error": {"message": "No.", "data": "Why"}}'), ("CRITICAL", "No. Why")),
        ((503, b"{}"), ("ERROR", "Server response error. Error code: 503.")),
    ]:
        recording.results["user.login"] = login
        before = len(api.program.log())
        assert api.refusal("GET", "/zabbix/availability") == NO_CONNECTION
        added = api.program.log()[before:]
        assert re.findall(r" (\w+) zelvan_monitor\.api\.api_support \[[^]]*\] (.*)", added) == [
            record
        ]


@pytest.mark.parametrize("group", ["hostgroup", "usergroup"])
def test_a_refused_group_ends_the_set_up(site, recording, group):
    recording.results.update(
        {
            "hostgroup.create": {"groupids": ["7"]},
            f"{group}.create": (200, b'{"error": {"message": "No.", "data": "Why"}}'),
        }
    )
    api = site.start_api()
    assert api.refusal("POST", SETUP, account("p")) == (
        400,
        f'Failed to create Zabbix {group} "p": No. Why',
    )
    assert re.findall(
        r" CRITICAL zelvan_monitor\.api\.monitor_api\.v1\.routes\.zabbix_projects \[[^]]*\] (.*)",
        api.program.log(),
    ) == ["No. Why"]
    assert json.loads(recording.take()[-1])["method"] == f"{group}.create"
    assert site.database.column("SELECT id FROM zlv_zabbix") == []
    assert last_audit(api) == (None, {})


def test_a_refused_change_of_a_host_is_not_audited(site, recording):
    api = site.start_api()
    recording.results["host.get"] = [
        {"hostid": "5", "host": "h", "interfaces": [{"useip": "1"}], "parentTemplates": []}
    ]
    for method, body, verb in [("PUT", host(["1"]), "update"), ("DELETE", None, "delete")]:
        recording.results[f"host.{verb}"] = (200, b'{"error": {"message": "No"}}')
        assert api.refusal(method, "/zabbix/hosts/h", body) == (
            400,
            f'Failed to {verb} Zabbix host "h": No.',
        )
        record = api.audit()[-1]
        assert (record["method"], record["status"]) == (method, 400)
        assert (record["message"], record["parameters"]) == (None, {})


def test_a_change_made_is_audited_also_when_template_names_are_missing(site, recording):
    api, done = site.start_api(), {"hostids": ["5"]}
    recording.results.update({"hostgroup.get": [{"groupid": "7"}], "host.create": done})
    for answer, names in [
        ((503, b"{}"), "2, 1"),
        ([{"templateid": "2", "name": "Two"}, {"templateid": "1", "name": 1}, {}], "Two, 1"),
    ]:
        recording.results["template.get"] = answer
        api.ok(201, "POST", "/zabbix/hosts/", host(["2", "1"], hostname="h"))
        assert (
            last_audit(api)[0]
            == f'Created Zabbix host "h" with id "5". Attached templates: {names}.'
        )

    recording.results["host.update"] = done
    recording.results["host.get"] = [
        {"hostid": "5", "host": "h", "interfaces": [], "parentTemplates": [{"templateid": "3"}]}
    ]
    for answer, names in [
        ([{"templateid": "2", "name": "Two"}], "Two, 1. Detached templates: 3"),
        (
            [{"templateid": "3", "name": "Three"}, {"templateid": "1"}],
            "2, 1. Detached templates: Three",
        ),
        ([{"templateid": 2, "name": "Two"}, {"name": "One"}], "2, 1. Detached templates: 3"),
        ((503, b"{}"), "2, 1. Detached templates: 3"),
        ((200, b'{"error": {"message": "No"}}'), "2, 1. Detached templates: 3"),
    ]:
        recording.results["template.get"] = answer
        api.ok(200, "PUT", "/zabbix/hosts/h", host(["2", "1"]))
        assert (
            last_audit(api)[0]
            == f'Updated Zabbix host "h" with id "5". Attached templates: {names}.'
        )


def test_an_answer_of_many_members_is_read_in_time_linear_in_its_size(site, recording):
    # Under the sanitizers, comparing each of 200,000 names with all the earlier ones takes most of
    # an hour; reading them in linear time takes seconds, far inside the client's time-out. Of the
    # two members named `result`, the last one counts.
    members = "".join(f'"member-{n:012}": {n}, ' for n in range(200_000))
    recording.results["user.login"] = (200, f'{{"result": 5, {members}"result": "T"}}'.encode())
    assert site.start_api().get("/zabbix/availability") == {"success": True}


def test_a_closed_gate_or_a_refused_body_sends_nothing(site, recording):
    site.options["ENABLE_ZABBIX_MONITORING"] = False
    api = site.start_api()
    for route, body in [
        ("GET /zabbix/availability", None),
        (f"POST {SETUP}", account("p")),
        ("GET /zabbix/templates/", None),
        ("POST /zabbix/hosts/", host(["1"], hostname="h")),
        ("GET /zabbix/hosts/h", None),
        ("PUT /zabbix/hosts/h", host(["1"])),
        ("DELETE /zabbix/hosts/h", None),
    ]:
        assert api.refusal(*route.split(), body) == (
            403,
            "This feature is switched off by ENABLE_ZABBIX_MONITORING.",
        )
        assert not body or api.refusal(*route.split(), {})[0] == 400
    assert recording.take() == []


@pytest.mark.concurrent
def test_200_probes_of_a_silent_zabbix_hold_up_nothing_else(site, link_to):
    link = link_to(1)
    site.options["ZABBIX"] = {"URL": f"http://127.0.0.1:{link.port}", "PASSWORD": "p"}
    api = site.start_api()
    api.get("/info")
    with link.faulty("stall"), ThreadPoolExecutor(200) as pool:
        probes = [pool.submit(api.refusal, "GET", "/zabbix/availability") for _ in range(200)]
        wait_for(lambda: link.accepted == 200)
        assert api.get("/backup-systems/count") == {"count": 0}
        assert not all(probe.done() for probe in probes)
        assert {probe.result() for probe in probes} == {NO_CONNECTION}
    assert api.program.log().count("Operation timed out after 10") == 200
