"""Assigning and removing templates, with real Nova, sshd and director."""

import contextlib
import hashlib
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest
import requests

from harness import free_address, wait_for
from harness.service import MiB, recorded, refusal, within_memory

OF_DEFAULT = "?domain_id=default&backup_system=0"
CANNOT_ASSIGN = "Failed to assign backup template: "
LOCK_LOST = (
    "The request was stopped because the database lost a lock that it held. Please repeat it."
)


@pytest.fixture
def api(site, director, nova):
    api = site.start_api()
    api.add_system(hostname=director.DIRECTOR_HOST, private_key=director.key)
    return api


def change_system(api, **fields):
    api.ok(200, "PUT", "/backup-systems/1", {"backup_system": fields})


def new_key(directory, *options):
    path = directory / "-".join(options)
    subprocess.run(["ssh-keygen", "-q", "-N", "", *options, "-f", path], check=True)
    return path.read_text()


def test_assign_list_remove_and_assign_again(site, api, director, server):
    def assert_jobs(*templates):
        assert director.jobs() == site.database.assigned() == {f"{server}_{id}" for id in templates}
        listed = api.member.get(f"/servers/{server}/backup-templates/")["backup_templates"]
        assert [each["id"] for each in listed] == sorted(templates)

    # A later system of the same domain, which cannot be reached: the first one serves.
    api.add_system()
    untouched = director.files()
    full = api.add_template(name="full", level=2, file_set="LinuxAll", schedule="WeeklyCycle")
    windows = api.add_template(name="windows", file_set="Windows All Drives")
    assert api.member.assign(server, windows, float(full)).status_code == 204
    assert_jobs(full, windows)
    assert api.audit()[-1]["message"] == "Assigned following backup templates: full, windows"
    digest = hashlib.md5(b"fd-secret").hexdigest()
    assert director.files() == {
        **untouched,
        f"client/{server}.conf": f'Client {{\n\tName = {server}\n\tAddress = 192.0.2.5\n\tPassword = "[md5]{digest}"\n}}',
        f"job/{server}.conf": f"Job {{\n\tName = {server}_1\n\tJobDefs = DefaultJob\n\tFileSet = LinuxAll\n\tSchedule = WeeklyCycle\n"
        f"\tLevel = Full\n\tClient = {server}\n}}\n"
        f'Job {{\n\tName = {server}_2\n\tJobDefs = DefaultJob\n\tFileSet = "Windows All Drives"\n'
        f"\tLevel = Incremental\n\tClient = {server}\n}}",
    }
    assert (director.conf / f"job/{server}.conf").stat().st_mode & 0o777 == 0o644

    assert api.assign(server, full).status_code == api.unassign(server, 99).status_code == 204
    assert director.reloads() == ["reloaded"] and api.audit()[-1]["message"] is None
    assert api.member.unassign(server, full, 99).status_code == 204
    assert_jobs(windows)
    assert api.audit()[-1]["message"] == "Unassigned following backup templates: full"
    assert api.unassign(server, windows).status_code == 204
    assert_jobs()
    assert director.files() == untouched
    assert api.assign(server, full).status_code == 204
    assert_jobs(full)


def test_what_is_refused_before_the_director_is_asked(api, director, nova, keystone, server):
    here, elsewhere = api.add_template(), api.add_template(
        domain_id=keystone.KEYSTONE_SECOND_DOMAIN_ID
    )
    foreign = nova.add_server("10.0.0.6", project="another")
    missing = "Unable to find templates with the following IDs: "
    assert refusal(api.member.assign(foreign, here)) == (404, f"Instance {foreign} is not found.")
    assert refusal(api.assign(server, here, elsewhere, 8, 2.5)) == (404, missing + "{8, 2.5}")
    assert refusal(api.assign(server, here, query="?domain_id=other")) == (404, missing + "{1}")
    assert refusal(api.assign(server, here, elsewhere)) == (
        400,
        "Templates should be with the same domain_id",
    )
    gone = api.add_system(domain_id=keystone.KEYSTONE_SECOND_DOMAIN_ID)
    api.ok(204, "DELETE", f"/backup-systems/{gone}")
    assert refusal(api.assign(server, elsewhere)) == (
        404,
        f"Unable to find backup system. Domain ID: {keystone.KEYSTONE_SECOND_DOMAIN_ID}.",
    )
    assert director.reloads() == []


def test_no_template_can_harm_the_director(site, api, director, nova, server):
    good, other = api.add_template(), nova.add_server("fd00::6")
    assert api.assign(server, good).status_code == 204
    before = director.files()
    for fields in (
        {"job_defs": None},
        {"file_set": "x; Enabled = no"},
        {"schedule": "@|touch /tmp/x"},
        {"job_defs": "a\n}"},
    ):
        assert refusal(api.assign(other, good, api.add_template(**fields)))[1].startswith(
            CANNOT_ASSIGN
        )
    assert refusal(api.assign(nova.add_server(), good))[1].endswith("has no IP address")
    assert director.files() == before and director.reloads() == ["reloaded"]

    unknown = api.add_template(file_set="NoSuchFileSet")
    for target in (server, other):
        status, message = refusal(api.assign(target, unknown))
        assert status == 400 and "failed to reload" in message and director.files() == before
    assert director.reloads().count("failed to reload") == 6
    assert api.assign(other, good).status_code == 204
    assert director.jobs() == site.database.assigned() == {f"{server}_{good}", f"{other}_{good}"}


