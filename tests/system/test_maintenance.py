"""The managers, migrations and purge on each database, and the other maintenance commands."""

import re
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor
from datetime import datetime, timedelta, timezone

import pytest
import yaml

from harness import BUILD, wait_for
from harness.service import KEYS

ACCOUNT = "id, deleted, deleted_at, zabbix_user_login, zabbix_user_password, object_id"
TEMPLATE = "id, deleted, deleted_at, domain_id, name, description, level"
ASSIGNMENT = "id, deleted, deleted_at, instance_id, backup_templates_id"
UNKNOWN_DB_ERROR = "Unknown DB Error. Please contact your administrator."


def ago(**age):
    """In the local time of the programs under test."""
    return f"{datetime.now(timezone(timedelta(hours=5))) - timedelta(**age):%Y-%m-%d %H:%M:%S}"


def ids(database, table):
    return database.column(f"SELECT id FROM {table} ORDER BY id")


def test_managers(site, database):
    site.migrate()
    site.run_integration_tests("Managers")


def test_the_pool_honours_its_options(bare, database):
    bare.options["DB"].update(MAX_POOL_SIZE=2, MAX_OVERFLOW=1, POOL_TIMEOUT=0.5)
    bare.migrate()
    bare.run_integration_tests("PoolOptions")


def test_migrations_may_run_at_once_and_again(bare, database):
    assert bare.manage("db", "version") == (0, "0", "")
    with ThreadPoolExecutor() as pool:
        results = list(
            pool.map(lambda _: bare.manage("db", "migrate", "--verbose", write=False), range(4))
        )
    assert results == [(0, "2", "")] * 4

    database.query("DELETE FROM migrate_version WHERE version = 2")
    assert bare.manage("db", "version") == (0, "1", "")
    bare.migrate()


def test_sqlite_needs_no_set_up(bare):
    path = bare.dir / "new/folder/monitor.db"
    bare.options["DB"]["NAME"] = str(path)
    bare.migrate()
    assert path.stat().st_mode & 0o777 == 0o600


def test_purge_takes_what_its_options_say(bare, database):
    bare.migrate()
    database.insert(
        "zlv_zabbix",
        ACCOUNT,
        [
            (1, 0, None, "live", "", "p"),
            (2, 2, ago(days=2, hours=1), "old", "", "p"),
            (3, 3, ago(days=1, hours=23), "recent", "", "p"),
            (4, 4, None, "incorrect", "", "p"),
        ],
    )
    row = database.query("SELECT * FROM zlv_zabbix WHERE id = 2")

    assert bare.manage("db", "purge", "--age", "9" * 30) == (0, "0 rows are archived.", "")
    assert bare.manage("db", "purge", "--age", " +2 ") == (0, "1 rows are archived.", "")
    assert database.query("SELECT * FROM shadow_zlv_zabbix") == row
    bare.manage("db", "purge")
    assert ids(database, "zlv_zabbix") == [1, 4]
    assert bare.manage("db", "purge", "--incorrect", "--std")[1].splitlines() == [
        "server_backup_templates: 0",
        "backup_templates: 0",
        "backup_systems: 0",
        "zlv_zabbix: 1",
        "1 rows are archived.",
    ]
    assert ids(database, "shadow_zlv_zabbix") == [2, 3, 4]


def test_purge_keeps_a_template_that_is_referred_to(bare, database):
    bare.migrate()
    old, recent = ago(days=9), ago(days=1)
    database.insert(
        "backup_templates", TEMPLATE, [(id, id, old, "d", "n", "", 0) for id in (1, 2, 3)]
    )
    database.insert(
        "server_backup_templates",
        ASSIGNMENT,
        [(1, 1, old, "s", 1), (2, 2, recent, "s", 2), (3, 0, None, "s", 3)],
    )
    assert bare.manage("db", "purge", "--age", "5")[1] == "2 rows are archived."
    assert ids(database, "backup_templates") == ids(database, "server_backup_templates") == [2, 3]


def test_a_killed_purge_loses_nothing_and_memory_stays_level(bare, database):
    def peak_kilobytes():
        command = ["/usr/bin/time", "-f", "%M", *bare.command("manage"), "db", "purge"]
        environment = {**bare.environment, "ASAN_OPTIONS": "quarantine_size_mb=0"}
        return int(subprocess.run(command, env=environment, capture_output=True, check=True).stderr)

    total, when = 200_000, ago(days=1)
    bare.migrate()
    database.insert(
        "zlv_zabbix", ACCOUNT, [(id, id, when, "l", "x" * 50, "p") for id in range(1, 20_001)]
    )
    few = peak_kilobytes()
    database.insert(
        "zlv_zabbix",
        ACCOUNT,
        [(id, id, when, "l", "x" * 50, "p") for id in range(20_001, total + 1)],
    )

    purge = bare.spawn("manage", "db", "purge")
    wait_for(lambda: database.column("SELECT MAX(id) FROM shadow_zlv_zabbix")[0] > 20_000)
    purge.kill()
    both = database.column("SELECT id FROM zlv_zabbix UNION ALL SELECT id FROM shadow_zlv_zabbix")
    assert sorted(both) == list(range(1, total + 1))

    assert peak_kilobytes() < few + 4096
    assert (len(ids(database, "zlv_zabbix")), len(ids(database, "shadow_zlv_zabbix"))) == (0, total)


