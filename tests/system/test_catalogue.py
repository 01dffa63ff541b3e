"""Backup systems and templates through the API."""

import hashlib

import pytest

SYSTEM = {"domain_id": "default", "hostname": "h", "password": "p", "private_key": "k"}
TEMPLATE = {"domain_id": "default", "name": "n", "description": "", "level": 0}


def ids(api, kind, query=""):
    return [row["id"] for row in api.get(f"/backup-{kind}/{query}")[f"backup_{kind}"]]


def test_a_backup_system_goes_through_its_life(site, database, keystone):
    def stored_digest():
        return database.column("SELECT password FROM backup_systems")[0]

    def update(**fields):
        return api.ok(200, "PUT", "/backup-systems/1", {"backup_system": fields})["backup_system"]

    api, second = site.start_api(), keystone.KEYSTONE_SECOND_DOMAIN_ID
    form = {"id": 1, "domain_id": "default", "hostname": "h", "backup_system": 0}
    assert api.ok(201, "POST", "/backup-systems/", {"backup_system": SYSTEM}) == {
        "backup_system": form
    }
    assert api.member.get("/backup-systems/001") == {"backup_system": form}
    refused = {**SYSTEM, "domain_id": "x", "hostname": ""}
    assert api.refusal("POST", "/backup-systems/", {"backup_system": refused}) == (
        400,
        "Domain with id x is not found.\nField hostname must be less than or equal 50 characters long.",
    )
    assert api.get("/backup-systems/count") == {"count": 1}

    assert update() == update(password=None, private_key=None) == form
    assert stored_digest() == hashlib.md5(b"p").hexdigest()
    assert update(domain_id=second, hostname="é", password="") == {
        **form,
        "domain_id": second,
        "hostname": "é",
    }
    assert stored_digest() == hashlib.md5(b"").hexdigest()
    assert api.refusal(
        "PUT", "/backup-systems/1", {"backup_system": {"domain_id": "x", "hostname": ""}}
    ) == (
        400,
        "Domain with id x is not found.\nField hostname must be less than or equal 50 characters long.",
    )
    assert (
        api.refusal("PUT", "/backup-systems/1", {"backup_system": {"private_key": "\0"}})[0] == 400
    )

    api.ok(204, "DELETE", "/backup-systems/1")
    for id in (1, 2**31, 10**30):
        for method, body in (("GET", None), ("PUT", {"backup_system": {}}), ("DELETE", None)):
            assert api.refusal(method, f"/backup-systems/{id}", body) == (
                404,
                f'Couldn\'t find backup system with id "{id}".',
            )

    done = [record for record in api.audit() if record["status"] < 400]
    assert [record["parameters"]["domain_id"] for record in done] == ["default"] * 3 + [second] * 2
    assert (
        done[0].items()
        >= {
            "method": "POST",
            "path": "/v1/backup-systems/",
            "status": 201,
            "message": None,
            "project": keystone.KEYSTONE_ADMIN_PROJECT_ID,
        }.items()
    )


def test_a_template_goes_through_its_life(site, database):
    api = site.start_api()
    form = {"id": 1, **TEMPLATE, "job_defs": None, "file_set": None, "schedule": None}
    assert api.ok(201, "POST", "/backup-templates/", {"backup_template": TEMPLATE}) == {
        "backup_template": form
    }
    assert api.get("/backup-templates/") == {"backup_templates": [{**form, "assigned_servers": []}]}
    assert api.refusal(
        "POST", "/backup-templates/", {"backup_template": {**TEMPLATE, "level": 5}}
    ) == (400, "Field level must be one of the following values: 0, 1, 2.")

    database.insert(
        "server_backup_templates",
        "deleted, instance_id, backup_templates_id",
        [(0, "b", 1), (2, "gone", 1), (0, "a", 1), (0, "b", 1)],
    )
    assigned = {**form, "assigned_servers": ["b", "a", "b"]}
    assert api.member.get("/backup-templates/1") == {"backup_template": assigned}
    assert api.member.get("/servers/b/backup-templates/?limit=0") == {
        "backup_templates": [assigned]
    }
    assert api.member.get("/servers/gone/backup-templates/") == {"backup_templates": []}
    assert api.refusal("DELETE", "/backup-templates/1") == (
        403,
        "Backup template assigned to the following instances: a, b",
    )

    database.query("UPDATE server_backup_templates SET deleted = id")
    for id in ("1abc", "1.0", "4294967297", "9" * 30):
        assert api.refusal("DELETE", f"/backup-templates/{id}") == (
            404,
            f"Template with id {id} is not found.",
        )
    api.ok(204, "DELETE", "/backup-templates/1")
    assert api.refusal("GET", "/backup-templates/1")[0] == 404


def test_listings_filter_and_page_alike(site, database):
    api = site.start_api()
    for name in ("a", "B", "a", "gone", "c"):
        api.add_system(hostname=name)
        api.add_template(name=name)
    for kind, field in (("systems", "hostname"), ("templates", "name")):
        api.ok(204, "DELETE", f"/backup-{kind}/4")
        for query, listed, counted in [
            ("", [1, 2, 3, 5], 4),
            ("read_deleted=True", [1, 2, 3, 4, 5], 4),
            ("offset=2", [3, 5], 4),
            ("offset=1&limit=2", [2, 3], 4),
            ("limit=0", [], 4),
            (f"offset={10**30}", [], 4),
            (f"{field}=a", [1, 3], 2),
            (f"{field}=a&id=3&domain_id=default&unknown=1", [3], 1),
            (f"{field}=b", [], 0),
            (f"{field}=a+", [], 0),
            (f"{field}=a%00", [], 0),
            (f"{field}=%ff", [], 0),
            ("id=1x", [], 0),
        ]:
            assert ids(api, kind, f"?{query}") == listed, query
            assert api.get(f"/backup-{kind}/count?{query}") == {"count": counted}, query
        for query in ("offset=-1", "limit=x", "limit=", "read_deleted=maybe"):
            status, message = api.refusal("GET", f"/backup-{kind}/?{query}")
            assert status == 400 and query.split("=")[0] in message