@pytest.mark.parametrize("count", [150, 450])
def test_a_server_of_many_addresses_is_put_under_backup(site, api, director, nova, count):
    """Nova's record takes about 6 times its size as values, the most of any that it sends."""
    fixed = [f"10.0.{n // 200}.{n % 200 + 1}" for n in range(count - 1)]
    server = nova.add_server(*fixed, "192.168.7.1,203.0.113.7")
    template = api.add_template()
    answer = api.assign(server, template)
    assert answer.status_code == 204, answer.text
    jobs = {f"{server}_{template}"}
    assert recorded(site, director) == (jobs, jobs, jobs)
    assert "\tAddress = 203.0.113.7\n" in director.files()[f"client/{server}.conf"]


def test_an_operators_edits_stay_and_any_old_assignment_can_be_removed(site, api, director, server):
    hostile, good = api.add_template(job_defs=None, file_set="a;b"), api.add_template()
    site.database.insert(
        "server_backup_templates",
        "deleted, instance_id, backup_templates_id",
        [(0, server, hostile), (0, "a;b", hostile)],
    )
    client = f"Client {{\n Name = {server}; Address = edited; Password = x\n}}"
    own = f"Job {{\n\tName = extra\n\tJobDefs = DefaultJob\n\tClient = {server}\n}}"
    (director.conf / f"client/{server}.conf").write_text(client)
    (director.conf / f"job/{server}.conf").write_text(
        own + "\n" + own.replace("extra", f'"{server}_{hostile}"')
    )

    assert (
        api.assign(server, good).status_code
        == api.unassign(server, hostile, good).status_code
        == 204
    )
    assert (director.files()[f"client/{server}.conf"], director.files()[f"job/{server}.conf"]) == (
        client,
        own,
    )
    assert refusal(api.unassign("a;b", hostile))[1].startswith(
        "Failed to unassign backup template: The server id is not"
    )


def test_a_file_error_is_never_taken_for_absence(site, api, director, server):
    template = api.add_template()
    client, jobs = director.conf / f"client/{server}.conf", director.conf / f"job/{server}.conf"
    jobs.mkdir()
    assert refusal(api.assign(server, template))[1].startswith(
        CANNOT_ASSIGN + "Failed to get client jobs list: "
    )
    assert not client.exists()
    jobs.rmdir()

    assert api.assign(server, template).status_code == 204
    client.unlink()
    client.mkdir()
    assert (
        "Unable to remove file" in refusal(api.unassign(server, template))[1]
        and site.database.assigned()
    )


@pytest.mark.parametrize("umask", ["022", "077"])
def test_a_planted_link_is_replaced_and_its_target_untouched(
    site, api, director, server, tmp_path, umask
):
    """Whoever may create entries in the director's folders must not make root write elsewhere."""
    victims = {}
    for folder in ("client", "job"):
        victim = victims[folder] = tmp_path / f"{folder}-victim"
        victim.write_text("victim")
        victim.chmod(0o600)
        (director.conf / f"{folder}/{server}.conf.tmp").symlink_to(victim)
    template = api.add_template()

    with director.sftp_umask(umask):
        assert api.assign(server, template).status_code == 204
    assert [(path.read_text(), path.stat().st_mode & 0o777) for path in victims.values()] == [
        ("victim", 0o600)
    ] * 2
    assert director.jobs() == site.database.assigned() == {f"{server}_{template}"}
    for folder in victims:
        written = director.conf / f"{folder}/{server}.conf"
        assert (written.is_symlink(), written.stat().st_mode & 0o777) == (False, 0o644)
        assert not written.with_suffix(".conf.tmp").exists()


@pytest.mark.parametrize(
    "planted, ask, complaint",
    [
        (
            "job/{}.conf",
            lambda api, server, template: api.assign(server, template),
            CANNOT_ASSIGN + "Failed to get client jobs list: ",
        ),
        (
            "director/bareos-dir.conf",
            lambda api, *_: api.call("GET", "/backup-systems/director-name" + OF_DEFAULT),
            "Failed to get backup system director`s name: "
            "Failed to read /etc/bareos/bareos-dir.d/director/bareos-dir.conf: ",
        ),
    ],
    ids=["job file", "director's configuration"],
)
def test_an_endless_file_at_a_read_path_is_refused_and_memory_stays_level(
    site, director, server, planted, ask, complaint
):
    """Whoever may create entries in the director's folders must not exhaust the API's memory."""
    # Without a quarantine, ASan gives freed memory back, so the peak is what the API held.
    api = site.start_api(ASAN_OPTIONS="quarantine_size_mb=0")
    api.add_system(hostname=director.DIRECTOR_HOST, private_key=director.key)
    template = api.add_template()
    # What the first call to the director allocates for good is not counted.
    api.get("/backup-systems/director-name" + OF_DEFAULT)
    link = director.conf / planted.format(server)
    link.unlink(missing_ok=True)
    link.symlink_to("/dev/zero")
    before = director.files()

    answer = within_memory(api.program, lambda: ask(api, server, template))
    too_large = "the file is larger than the limit of 4194304 bytes"
    assert refusal(answer) == (400, complaint + too_large)
    assert director.files() == before and director.reloads() == []


def test_a_job_file_near_the_size_limit_is_read_in_proportion(site, api, director, server):
    """Whoever may write in job/ can grow a file with comments, each of which reads as a directive."""
    first, second = api.add_template(), api.add_template()
    assert api.assign(server, first).status_code == 204
    path = director.conf / f"job/{server}.conf"
    # Each line comes back with " = " after it, which must leave the file within the limit.
    notes = "".join(
        f"\t# note {n:06} of an operator, grown to fill the job file at last\n"
        for n in range(56_000)
    )
    text = path.read_text()
    path.write_text(text[: text.rindex("}")] + notes + "}")
    assert 3.4 * MiB < path.stat().st_size < 3.6 * MiB

    # Read in time proportional to its size, the file takes seconds; read in its square, hours.
    assert api.assign(server, second, timeout=120).status_code == 204
    both = {f"{server}_{first}", f"{server}_{second}"}
    assert recorded(site, director) == (both, both, both)