@pytest.mark.parametrize(
    "age, message",
    [
        ("abc", "abc"),
        ("2.5", "2.5"),
        ("0", "must be a positive, non-zero value."),
        ("-3", "must be a positive, non-zero value."),
    ],
)
def test_a_bad_age_opens_no_database(bare, age, message):
    assert bare.manage("db", "purge", "--age", age) == (70, "", f"Invalid <age> value: {message}")
    assert not list(bare.dir.glob("monitor.db*"))


def test_a_failure_is_explained_on_request_and_without_the_password(bare, database):
    bare.options["DB"].update(PASSWORD="hunter2", NAME="/no/such/database")
    for command, prefix in (
        ("version", "Error while getting migrate versions: "),
        ("purge", "Error while db purge: "),
    ):
        assert bare.manage("db", command) == (70, "", UNKNOWN_DB_ERROR)
        status, _, message = bare.manage("db", command, "--verbose")
        assert status == 70 and message.startswith(prefix + "Cannot ") and "hunter2" not in message


def test_configure_makes_private_files_with_fresh_keys_and_never_overwrites(bare):
    directory = bare.dir / "new/config"
    module = directory / "monitor.yaml"

    def configure():
        assert bare.manage("configure", ZELVAN_CONFIG_DIR=directory) == (0, "", "")
        return [yaml.safe_load(module.read_text())[name] for name in KEYS]

    keys = configure()
    assert {path.name: path.stat().st_mode & 0o777 for path in directory.iterdir()} == {
        "zelvan.yaml": 0o600,
        "monitor.yaml": 0o600,
    }
    assert configure() == keys
    module.unlink()
    keys += configure()
    assert len(set(keys)) == 4 and all(re.fullmatch(r"[A-Za-z0-9+/]{43}=", key) for key in keys)

    status, _, message = bare.manage("configure", ZELVAN_CONFIG_DIR=module)
    assert status == 70 and message.startswith(f"Cannot install {module}/")


@pytest.mark.parametrize(
    "program", ["api", "nova-listener", "zelvan-listener", "manage db version"]
)
@pytest.mark.parametrize("content", [None, "", "a: ["])
def test_a_bad_file_stops_a_program_and_is_named(bare, program, content):
    bare.write()
    module = bare.config_dir / "monitor.yaml"
    module.unlink() if content is None else module.write_text(content)
    result = bare.run(*program.split(), write=False)
    assert result.returncode != 0 and str(module) in result.stderr


@pytest.mark.parametrize(
    "command",
    [
        "api",
        "nova-listener",
        "zelvan-listener",
        "selfcheck",
        "manage",
        "manage configure",
        "manage db migrate",
        "manage db version",
        "manage db purge",
        "manage selfcheck",
    ],
)
def test_help_and_usage_errors_need_no_configuration(bare, command):
    shown = bare.run(*command.split(), "--help", write=False)
    assert shown.returncode == 0 and "Usage:" in shown.stdout
    refused = bare.run(*command.split(), "--nonsense", write=False)
    assert (refused.returncode, refused.stdout) == (2, "") and "Usage:" in refused.stderr


def test_lang_chooses_a_catalogue_made_from_the_template(bare):
    bare.prefix = shutil.copytree(
        BUILD, bare.dir / "tree", ignore=shutil.ignore_patterns("src", "CMakeFiles")
    )
    template = (
        (bare.prefix / "share/zelvan_monitor/zelvan_monitor.pot")
        .read_text()
        .replace("CHARSET", "UTF-8")
    )
    entry = 'msgid "{0} rows are archived."\nmsgstr "'
    assert entry in template
    catalogue = bare.prefix / "share/locale/de/LC_MESSAGES/zelvan_monitor.mo"
    catalogue.parent.mkdir(parents=True)
    subprocess.run(
        ["msgfmt", "--use-fuzzy", "-o", catalogue, "-"],
        check=True,
        text=True,
        input=re.sub(r'"Plural-Forms.*\n', "", template).replace(
            entry, entry + "{0} Zeilen überführt."
        ),
    )
    bare.migrate()

    german, english = "0 Zeilen überführt.", "0 rows are archived."
    assert bare.manage("db", "purge", LANG="de_DE.UTF-8", LANGUAGE="fr")[1] == german
    assert bare.manage("db", "purge", LANGUAGE="de")[1] == german
    assert bare.manage("db", "purge", LANG="", LANGUAGE="de")[1] == english
    bare.run_integration_tests("Translation")
    catalogue.write_text("damaged")
    assert bare.manage("db", "purge", LANG="de")[1] == english
