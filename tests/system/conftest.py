"""Peers start on first use and serve all tests of a worker; a deployment serves one test."""

import contextlib

import pytest

pytest.register_assert_rewrite("harness")

from harness import peers
from harness.fakes import Link
from harness.service import Deployment

ENGINES = ("sqlite", "mysql", "postgresql")


def shared(start):
    """A session fixture for a peer that `start(request)` starts."""

    @pytest.fixture(scope="session")
    def fixture(request):
        with start(request.getfixturevalue) as peer:
            yield peer

    return fixture


keystone = shared(lambda need: peers.Keystone())
broker_server = shared(lambda need: peers.Broker())
nova = shared(lambda need: peers.Nova(need("keystone"), need("broker_server")))
gnocchi = shared(lambda need: peers.Gnocchi(need("keystone")))
zabbix_server = shared(lambda need: peers.Zabbix())
mysql = shared(lambda need: peers.DatabaseServer("mysql"))
postgresql = shared(lambda need: peers.DatabaseServer("postgresql"))


@pytest.fixture(scope="session")
def server(nova):
    """The id of a member's server that no test deletes."""
    return nova.add_server("10.0.0.5,192.0.2.5")


@pytest.fixture
def bare(tmp_path):
    """A deployment that knows no peer."""
    with Deployment(tmp_path) as deployment:
        yield deployment


@pytest.fixture
def site(bare, keystone):
    """A deployment with Keystone."""
    bare.use_keystone(keystone)
    return bare


@pytest.fixture(params=ENGINES)
def database(request, bare):
    """Runs the test once on each kind of database."""
    if request.param != "sqlite":
        bare.use(request.getfixturevalue(request.param).new_database())
    return bare.database


@pytest.fixture
def zabbix(zabbix_server, bare):
    bare.options["ZABBIX"] = zabbix_server.options()
    return zabbix_server


@pytest.fixture
def broker(broker_server, bare):
    broker_server.delete_queues()
    bare.options["RABBIT"] = broker_server.options()
    return broker_server


@pytest.fixture
def new_director(bare):
    with contextlib.ExitStack() as running:

        def start():
            director = running.enter_context(peers.Director())
            bare.trust(director)
            return director

        yield start


@pytest.fixture
def director(new_director):
    return new_director()


@pytest.fixture
def link_to():
    """Makes a Link to a port of 127.0.0.1, or from one address to another."""
    with contextlib.ExitStack() as links:

        def make(target, address=None):
            target = ("127.0.0.1", target) if isinstance(target, int) else target
            return links.enter_context(contextlib.closing(Link(target, address)))

        yield make


@pytest.fixture
def director_link(bare, director, link_to):
    """A Link to the director's sshd from a host that is trusted as well."""
    link = link_to((director.DIRECTOR_HOST, 22), (peers.free_address(), 22))
    link.host = link.address[0]
    bare.trust(director, link.host)
    return link