def test_a_failed_reload_is_tried_again_or_reported(site, api, director, server):
    template, untouched = api.add_template(), director.files()
    with director.console_replaced(f"mkdir {director.dir}/once && echo 'failed to reload' && exit"):
        assert api.assign(server, template).status_code == 204
    assigned = director.files()
    assert assigned != untouched

    # A director that is down cannot reload the files put back either, and the next change does.
    with director.console_replaced("echo 'Failed to connect to Director.'; exit 1"):
        assert refusal(api.unassign(server, template)) == (
            400,
            "Failed to unassign backup template: "
            "Failed to reload the director: bconsole ended with status 1" + MAY_RUN,
        )
    assert director.files() == assigned and director.record.exists()
    assert (
        f"The director {director.DIRECTOR_HOST} may run a change for server {server} "
        in api.program.log()
    )
    with director.console_replaced("echo 'failed to reload' >&2; exit"):
        assert refusal(api.unassign(server, template))[0] == 400
    assert director.files() == assigned and director.jobs() == site.database.assigned() != set()
    assert api.unassign(server, template).status_code == 204
    assert director.jobs() == site.database.assigned() == set() and not director.record.exists()


def test_a_removal_that_is_refused_keeps_the_assignment(site, api, director, server):
    def removal_refused(query=""):
        path = f"/servers/{server}/actions/unassign-backup-templates{query}"
        answer = refusal(api.call("POST", path, {"template_ids": [template]}))
        assert site.database.assigned() == {f"{server}_{template}"}
        assert api.audit()[-1]["message"] is None
        return answer

    template = api.add_template()
    assert api.assign(server, template).status_code == 204
    before = director.files()
    missing = (404, f"Unable to find templates with the following IDs: {{{template}}}")
    assert removal_refused("?domain_id=other") == missing
    site.database.query("UPDATE backup_templates SET deleted = id")
    assert removal_refused() == missing
    site.database.query("UPDATE backup_templates SET deleted = 0")
    assert director.files() == before and director.reloads() == ["reloaded"]
    # The director refuses the undo's reload too, and so may run the removal, which a repeat
    # finishes.
    with director.console_replaced("echo 'failed to reload'; exit"):
        assert removal_refused() == (
            400,
            "Failed to unassign backup template: "
            'Failed to reload the director: it answered "failed to reload"; its log says why'
            + MAY_RUN,
        )
    assert api.unassign(server, template).status_code == 204


def test_a_refused_channel_is_unexpected_and_a_repeat_finishes(site, api, director, server):
    first, second = api.add_template(), api.add_template()
    assert api.assign(server, first).status_code == 204
    before = director.files()
    # The file channel leaves no room for the keeper.
    with director.sessions_limited(1):
        assert refusal(api.assign(server, second))[0] == 500
        assert director.files() == before
        assert refusal(api.unassign(server, first))[0] == 500
        assert director.files() == before
    assert director.jobs() == site.database.assigned() == {f"{server}_{first}"}
    assert api.unassign(server, first).status_code == 204
    assert director.jobs() == site.database.assigned() == set()


def test_the_directors_parameters_and_name(site, api, director):
    (director.conf / "schedule/web.config.conf").touch()
    parameters = api.member.get("/backup-systems/parameters" + OF_DEFAULT)
    assert {key: sorted(names) for key, names in parameters.items()} == {
        "job_defs": ["DefaultJob"],
        "file_set": ["LinuxAll", "Windows All Drives"],
        "schedule": ["WeeklyCycle", "web.config"],
    }
    assert api.member.get("/backup-systems/director-name" + OF_DEFAULT) == {"name": "bareos-dir"}
    site.run_integration_tests("Director", **director.env)

    for query, message in [
        ("", "domain_id is required"),
        ("?domain_id=", "backup_system is required"),
        (
            "?domain_id=default&backup_system=0x",
            "Unable to find backup system of type 0x for domain with id default",
        ),
    ]:
        assert api.refusal("GET", "/backup-systems/parameters" + query) == (400, message)
    (director.conf / "director/bareos-dir.conf").unlink()
    (director.conf / "fileset").rename(director.conf / "moved")
    assert api.refusal("GET", "/backup-systems/director-name" + OF_DEFAULT) == (
        404,
        "Couldn't find backup system director's field name or value is empty.",
    )
    assert api.refusal("GET", "/backup-systems/parameters" + OF_DEFAULT)[1].startswith(
        "Failed to get backup system parameters: Failed to get file_set parameter: "
    )


def test_director_queries_ask_the_oldest_live_system(api, director):
    younger = api.add_system(hostname=free_address(), private_key=director.key)
    assert api.get("/backup-systems/director-name" + OF_DEFAULT) == {"name": "bareos-dir"}

    api.ok(204, "DELETE", "/backup-systems/1")
    for route, complaint, level in [
        ("parameters", "Failed to get backup system parameters: ", "ERROR"),
        ("director-name", "Failed to get backup system director`s name: ", "CRITICAL"),
    ]:
        status, message = api.refusal("GET", f"/backup-systems/{route}" + OF_DEFAULT)
        assert status == 400 and message.startswith(complaint + "Failed to connect to the server: ")
        logged = f" {level} zelvan_monitor.api.monitor_api.v1.routes.backup_system_routes "
        assert api.program.log().count(logged) == 1

    api.ok(204, "DELETE", f"/backup-systems/{younger}")
    assert api.refusal("GET", "/backup-systems/director-name" + OF_DEFAULT) == (
        400,
        "Unable to find backup system of type 0 for domain with id default",
    )
    assert director.reloads() == []


