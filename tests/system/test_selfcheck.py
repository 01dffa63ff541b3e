"""The self-checks, run from an installed tree."""

import json
import subprocess

import pytest

from harness import BUILD, free_port
from harness.service import KEYS, Deployment

CHECKS = {
    "test_monitor_api_connection",
    "test_monitor_api_service_registration",
    "test_config_file_existence",
    "test_migrations_applied",
    "test_gnocchi_metrics",
    "test_connection_to_gnocchi",
    "test_connection_to_keystone",
    "test_monitor_systemd_services",
    "test_connection_to_zabbix",
}
UNITS = [f"zelvan-monitor-{name}.service" for name in ("api", "nova-listener", "zelvan-listener")]
NO_CONNECTION = (
    "Unable to connect to the service. Please check that it is running and that its address "
    "and account are configured."
)
NO_ENDPOINT = "The service has no endpoint in the Keystone catalogue. Please register it."


class Installation(Deployment):
    """Its programs cannot see the build folder, and its systemctl calls every unit active but one."""

    def __init__(self, directory):
        super().__init__(directory, prefix=directory / "opt")
        subprocess.run(
            ["cmake", "--install", BUILD, "--prefix", self.prefix], check=True, capture_output=True
        )
        systemctl = directory / "systemctl"
        systemctl.write_text(
            '#!/bin/sh\necho noise\n[ "$1" = is-active ] && [ "$2" != "$INACTIVE" ]\n'
        )
        systemctl.chmod(0o755)
        self.environment["PATH"] = f"{directory}:{self.environment['PATH']}"

    def command(self, program):
        hide = f'mount -t tmpfs none "{BUILD}" && exec "$@"'
        return ["unshare", "--mount", "sh", "-c", hide, "sh", *super().command(program)]

    def faults(self, **options):
        """The checks that did not pass, each with its outcome and message."""
        status, self.output, errors = self.manage("selfcheck", **options)
        self.report = json.loads(self.output)
        self.output += errors
        faults = {
            check["name"]: (check["outcome"], check["message"])
            for check in self.report["checks"]
            if check["outcome"] != "passed"
        }
        assert (status == 0) == all(outcome == "skipped" for outcome, _ in faults.values())
        return faults


@pytest.fixture
def bare(tmp_path):
    with Installation(tmp_path) as installation:
        yield installation


@pytest.fixture(scope="session")
def meters(gnocchi):
    """More resources than fit one page, with the recent measure on the last."""
    for metric in (("cpu", 7200), ("stale", 7200), ("silent", "none"), ("other",), ("cpu",)):
        gnocchi.run("add-metric", *metric)
    return ["cpu"]


@pytest.fixture
def healthy(site, keystone, zabbix, meters):
    site.options.update(ENABLE_CEILOMETER_MONITORING=True, CEILOMETER_METERS=meters)
    site.api = site.start_api()
    with keystone.listing("monitor", site.api.url):
        yield site


def test_a_sound_installation_passes_and_shows_no_secret(healthy):
    healthy.options.update(
        SENTRY={"DSN": "https://hunter2@sentry/1"}, EXTRA=[{"api_key": "hunter2"}]
    )
    assert healthy.faults() == {}
    assert {check["name"] for check in healthy.report["checks"]} == CHECKS
    assert all("\n\n:lang:ru " in check["description"] for check in healthy.report["checks"])
    assert (
        dict(healthy.report["variables"])["ZABBIX"].items()
        >= {"ADMIN_USER": "Admin", "PASSWORD": "********"}.items()
    )
    assert not any(
        secret in healthy.output for secret in ("hunter2", "admin-secret", *KEYS.values())
    )

    program = healthy.run("selfcheck")
    assert (program.returncode, program.stdout) == (0, "")
    (healthy.prefix / "lib/zelvan-monitor.version").write_text("7.7\n")
    assert healthy.api.get("/info") == {"info": {"version": "7.7"}}


