"""What the system tests, and the benchmark, use to run the service among its peers."""

import itertools
import os
import socket
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("ZELVAN_BUILD", ROOT / "build/debug")).resolve()

# Parallel workers each have their own ports and addresses. The ports lie below the ephemeral ones.
_WORKER = int(os.environ.get("PYTEST_XDIST_WORKER", "gw0")[2:])
_ports = itertools.cycle(range(10000 + 2000 * _WORKER, 12000 + 2000 * _WORKER, 4))
_hosts = itertools.count(1)


def free_port():
    """A port that is free, as are the three after it."""
    for port in _ports:
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) != 0:
                return port


def free_address():
    return f"127.7.{_WORKER}.{next(_hosts)}"


def wait_for(condition, what="the condition", timeout=120):
    """Returns the first true result. The time-out only ends a hopeless wait."""
    deadline = time.monotonic() + timeout
    while not (result := condition()):
        assert time.monotonic() < deadline, f"gave up waiting for {what}"
        time.sleep(0.02)
    return result