def test_hosts_and_keys_that_must_not_work(site, api, director, new_director, server):
    def assert_fails(reason):
        status, message = api.refusal("GET", "/backup-systems/director-name" + OF_DEFAULT)
        assert status == 400 and message.startswith(
            f"Failed to get backup system director`s name: {reason}"
        )
        assert refusal(api.assign(server, template))[0] == 500

    template, stranger = api.add_template(), new_director()
    for key in (new_key(site.dir, "-t", "rsa", "-b", "2048"), ""):
        change_system(api, private_key=key)
        assert_fails("SSH session authentication failed: ")
    for key in (
        new_key(site.dir, "-t", "ed25519"),
        new_key(site.dir, "-b", "2048", "-m", "PEM", "-N", "phrase"),
        "no key",
    ):
        change_system(api, private_key=key)
        assert api.refusal("GET", "/backup-systems/parameters" + OF_DEFAULT)[0] == 500
    assert api.program.log().count("not an RSA private key") == 3

    change_system(api, private_key=director.key)
    site.known_hosts.unlink()
    assert_fails("Failed to connect to the server: the host's key is not in the known hosts")
    site.trust(stranger, director.DIRECTOR_HOST)
    assert_fails("Failed to connect to the server: the host's key differs")
    change_system(api, hostname=free_address())
    assert_fails("Failed to connect to the server: ")
    assert director.reloads() == [] and "PRIVATE KEY" not in api.program.log()