def test_each_fault_fails_its_own_check(healthy, keystone):
    assert healthy.faults(INACTIVE=UNITS[1]) == {
        "test_monitor_systemd_services": (
            "failed",
            f"These services are not active: {UNITS[1]}. Please start them with systemctl.",
        )
    }
    with keystone.listing("monitor", None):
        assert healthy.faults()["test_monitor_api_service_registration"] == (
            "failed",
            f"monitor: {NO_ENDPOINT}",
        )
    for url, message in ((None, NO_ENDPOINT), (f"http://127.0.0.1:{free_port()}", NO_CONNECTION)):
        with keystone.listing("metric", url):
            assert healthy.faults() == dict.fromkeys(
                ["test_connection_to_gnocchi", "test_gnocchi_metrics"],
                ("failed", f"Gnocchi: {message}"),
            )

    healthy.api.program.stop()
    healthy.database.query("DELETE FROM migrate_version WHERE version = 2")
    healthy.options["ZABBIX"]["URL"] = f"http://127.0.0.1:{free_port()}"
    healthy.options["CEILOMETER_METERS"] = ["stale", "cpu", "silent", "unknown", "stale"]
    assert healthy.faults() == {
        "test_monitor_api_connection": (
            "failed",
            "A request to Monitor API failed. Please check that the service is running and see its log.",
        ),
        "test_migrations_applied": (
            "failed",
            "Not all migrations applied, please, run 'openstack zlv db migrate'",
        ),
        "test_connection_to_zabbix": ("failed", f"Zabbix: {NO_CONNECTION}"),
        "test_gnocchi_metrics": (
            "failed",
            "Gnocchi: No recent data found for the following Gnocchi meters: silent, stale, unknown. "
            "Please make sure that Gnocchi worker is running  and configured to collect required meters.",
        ),
    }
    assert healthy.run("selfcheck").returncode == 1

    healthy.options["DB"]["NAME"] = "/no/such/file"
    healthy.options["KEYSTONE"].update(
        auth_user="demo", auth_password="demo-secret", auth_tenant="demo"
    )
    faults = healthy.faults()
    assert faults["test_migrations_applied"] == ("failed", f"Database: {NO_CONNECTION}")
    assert "lacks the role admin" in faults["test_gnocchi_metrics"][1]


def test_a_refused_listing_and_an_unreadable_version_are_told_apart(healthy, keystone, gnocchi):
    with keystone.listing("metric", f"{gnocchi.GNOCCHI_URL}/nowhere"):
        assert healthy.faults()["test_gnocchi_metrics"] == (
            "failed",
            "Failed to get data from Gnocchi service. For more details please see Gnocchi logs.",
        )
    healthy.database.query("DROP TABLE migrate_version")
    healthy.database.query("CREATE TABLE migrate_version (number INTEGER)")
    assert healthy.faults() == {
        "test_migrations_applied": ("error", "The database failed: no such column: version.")
    }


def test_features_that_are_off_are_skipped_and_a_broken_module_stops_no_other(healthy):
    healthy.options.update(ENABLE_CEILOMETER_MONITORING=False, ENABLE_ZABBIX_MONITORING=None)
    no_gnocchi = ("skipped", "Gnocchi is not enabled in config.")
    skipped = {
        "test_connection_to_gnocchi": no_gnocchi,
        "test_gnocchi_metrics": no_gnocchi,
        "test_connection_to_zabbix": ("skipped", "Zabbix is not enabled in config."),
    }
    assert healthy.faults() == skipped

    for name in ("monitor_check_broken.so", "monitor_check_old.1.so", "other.so"):
        (healthy.prefix / "lib/zelvan_monitor/selfcheck" / name).write_text("not a module")
    faults = healthy.faults()
    assert faults.pop("monitor_check_broken")[0] == "error" and faults == skipped


def test_the_configuration_check_needs_no_configuration(bare):
    base, module = bare.config_dir / "zelvan.yaml", bare.config_dir / "monitor.yaml"

    def outcome():
        return bare.faults(write=False).get("test_config_file_existence")

    assert outcome() == ("failed", f"Following configuration files are not found: {base}, {module}")
    for base_text, module_text, expected in [
        ("# nothing", "{}", ("failed", f'Config file "{base}" is empty!')),
        (
            "{}",
            "{}",
            ("failed", 'Required section "KEYSTONE" is not found in the configuration files.'),
        ),
        (
            "KEYSTONE:",
            "{}",
            (
                "failed",
                'Required section "CEILOMETER_METERS" is not found in the configuration files.',
            ),
        ),
        (
            "KEYSTONE:",
            "a: b: hunter2",
            ("error", f"{module} is not valid YAML at line 1, column 5."),
        ),
        ("KEYSTONE:", "CEILOMETER_METERS:", None),
    ]:
        base.write_text(base_text)
        module.write_text(module_text)
        assert outcome() == expected

    # A directory is there but cannot be read, so it adds nothing and is not named.
    base.unlink()
    base.mkdir()
    assert outcome() == (
        "failed",
        'Required section "KEYSTONE" is not found in the configuration files.',
    )
    module.write_text("KEYSTONE:\nCEILOMETER_METERS:")
    assert outcome() is None


def test_without_the_runner_there_is_no_report(bare):
    runner = bare.prefix / "lib/zelvan_client/functional.so"
    runner.unlink()
    assert bare.manage("selfcheck") == (1, "zelvan-client is not installed", "")
    runner.write_text("not a module")
    assert bare.manage("selfcheck") == (1, "zelvan-client is not installed", "")


def test_systemd_accepts_the_units(bare):
    units = [bare.prefix / "lib/systemd/system" / name for name in UNITS]
    verified = subprocess.run(["systemd-analyze", "verify", *units], capture_output=True, text=True)
    assert (verified.returncode, verified.stdout + verified.stderr) == (0, "")
    assert all(f"ExecStart={bare.prefix}/bin/{unit.stem}\n" in unit.read_text() for unit in units)