def test_bodies_outside_their_schema(site):
    api = site.start_api()
    hosts, setup = "POST /zabbix/hosts/", "POST /zabbix/actions/setup_monitoring"
    account = {"object_id": "p", "zabbix_user_login": "l", "zabbix_user_password": "p"}
    for route, body, complaint in [
        ("POST /backup-systems/", [], "the body must be of type object"),
        (
            "POST /backup-systems/",
            {"backup_system": {**SYSTEM, "id": 1}},
            "backup_system.id is not allowed",
        ),
        (
            "POST /backup-systems/",
            {"backup_system": {**SYSTEM, "password": "é" * 51}},
            "backup_system.password must be at most 50",
        ),
        (
            "POST /backup-systems/",
            {"backup_system": {**SYSTEM, "backup_system": 1}},
            "backup_system.backup_system must be one of 0",
        ),
        ("POST /backup-systems/", {"backup_system": {}}, "backup_system.domain_id is required"),
        ("PUT /backup-systems/1", {}, "backup_system is required"),
        (
            "PUT /backup-systems/1",
            {"backup_system": {"hostname": None}},
            "backup_system.hostname must be of type string",
        ),
        (
            "PUT /backup-systems/1",
            {"backup_system": {"password": 5}},
            "backup_system.password must match",
        ),
        (
            "POST /backup-templates/",
            {"backup_template": {**TEMPLATE, "level": -1}},
            "backup_template.level must be at least 0",
        ),
        (
            "POST /backup-templates/",
            {"backup_template": {**TEMPLATE, "level": 1.5}},
            "backup_template.level must be of type integer",
        ),
        (
            "POST /servers/s/actions/assign-backup-templates",
            {"template_ids": []},
            "template_ids must have at least 1",
        ),
        (
            "POST /servers/s/actions/assign-backup-templates",
            {"template_ids": ["3"]},
            "template_ids[0] must be of type number",
        ),
        (setup, {**account, "object_id": "a_b"}, "object_id must match"),
        (setup, {**account, "object_id": "a\n"}, "object_id must match"),
        (
            setup,
            {**account, "zabbix_user_password": "x" * 129},
            "zabbix_user_password must be at most 128",
        ),
        (hosts, {"host": {"templates": ["1"]}}, "host must match exactly one"),
        (
            hosts,
            {"host": {"templates": ["1"], "hostname": "h", "instance_id": "i"}},
            "host must match exactly one",
        ),
        (
            hosts,
            {"host": {"templates": ["1", "1"], "hostname": "h"}},
            "host.templates must not hold an item twice",
        ),
        (
            "PUT /zabbix/hosts/h",
            {"host": {"templates": ["1"], "hostname": "h"}},
            "host.hostname is not allowed",
        ),
    ]:
        status, message = api.refusal(*route.split(), body)
        assert status == 400 and message.startswith(f"Invalid input: {complaint}"), message


@pytest.mark.parametrize("switched_on", [True, False])
def test_which_refusal_a_member_meets_first(site, database, switched_on):
    site.options["ENABLE_BACKUP"] = switched_on
    api = site.start_api()
    role, gate = (
        "This request needs the administrator role.",
        "This feature is switched off by ENABLE_BACKUP.",
    )
    gate_then_role = role if switched_on else gate
    for route, body, message in [
        ("POST /backup-systems/", {"backup_system": SYSTEM}, gate_then_role),
        ("PUT /backup-systems/1", {"backup_system": {}}, gate_then_role),
        ("DELETE /backup-systems/1", None, gate_then_role),
        ("GET /backup-templates/availability", None, gate_then_role),
        ("POST /backup-templates/", {"backup_template": TEMPLATE}, role),
        ("DELETE /backup-templates/1", None, role),
    ]:
        assert api.member.refusal(*route.split(), body) == (403, message), route
        if body:
            assert api.member.refusal(*route.split(), {})[0] == 400
        if not switched_on:
            assert api.refusal(*route.split(), body) == (403, gate)

    for path in (
        "systems/availability",
        "systems/",
        "systems/count",
        "systems/1",
        "systems/parameters",
        "systems/director-name",
        "templates/",
        "templates/count",
        "templates/1",
    ):
        assert (api.member.call("GET", f"/backup-{path}").status_code == 403) != switched_on, path
    if switched_on:
        assert (
            api.ok(201, "GET", "/backup-templates/availability")
            == api.get("/backup-systems/availability")
            == {"success": True}
        )
    assert api.member.get("/servers/s/backup-templates/") == {"backup_templates": []}
    assert api.member.unassign("s", 1).status_code == 204


def test_a_wrong_key_is_a_clear_error(site):
    site.start_api().add_system()
    site.options["BACKUP_PRIVATE_KEY_ENCRYPTION_KEY"] = "x" * 44
    api = site.start_api()
    assert api.refusal("GET", "/backup-systems/1")[0] == 500
    assert (
        "BACKUP_PRIVATE_KEY_ENCRYPTION_KEY is not the key it was written with" in api.program.log()
    )


@pytest.mark.parametrize("database", ["mysql", "postgresql"], indirect=True)
def test_no_request_notices_a_restart_of_the_database(site, database):
    api = site.start_api()
    api.add_template()
    api.unassign("s", 1)
    database.server.stop()
    database.server.start()
    assert ids(api, "templates") == [1]
    assert api.unassign("s", 1).status_code == 204