@pytest.mark.concurrent
def test_eight_assignments_at_once_through_two_processes(
    site, api, director, nova, keystone, server
):
    # Two domains share the director, so that nothing but its own lock keeps them apart.
    apis, servers = (api, site.start_api()), (
        server,
        nova.add_server("10.0.0.7"),
        nova.add_server("10.0.0.8"),
    )
    domains = ("default", keystone.KEYSTONE_SECOND_DOMAIN_ID)
    api.add_system(domain_id=domains[1], hostname=director.DIRECTOR_HOST, private_key=director.key)
    work = [
        (apis[n // 4], servers[n % 3], api.add_template(domain_id=domains[n % 2])) for n in range(8)
    ]
    with ThreadPoolExecutor(8) as pool:
        assert [
            answer.status_code for answer in pool.map(lambda job: job[0].assign(*job[1:]), work)
        ] == [204] * 8
        assert (
            director.jobs()
            == site.database.assigned()
            == {f"{server}_{template}" for _, server, template in work}
        )
        assert [
            answer.status_code for answer in pool.map(lambda job: job[0].unassign(*job[1:]), work)
        ] == [204] * 8
    assert director.jobs() == set() and director.reloads() == ["reloaded"] * 16


def test_a_template_cannot_be_deleted_under_its_assignment(api, director, server):
    template, gate = api.add_template(), director.dir / "gate"
    with director.console_replaced(
        f"touch {gate}; while [ -e {gate} ]; do sleep 0.1; done"
    ), ThreadPoolExecutor() as pool:
        assigning = pool.submit(api.assign, server, template)
        wait_for(gate.exists)
        deleting = pool.submit(api.refusal, "DELETE", f"/backup-templates/{template}")
        api.get("/info")
        gate.unlink()
        assert (assigning.result().status_code, deleting.result()[0]) == (204, 403)


def test_the_director_undoes_the_change_of_a_killed_process(site, api, director, server):
    first, second, broken = (
        api.add_template(),
        api.add_template(),
        api.add_template(file_set="NoSuchFileSet"),
    )
    api.assign(server, first)
    before = director.files()
    with director.console_replaced(f"kill -KILL {api.program.process.pid}; exit 1"), pytest.raises(
        requests.ConnectionError
    ):
        api.assign(server, second, broken)
    api.program.kill()

    def restored():
        with contextlib.suppress(FileNotFoundError):
            return director.files() == before

    wait_for(restored)
    assert site.start_api().assign(server, second).status_code == 204
    assert (
        director.jobs() == site.database.assigned() == {f"{server}_{first}", f"{server}_{second}"}
    )


NOT_CONFIRMED = "Failed to confirm the director's change, which was undone"
UNKNOWN = "Failed to confirm the director's change, which may stand or not: a repeat settles it"
LATE = "Failed to reload the director: the command did not finish in time"
MAY_RUN = "; the director may still run the change: a repeat settles it"


# The director reloads the change, but answers only after the keeper has stopped waiting: a slow
# console, or a director still busy with that reload, which refuses the undo's reload meanwhile;
# or the keeper is killed after the reload.
@pytest.mark.parametrize(
    "after, failure",
    [("sleep 40", LATE), ("{busy}", LATE), ("{kill_keeper}", NOT_CONFIRMED)],
    ids=["answered late", "director busy", "keeper killed"],
)
@pytest.mark.parametrize("action", ["assign", "unassign"])
def test_after_a_failed_change_the_director_runs_what_its_files_say(
    site, api, director, server, action, after, failure
):
    first, second = api.add_template(), api.add_template()
    assert api.assign(server, first).status_code == 204
    kept, changed = {f"{server}_{first}"}, {"assign": second, "unassign": first}[action]
    with director.first_reload_wrapped(
        "", after.format(kill_keeper=director.keeper_killer(server), busy=director.busy(40))
    ):
        answer = refusal(getattr(api, action)(server, changed))
    assert answer == (400, f"Failed to {action} backup template: {failure}")
    assert recorded(site, director) == (kept, kept, kept)
    assert not director.record.exists()
    assert getattr(api, action)(server, changed).status_code == 204


# The director is still busy with the change's reload when the undo has tried its own for as long
# as it may: the files are back, and the director runs the change until a reload.
def test_an_undo_that_the_director_outlasts_says_that_the_change_may_run(
    site, api, director, server
):
    first, second = api.add_template(), api.add_template()
    assert api.assign(server, first).status_code == 204
    kept = {f"{server}_{first}"}
    with director.first_reload_wrapped("", director.busy(170)):
        answer = refusal(api.assign(server, second, timeout=300))
    assert answer == (400, CANNOT_ASSIGN + LATE + MAY_RUN)
    assert recorded(site, director) == (kept, kept, kept | {f"{server}_{second}"})
    assert (
        f"The director {director.DIRECTOR_HOST} may run a change for server {server} "
        "that its files no longer hold: "
        "Failed to undo the change: the director did not reload the files put back."
        in api.program.log()
    )
    lock = director.dir / "state/reload.lock"
    wait_for(
        lambda: subprocess.run(["flock", "-n", lock, "true"]).returncode == 0, "the director", 60
    )
    assert api.assign(server, second).status_code == 204
    kept.add(f"{server}_{second}")
    assert recorded(site, director) == (kept, kept, kept) and not director.record.exists()


# The keeper's "kept" comes after the service has stopped waiting for it, while it undoes.
def test_a_change_kept_late_is_a_success(site, api, director, server):
    template, once = api.add_template(), director.dir / "slowed"
    slow_on_keep = f"""case "$*" in *job/{server}.conf.old.*.tmp*)
  if ! [ -e {director.record} ] && mkdir {once} 2>/dev/null; then sleep 20; fi ;;
esac"""
    with director.command_wrapped("rm", slow_on_keep):
        assert api.assign(server, template).status_code == 204
    assert once.exists()
    kept = {f"{server}_{template}"}
    assert recorded(site, director) == (kept, kept, kept) and not director.record.exists()
    assert " ERROR " not in api.program.log()


# The reload outlives the keeper's shells and the end of its input; the keeper that the service
# starts next may take the lock only once that reload has ended. A reload that ignores TERM ends
# all the same, when its time is up.
@pytest.mark.parametrize("stage", ["keeper killed", "TERM ignored"])
def test_a_reload_holds_the_lock_and_ends_within_its_limit(site, api, director, server, stage):
    first, second = api.add_template(), api.add_template()
    assert api.assign(server, first).status_code == 204
    kept, seen, console, ran_on = (
        {f"{server}_{first}"},
        director.dir / "seen",
        director.dir / "console.pid",
        director.dir / "ran-on",
    )
    snapshot = f"cp {director.DIRECTOR_RELOADS} {seen}"
    before = {
        "keeper killed": f"{director.shells_killer(server)}; sleep 5; {snapshot}",
        "TERM ignored": f"trap '' TERM; echo $$ >{console}; sleep 100",
    }[stage]
    with director.first_reload_wrapped(before, f"touch {ran_on}"):
        answer = refusal(api.assign(server, second))
    if stage == "keeper killed":
        # No other reload ran meanwhile.
        wait_for(ran_on.exists, "the first reload", 30)
        assert seen.read_text().splitlines() == ["reloaded"]
        assert answer == (400, CANNOT_ASSIGN + NOT_CONFIRMED)
    else:
        assert answer == (400, CANNOT_ASSIGN + LATE)
        assert not ran_on.exists()
        pid = int(console.read_text())
        wait_for(lambda: not Path(f"/proc/{pid}").exists(), "the console to end", 10)
    assert recorded(site, director) == (kept, kept, kept) and not director.record.exists()
    assert api.assign(server, second).status_code == 204


# Within 30 s of the director answering again, its keeper alone has put the change back.
@pytest.mark.parametrize(
    "before, after, undone_by",
    [
        ("", "kill -KILL {api}", 30),
        ("", "kill -KILL {api}; {busy}", 40 + 30),
        ("kill -KILL {api}; {kill_keeper}; exit 1", "", "the next change"),
    ],
    ids=["after the reload", "director busy", "with its keeper"],
)
def test_the_change_of_a_killed_process_is_undone_with_a_reload(
    site, api, director, nova, server, before, after, undone_by
):
    first, second, other = api.add_template(), api.add_template(), nova.add_server("10.0.0.6")
    assert api.assign(server, first).status_code == 204
    kept = {f"{server}_{first}"}
    stages = {"api": api.program.process.pid, "busy": director.busy(40)}
    with director.first_reload_wrapped(
        before.format(kill_keeper=director.keeper_killer(server), **stages), after.format(**stages)
    ), pytest.raises(requests.ConnectionError):
        api.assign(server, second)
    api.program.kill()
    if undone_by == "the next change":
        assert director.filed_jobs() != kept
    else:

        def undone():
            with contextlib.suppress(FileNotFoundError):
                return recorded(site, director) == (kept, kept, kept)

        wait_for(undone, "the keeper to undo the change", undone_by)
        assert not director.record.exists()
    assert site.start_api().assign(other, first).status_code == 204
    kept.add(f"{other}_{first}")
    assert recorded(site, director) == (kept, kept, kept)


def litter(director):
    """What the keepers may leave in the folder, or an attacker may plant there."""
    return sorted(
        str(path.relative_to(director.conf))
        for path in director.conf.glob("**/*")
        if path.name.endswith(".tmp") or path.name.startswith(".unfinished-change")
    )


# The keeper of an assignment dies once it has the lock, and the service, slow to write, goes on
# while a change of another server on the same director, which takes no lock of the domain's
# templates, finishes; or only the keeper's reader dies, and the keeper undoes and ends at once.
@pytest.mark.parametrize(
    "second", ["a replica's unassignment", "the listener's clean-up", "none, the reader killed"]
)
def test_a_change_whose_keeper_died_leaves_nothing_live(
    request, site, api, director, nova, server, second
):
    template, other = api.add_template(), nova.add_server("10.0.0.6")
    assert api.assign(other, template).status_code == 204
    killer = director.keeper_killer(server)
    if second == "none, the reader killed":
        killer = director.reader_killer(server)
        assert api.unassign(other, template).status_code == 204
        change_other = lambda: True  # noqa: E731
    elif second == "a replica's unassignment":
        replica = site.start_api()
        change_other = lambda: replica.unassign(other, template).status_code == 204  # noqa: E731
    else:
        request.getfixturevalue("broker")
        site.start_listener("nova")

        def change_other():
            nova.delete_server(other)
            return wait_for(lambda: not site.database.assigned(), "the clean-up", 10)

    with director.sftp_held_after_lock(killer) as gate, ThreadPoolExecutor() as pool:
        assigning = pool.submit(api.assign, server, template)
        wait_for(gate.exists)
        assert change_other()
        gate.unlink()
        answer = refusal(assigning.result())
    assert answer == (400, CANNOT_ASSIGN + UNKNOWN)
    assert recorded(site, director) == (set(), set(), set())
    assert litter(director) == []
    assert api.assign(server, template).status_code == 204
    kept = {f"{server}_{template}"}
    assert recorded(site, director) == (kept, kept, kept) and litter(director) == []


# Whoever may create entries in the director's folder plants a record naming a file elsewhere, a
# link at the name of the record that a keeper once wrote first, or a directory at the record's.
@pytest.mark.parametrize("planted", ["record", "link", "directory"])
def test_the_keeper_touches_only_its_folders_job_and_client_files(
    site, api, director, server, tmp_path, planted
):
    victim = tmp_path / "victim"
    victim.write_text("victim")
    victim.chmod(0o600)
    victim.with_suffix(".tmp").write_text("victim")
    template = api.add_template()
    if planted == "record":
        director.record.write_text(f"new {victim}\nold {victim}\nold ../{victim.name}\n")
    elif planted == "link":
        (director.conf / ".unfinished-change.new.tmp").symlink_to(victim)
    else:
        director.record.mkdir()
    before = director.files()

    answer = api.assign(server, template)
    assert (victim.read_text(), victim.stat().st_mode & 0o777) == ("victim", 0o600)
    assert victim.with_suffix(".tmp").read_text() == "victim"
    if planted == "directory":
        assert refusal(answer) == (
            400,
            CANNOT_ASSIGN + "Failed to lock the director's configuration: "
            "/etc/bareos/bareos-dir.d/.unfinished-change.tmp is not a regular file: "
            "remove it once no change is under way",
        )
        assert director.files() == before and director.reloads() == []
        assert recorded(site, director) == (set(), set(), set())
        director.record.rmdir()
        assert api.assign(server, template).status_code == 204
    else:
        assert answer.status_code == 204
    kept = {f"{server}_{template}"}
    assert recorded(site, director) == (kept, kept, kept) and litter(director) == []


# Whoever may create entries in job/ plants something other than a file at the name under which a
# keeper once kept a job file's old state: it must neither take that state in nor stop the undo.
@pytest.mark.parametrize("planted", ["directory", "fifo"])
def test_nothing_at_an_old_states_name_keeps_a_failed_change(
    site, api, director, nova, server, planted
):
    good, broken, other = (
        api.add_template(),
        api.add_template(file_set="NoSuchFileSet"),
        nova.add_server("10.0.0.6"),
    )
    assert api.assign(server, good).status_code == 204
    trap = director.conf / f"job/{server}.conf.old.tmp"
    trap.mkdir() if planted == "directory" else os.mkfifo(trap)
    before = director.files()

    assert refusal(api.assign(server, broken)) == (
        400,
        CANNOT_ASSIGN + 'Failed to reload the director: it answered "failed to reload"; its log '
        "says why",
    )
    kept = {f"{server}_{good}"}
    assert director.files() == before and not director.record.exists()
    assert recorded(site, director) == (kept, kept, kept)
    assert api.assign(other, good).status_code == 204
    kept.add(f"{other}_{good}")
    assert recorded(site, director) == (kept, kept, kept) and director.files() != before


# The token of a change stands in the keeper's command line, which every user of the host can read:
# whoever may create entries in the folder can plant a FIFO at the name of the record that the
# keeper is about to write. The change fails at once, and the next one goes ahead.
def test_a_fifo_at_the_name_of_a_new_record_fails_only_that_change(
    site, api, director, nova, server
):
    good, later, other = api.add_template(), api.add_template(), nova.add_server("10.0.0.6")
    assert api.assign(server, good).status_code == 204
    plant = """case "$*" in *.old.*.tmp)
  token=${*%.tmp} && mkfifo .unfinished-change.new.${token##*.} ;;
esac"""
    before = director.files()
    with director.command_wrapped("ln", plant):
        status, reason = refusal(api.assign(server, later))
    assert status == 400
    assert reason.startswith(
        CANNOT_ASSIGN + "Failed to lock the director's configuration: Unable to"
    )
    assert reason.endswith(": File exists")
    kept = {f"{server}_{good}"}
    assert director.files() == before and recorded(site, director) == (kept, kept, kept)
    assert api.assign(other, good).status_code == 204
    kept.add(f"{other}_{good}")
    assert recorded(site, director) == (kept, kept, kept)


# An operator's link whose target went away is a guarded file's old state as it stands: when the
# change fails before that file is replaced, the undo leaves it as it was. The director refuses to
# read it, so the operator removes it, and then a change goes ahead.
@pytest.mark.parametrize(
    "dangling",
    ["client file, the job file too large", "job file, the service killed"],
)
def test_a_dangling_link_at_a_guarded_file_is_put_back_as_it_was(
    site, api, director, nova, server, dangling
):
    template, other = api.add_template(), nova.add_server("10.0.0.6")
    folder = "client" if dangling.startswith("client") else "job"
    link, gone = director.conf / f"{folder}/{server}.conf", director.dir / "gone.conf"
    link.symlink_to(gone)
    if folder == "client":
        notes = "".join(f"# note {n:06} that an operator left\n" for n in range(160_000))
        (director.conf / f"job/{server}.conf").write_text(notes)
        assert refusal(api.assign(server, template)) == (
            400,
            CANNOT_ASSIGN + "Failed to get client jobs list: "
            "the file is larger than the limit of 4194304 bytes",
        )
    else:
        with director.sftp_held_after_lock(f"kill -KILL {api.program.process.pid}") as gate:
            with pytest.raises(requests.ConnectionError):
                api.assign(server, template)
            wait_for(gate.exists)
            gate.unlink()
        api.program.kill()
        api = site.start_api()
        # Its keeper, which took the lock before the service died, undoes the change on its own.
        subprocess.run(["flock", director.conf, "true"], check=True, timeout=120)
    assert recorded(site, director) == (set(), set(), set())
    assert (os.readlink(link), director.record.exists()) == (str(gone), False)

    link.unlink()
    answer = api.assign(other, template)
    assert answer.status_code == 204, answer.text
    kept = {f"{other}_{template}"}
    assert recorded(site, director) == (kept, kept, kept) and not link.is_symlink()


# A keeper of an older release died after it had put a second job in place: its record names the
# old states at FILE.old.tmp, with paths relative to the folder or absolute ones. Where a directory
# stood at the job file's, that keeper linked its old state into it, and nothing can be put back.
@pytest.mark.parametrize(
    "prefix, planted",
    [("", None), ("/etc/bareos/bareos-dir.d/", None), ("", "directory")],
    ids=["relative", "absolute", "directory"],
)
def test_the_record_of_an_older_keeper_is_undone_or_refused(
    site, api, director, nova, server, prefix, planted
):
    first, second, other = api.add_template(), api.add_template(), nova.add_server("10.0.0.6")
    assert api.assign(server, first).status_code == 204
    before = director.files()
    job, client = director.conf / f"job/{server}.conf", director.conf / f"client/{server}.conf"
    old = job.with_suffix(".conf.old.tmp")
    if planted:
        old.mkdir()
        old = old / job.name
    os.link(job, old)
    os.link(client, client.with_suffix(".conf.old.tmp"))
    text = before[f"job/{server}.conf"]
    job.with_suffix(".conf.new").write_text(text.replace(f"_{first}", f"_{second}"))
    job.with_suffix(".conf.new").rename(job)
    director.record.write_text(
        f"token 0123abcd\nold {prefix}job/{server}.conf\nold {prefix}client/{server}.conf\n"
    )

    if planted:
        left = director.files()
        conf = "/etc/bareos/bareos-dir.d"
        assert refusal(api.assign(other, first)) == (
            400,
            CANNOT_ASSIGN + "Failed to lock the director's configuration: cannot put back "
            f"{conf}/job/{server}.conf from {conf}/job/{server}.conf.old.tmp",
        )
        assert director.files() == left and director.record.exists()
        # What an operator does: put the file back from where it went, and remove the rest.
        old.rename(job)
        old.parent.rmdir()
        director.record.unlink()
    assert api.assign(other, first).status_code == 204
    kept = {f"{server}_{first}", f"{other}_{first}"}
    assert recorded(site, director) == (kept, kept, kept) and litter(director) == []
    assert director.files()[f"job/{server}.conf"] == text


# The keeper drops its record on "keep" and dies before its "kept" reaches the service.
def test_a_change_that_may_have_been_kept_is_told_to_be_repeated(site, api, director, server):
    template, once = api.add_template(), director.dir / "killed"
    kill_on_keep = f"""case "$*" in *job/{server}.conf.old.*.tmp*)
  if ! [ -e {director.record} ] && ! [ -e {director.conf}/.unfinished-change.new.tmp ] &&
    mkdir {once} 2>/dev/null; then pkill -KILL -s $(ps -o sid= -p $$); fi ;;
esac"""
    with director.command_wrapped("rm", kill_on_keep):
        assert refusal(api.assign(server, template)) == (400, CANNOT_ASSIGN + UNKNOWN)
        assert once.exists()
        kept = {f"{server}_{template}"}
        assert recorded(site, director) == (set(), kept, kept)
        assert api.assign(server, template).status_code == 204
    assert recorded(site, director) == (kept, kept, kept) and not director.record.exists()


# The keeper is killed as it puts the job file in place, and the next keeper undoes the change.
# Whoever may create entries in the folder may have planted a record before, whose token lines the
# keeper finishes, and names, before it takes the lock: nothing in them answers the change.
@pytest.mark.parametrize(
    "planted", [None, "token 0a\ntoken kept\n"], ids=["nothing planted", "a record planted"]
)
def test_a_keeper_killed_as_it_puts_a_file_in_place_leaves_the_change_undone(
    site, api, director, server, planted
):
    first, second, once = api.add_template(), api.add_template(), director.dir / "killed"
    assert api.assign(server, first).status_code == 204
    before, kept = director.files(), {f"{server}_{first}"}
    if planted:
        director.record.write_text(planted)
    kill_on_put = f"""case "$*" in *"job/{server}.conf."[0-9a-f]*".tmp job/{server}.conf")
  if mkdir {once} 2>/dev/null; then {director.keeper_killer(server)}; fi ;;
esac"""
    with director.command_wrapped("mv", kill_on_put):
        assert refusal(api.assign(server, second)) == (400, CANNOT_ASSIGN + NOT_CONFIRMED)
    assert once.exists()
    assert recorded(site, director) == (kept, kept, kept)
    assert director.files() == before and not director.record.exists()


@pytest.mark.parametrize("what", ["director", "console"])
def test_a_freeze_ends_in_an_error_and_a_repeat_succeeds(site, api, director, server, what):
    template, before = api.add_template(), director.files()
    hang = "while echo waiting; do sleep 1; done; exit"
    with director.frozen() if what == "director" else director.console_replaced(hang):
        status, message = refusal(api.assign(server, template))
        assert status == 400 and message.startswith(CANNOT_ASSIGN + "Failed to reload the director")
        assert director.files() == before
    assert api.assign(server, template).status_code == 204
    assert director.jobs() == site.database.assigned() == {f"{server}_{template}"}


def test_an_assignment_waits_out_another_that_fails_at_its_slowest(
    site, api, director, nova, server
):
    """A director that hangs on every reload keeps the domain's templates locked the longest."""
    other, first, second = nova.add_server("10.0.0.6"), api.add_template(), api.add_template()
    hanging, asked = director.dir / "hanging", director.dir / "asked"
    hanging.touch()
    hang = f"touch {asked}; while [ -e {hanging} ]; do echo waiting; sleep 1; done"
    with director.console_replaced(hang), ThreadPoolExecutor() as pool:
        failing = pool.submit(api.assign, server, first)
        wait_for(asked.exists, "the first reload", 60)
        waiting = pool.submit(api.assign, other, second, timeout=400)
        status, message = refusal(failing.result())
        assert status == 400 and message.startswith(CANNOT_ASSIGN + "Failed to reload the director")
        # The director is well again: the second change has its own answer.
        hanging.unlink()
        assert waiting.result().status_code == 204
    assigned = {f"{other}_{second}"}
    assert recorded(site, director) == (assigned, assigned, assigned)


@pytest.mark.parametrize("database", ["mysql", "postgresql"], indirect=True)
def test_an_assignment_that_loses_its_lock_keeps_nothing(
    database, site, broker, nova, director, server
):
    api, listener, doomed = (
        site.start_api(),
        site.start_listener("nova", "--debug"),
        nova.add_server("10.0.0.9"),
    )
    api.add_system(hostname=director.DIRECTOR_HOST, private_key=director.key)
    template, before = api.add_template(), director.files()
    with director.first_reload_held() as gate, ThreadPoolExecutor() as pool:
        assigning = pool.submit(api.assign, doomed, template)
        wait_for(gate.exists)
        database.end_other_sessions()
        # The clean-up is let in, finds no row and is done.
        nova.delete_server(doomed)
        listener.await_log("No template ids found")
        gate.unlink()
        assert refusal(assigning.result()) == (503, LOCK_LOST)
    assert database.assigned() == set() and director.files() == before
    # Reloaded once more, so that the director runs what its files say.
    assert director.jobs() == set() and director.reloads() == ["reloaded", "reloaded"]
    assert " ERROR toolkit.sql.named_locks " in api.program.log()
    assert api.assign(server, template).status_code == 204
    assert director.jobs() == database.assigned() == {f"{server}_{template}"}


@pytest.mark.parametrize("database", ["mysql", "postgresql"], indirect=True)
@pytest.mark.parametrize("removal", ["unassignment", "deletion"])
def test_a_removal_that_loses_its_lock_keeps_its_rows(database, site, director, server, removal):
    api = site.start_api()
    api.add_system(hostname=director.DIRECTOR_HOST, private_key=director.key)
    assigned, spare = api.add_template(), api.add_template()
    assert api.assign(server, assigned).status_code == 204
    remove, removed = {
        "unassignment": (lambda: api.unassign(server, assigned), f"job {server}_{assigned}"),
        "deletion": (lambda: api.call("DELETE", f"/backup-templates/{spare}"), f"template {spare}"),
    }[removal]

    def live_rows():
        templates = database.column("SELECT id FROM backup_templates WHERE deleted = 0")
        return {f"template {t}" for t in templates} | {f"job {j}" for j in database.assigned()}

    before = live_rows()
    with ThreadPoolExecutor() as pool, database.table_locked("server_backup_templates") as held:
        removing = pool.submit(remove)
        # Under its lock, each removal reads the assignments: the lock ends while it waits here.
        waiting = wait_for(held.waiting)
        database.end_other_sessions(sparing={held.session, *waiting})
    assert refusal(removing.result()) == (503, LOCK_LOST) and live_rows() == before
    assert remove().status_code == 204 and live_rows() == before - {removed}
    assert director.jobs() == database.assigned()
