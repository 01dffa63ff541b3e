"""The two listeners on real RabbitMQ."""

import contextlib
import hashlib
import json
import re
import struct
import time
import uuid
from datetime import datetime, timedelta

import pytest

from harness import free_port, peers, wait_for
from harness.service import MiB, memory, node_deleted, notification, recorded, server_deleted

QUEUE = "monitor_nova_events"
WILL_RETRY = "A message failed and comes back"
# The most that a listener's peak memory may rise over an idle one's while bodies of 1 MiB wait:
# 9 MiB of bodies, the handler's parse of one, and the sanitizer's share.
HELD = 24 * MiB


@pytest.fixture
def backed_up(site, broker, director, director_link, server):
    """An API through which `server` has been put under backup."""
    api = site.start_api()
    api.add_system(hostname=director_link.host, private_key=director.key)
    assert api.assign(server, api.add_template()).status_code == 204
    return api


def await_cleanup(site, director):
    wait_for(lambda: not site.database.assigned(), "the rows to be deleted")
    assert director.jobs() == set()


def padded(size, server_id="unknown"):
    """A real-shaped deletion of a server, unknown by default, whose body is `size` bytes long."""
    body = server_deleted(server_id)
    body["oslo.message"] = body["oslo.message"][:-1] + ', "padding": ""}'
    text = json.dumps(body).encode()
    return text[:-5] + b"p" * (size - len(text)) + text[-5:]


def add_host(zabbix):
    name = f"node {uuid.uuid4().hex}"
    zabbix.call("host.create", {"host": name, "groups": [{"groupid": "2"}]})
    return name


def test_deleting_a_server_ends_its_backups_in_every_domain(
    site, backed_up, broker, nova, keystone, director, new_director, server
):
    api, doomed, second = backed_up, nova.add_server("10.0.0.9"), new_director()
    before = director.files(), second.files()
    api.add_system(
        domain_id=keystone.KEYSTONE_SECOND_DOMAIN_ID,
        hostname=second.DIRECTOR_HOST,
        private_key=second.key,
    )
    api.assign(doomed, 1, api.add_template(name="retired"))
    api.assign(doomed, api.add_template(domain_id=keystone.KEYSTONE_SECOND_DOMAIN_ID))
    site.database.query("UPDATE backup_templates SET deleted = id WHERE name = 'retired'")
    listener = site.start_listener("nova", "--debug")

    with broker.channel() as channel:
        others = channel.queue_declare("", exclusive=True).method.queue
        channel.queue_bind(others, "nova", "notifications.info")
        nova.delete_server(doomed)
        wait_for(lambda: b"compute.instance.delete.end" in (channel.basic_get(others)[2] or b""))
    wait_for(lambda: site.database.assigned() == {f"{server}_1"})
    assert (director.files(), second.files()) == before and second.jobs() == set()
    for line in (
        "Started NovaEventsWorker.",
        f'Removing templates for instance "{doomed}".',
        "Found template ids: [1, 2, 3].",
        "Disabling templates daily, retired for backup system",
    ):
        assert line in listener.log()
    assert listener.log().count("Processing message type") == 1


@pytest.mark.parametrize(
    "items, value",
    [(128, "v" * 255), (2000, ""), (5000, "v"), (60_000, "")],
    ids=[
        "the default quota's longest values",
        "empty values",
        "one-letter values",
        "as many as Nova puts in a body of 1 MiB",
    ],
)
def test_a_server_with_many_metadata_items_loses_its_backups(
    site, backed_up, broker, nova, director, server, items, value
):
    api, doomed, before = backed_up, nova.add_server("10.0.0.9"), director.files()
    assert api.assign(doomed, 1).status_code == 204
    nova.set_metadata(doomed, {str(n): value for n in range(items)})
    # The API reads Nova's record of the server, with all its items.
    assigned = api.assign(doomed, api.add_template(name="weekly"))
    listener = site.start_listener("nova")
    nova.delete_server(doomed)

    kept = {f"{server}_1"}
    wait_for(lambda: site.database.assigned() == kept or " ERROR " in listener.log())
    errors = [line for line in listener.log().splitlines() if " ERROR " in line]
    assert (assigned.status_code, errors) == (204, []), (assigned.text, errors)
    assert site.database.assigned() == kept and director.files() == before


def test_a_deletion_that_repeats_each_name_it_is_read_by_ends_the_backups(
    site, backed_up, broker, nova, director, server
):
    """The last of the members of one name counts. A kept name is paid for at each repeat, as a
    whole read of the notification pays for it, and fits within what such a read may take."""
    doomed, before = nova.add_server("10.0.0.9"), director.files()
    assert backed_up.assign(doomed, 1).status_code == 204
    repeats = 3000
    names = '"event_type": "compute.instance.update", ' * (repeats - 1)
    payloads = f'"payload": {{"instance_id": "{server}"}}, ' * (repeats - 1)
    ids = f'"instance_id": "{server}", ' * (repeats - 1)
    text = (
        f'{{{names}"event_type": "compute.instance.delete.end", {payloads}'
        f'"payload": {{{ids}"instance_id": "{doomed}"}}, "_context_auth_token": "hunter2"}}'
    )
    listener = site.start_listener("nova")
    broker.publish("/", "nova", {"oslo.version": "2.0", "oslo.message": text})

    kept = {f"{server}_1"}
    wait_for(lambda: site.database.assigned() == kept or " ERROR " in listener.log())
    errors = [line for line in listener.log().splitlines() if " ERROR " in line]
    assert errors == []
    assert site.database.assigned() == kept and director.files() == before


@pytest.mark.concurrent
def test_doubles_and_malformed_messages_do_no_harm(site, backed_up, broker, director, server):
    listeners = [site.start_listener("nova", "--debug") for _ in range(2)]
    malformed = [
        b"hunter2",
        b"\xff",
        b"[]",
        b"[" * 100_000,
        {"oslo.message": "{hunter2"},
        {"oslo.message": {"a": 1}},
        {"oslo.message": "[]"},
        notification("oslo.message", "compute.instance.delete.end", {}),
        server_deleted(5),
    ]
    ignored = [
        {},
        {"oslo.message": ""},
        notification("oslo.message", "other", None),
        server_deleted("unknown\0"),
    ]
    for body in malformed + ignored + [server_deleted(server)] * 4:
        broker.publish("/", "nova", body)

    wait_for(
        lambda: sum(each.log().count("No template ids found. Exiting.") for each in listeners) == 4
    )
    await_cleanup(site, director)
    for listener in listeners:
        listener.stop()
    assert [broker.depth(QUEUE + suffix) for suffix in ("", ".retry", ".failed")] == [
        0,
        0,
        len(malformed),
    ]
    logs = "".join(each.log() for each in listeners)
    assert (
        logs.count(" ERROR ") == len(malformed)
        and "hunter2" not in logs
        and broker.RABBITMQ_PASSWORD not in logs
    )


def test_a_failed_message_comes_back_without_blocking_and_is_kept_after_a_day(
    site, backed_up, broker, director, director_link, server
):
    listener = site.start_listener("nova", "--debug")
    death = {
        "queue": QUEUE,
        "reason": "rejected",
        "count": 5000,
        "time": datetime.utcnow() - timedelta(hours=25),
    }
    with director_link.faulty("refuse"):
        broker.publish("/", "nova", server_deleted(server))
        broker.publish("/", "nova", server_deleted(server), headers={"x-death": [death]})
        broker.publish("/", "nova", server_deleted("another"))
        listener.await_log("No template ids found")
    assert listener.log().count(" ERROR ") == 1 and WILL_RETRY in listener.log()
    await_cleanup(site, director)
    with broker.channel() as channel:
        assert json.loads(channel.basic_get(QUEUE + ".failed")[2]) == server_deleted(server)


def test_an_oversized_message_is_kept_unread_and_memory_stays_level(
    site, backed_up, broker, director, server
):
    # Without a quarantine, ASan gives freed memory back, so the peak is what the listener held.
    listener = site.start_listener("nova", ASAN_OPTIONS="quarantine_size_mb=0")
    idle, oversized = memory(listener), padded(20 * MiB)
    assert json.loads(json.loads(oversized)["oslo.message"])["payload"]["instance_id"] == "unknown"
    broker.publish_all([oversized] * 20)
    broker.publish("/", "nova", server_deleted(server))

    await_cleanup(site, director)
    assert memory(listener) < idle + 50 * MiB
    # Each is logged once its copy is confirmed, and acknowledged.
    listener.await_log(" ERROR ", times=20)
    assert broker.depth(QUEUE + ".failed") == 20
    with broker.channel() as channel:
        assert channel.basic_get(QUEUE + ".failed", auto_ack=True)[2] == oversized
    log = listener.log()
    assert log.count(" ERROR ") == 20 and "hunter2" not in log and "ppp" not in log
    assert re.search(rf"{len(oversized)} bytes.* {QUEUE}\b.*delivery tag \d+", log), log


def global_windows(link):
    """The deliveries to which the listener behind `link` limited its channels as a whole, which a
    current broker refuses by closing the channel."""
    return [
        struct.unpack(">H", arguments[4:6])[0]
        for number in range(link.accepted)
        for class_id, method_id, arguments in link.amqp_methods(number)
        if (class_id, method_id) == (60, 10) and arguments[6] & 1
    ]


def test_what_waits_while_a_handler_runs_is_bounded(
    site, backed_up, broker, director, server, link_to
):
    link = link_to(broker.port)
    link.recording, site.options["RABBIT"]["PORT"] = True, link.port
    listener = site.start_listener("nova", "--debug", ASAN_OPTIONS="quarantine_size_mb=0")
    idle, go, waiting = memory(listener), director.dir / uuid.uuid4().hex, padded(MiB - 1024)
    with director.console_replaced(f"while [ ! -e {go} ]; do sleep 0.1; done"):
        broker.publish("/", "nova", server_deleted(server))
        listener.await_log("Disabling templates")
        broker.publish_all([waiting] * 90)
        # Until the listener holds the 8 that fit and has handed the rest back, or has read nearly
        # all that the broker has.
        wait_for(
            lambda: broker.depth(QUEUE) == 90 - 8 or memory(listener, "VmRSS") > idle + 80 * MiB
        )
        # One handed back comes again only once the handler is through with one: nothing spins.
        handed_back = listener.log().count("until there is room")
        assert handed_back > 0
        time.sleep(3)
        assert listener.log().count("until there is room") == handed_back
        go.touch()
        await_cleanup(site, director)
    go.unlink()
    # Those handed back come again later, and then each is handled once.
    unknown = 'Removing templates for instance "unknown"'
    wait_for(lambda: listener.log().count(unknown) == 90)
    broker.publish("/", "nova", server_deleted("last"))
    listener.await_log('Removing templates for instance "last"')
    assert listener.log().count(unknown) == 90
    assert global_windows(link) == []
    assert memory(listener) < idle + HELD and " ERROR " not in listener.log(), (
        memory(listener) - idle
    )


def test_what_was_sent_behind_a_handed_back_message_comes_first_and_then_it_does(
    site, backed_up, broker, director, server
):
    # All are sent at once to a listener started over them, whose handler holds the first; 8 of
    # the large ones fit beside it.
    site.start_listener("nova").stop()
    large, small = [f"large {n}" for n in range(10)], [f"small {n}" for n in range(3)]
    broker.publish("/", "nova", server_deleted(server))
    broker.publish_all([padded(MiB - 1024, name) for name in large])
    broker.publish_all([json.dumps(server_deleted(name)) for name in small])
    go = director.dir / uuid.uuid4().hex
    with director.console_replaced(f"while [ ! -e {go} ]; do sleep 0.1; done"):
        listener = site.start_listener("nova", "--debug")
        listener.await_log("until there is room", times=2)
        go.touch()
        await_cleanup(site, director)
    go.unlink()
    wait_for(lambda: listener.log().count("No template ids found") == len(large + small))
    handled = re.findall(r'Removing templates for instance "(.*)"', listener.log())
    assert handled == [server, *large[:8], *small, *large[8:]]


@pytest.mark.parametrize(
    "failing, size, count",
    [("malformed", 20 * MiB, 30), ("malformed", MiB - 1024, 90), ("refused", MiB - 1024, 90)],
)
def test_a_failing_message_before_a_backlog_keeps_memory_within_the_bound(
    site, backed_up, broker, director, director_link, server, failing, size, count
):
    # A listener started over a backlog has every delivery that the prefetch allows behind the
    # message that it gives up on or puts back.
    refused, sanitizer = failing == "refused", {"ASAN_OPTIONS": "quarantine_size_mb=0"}
    listener = site.start_listener("nova", **sanitizer)
    idle = memory(listener)
    listener.stop()
    with director_link.faulty("refuse") if refused else contextlib.nullcontext():
        broker.publish("/", "nova", server_deleted(server) if refused else b"hunter2")
        broker.publish_all([padded(size)] * count)
        if not refused:
            broker.publish("/", "nova", server_deleted(server))
        listener = site.start_listener("nova", **sanitizer)
        if refused:
            listener.await_log(WILL_RETRY)

    await_cleanup(site, director)
    assert memory(listener) < idle + HELD, memory(listener) - idle
    kept = (not refused) + (count if size > MiB else 0)
    wait_for(lambda: broker.depth(QUEUE + ".failed") == kept)
    listener.await_log(" ERROR ", times=kept)
    log = listener.log()
    assert log.count(" ERROR ") == kept and "hunter2" not in log


@pytest.mark.parametrize("as_text", [False, True], ids=["body", "notification's text"])
def test_a_backlog_of_many_small_values_fails_within_the_bound(
    site, backed_up, broker, director, server, as_text
):
    # About 20 MiB, as the operator's documents say, and what the sanitizer adds to it.
    sanitizer, bound = {"ASAN_OPTIONS": "quarantine_size_mb=0"}, 30 * MiB
    listener = site.start_listener("nova", **sanitizer)
    idle = memory(listener)
    listener.stop()
    # A listener reads only the notification's text and what its handlers need of the notification;
    # here the value in each is made of many small ones.
    values = "[" + ",".join(["{}"] * ((MiB - 1024) // 3)) + "]"
    if as_text:
        body = json.dumps({"oslo.message": '{"event_type": ' + values + "}"})
    else:
        body = '{"oslo.message": ' + values + "}"
    broker.publish_all([body] * 90)
    broker.publish("/", "nova", server_deleted(server))
    listener = site.start_listener("nova", **sanitizer)

    wait_for(lambda: not site.database.assigned() or memory(listener) > idle + bound)
    growth = memory(listener) - idle
    assert growth < bound, f"the peak grew by {growth // MiB} MiB"
    await_cleanup(site, director)
    refusal = f"kept in {QUEUE}.failed. It is made of values that would take too much memory."
    listener.await_log(refusal, times=90)
    log = listener.log()
    assert broker.depth(QUEUE + ".failed") == 90
    assert log.count(" ERROR ") == log.count(refusal) == 90


def test_a_listener_stopped_over_a_backlog_drops_what_it_is_still_sent(
    site, backed_up, broker, director, server
):
    listener = site.start_listener("nova", "--debug", ASAN_OPTIONS="quarantine_size_mb=0")
    idle, go = memory(listener), director.dir / uuid.uuid4().hex
    with director.console_replaced(f"while [ ! -e {go} ]; do sleep 0.1; done"):
        broker.publish("/", "nova", server_deleted(server))
        listener.await_log("Disabling templates")
        broker.publish_all([padded(MiB - 1024)] * 10 + [padded(20 * MiB)] * 20)
        # The listener holds 8 of the small ones and has handed back the others, and the broker
        # sends nothing more until the handler ends; the big ones that it had sent are set aside.
        wait_for(lambda: broker.depth(QUEUE) + broker.depth(QUEUE + ".failed") == 2 + 20)
        listener.process.terminate()
        go.touch()
        peak = idle
        while listener.process.poll() is None:
            with contextlib.suppress(OSError, TypeError):  # Until it has gone.
                peak = memory(listener)
        listener.stop()
    go.unlink()
    assert peak < idle + HELD, peak - idle
    await_cleanup(site, director)
    site.start_listener("nova")
    wait_for(lambda: broker.depth(QUEUE + ".failed") == 20)


@pytest.mark.parametrize("outcome", ["handled", "failed"])
def test_a_slow_handler_keeps_the_connection_and_what_waits_behind_it_is_handled_once(
    site, backed_up, broker, director, server, outcome
):
    # Deliveries of 1 MiB wait behind a clean-up that takes far longer than the broker's send
    # time-out (3 s in the test peer), and then ends or fails.
    listener = site.start_listener("nova", "--debug", ASAN_OPTIONS="quarantine_size_mb=0")
    idle, go, failed = memory(listener), director.dir / uuid.uuid4().hex, outcome == "failed"
    held = f"while [ ! -e {go} ]; do sleep 0.1; done; " + (
        director.keeper_killer(server) if failed else ""
    )
    with director.first_reload_wrapped(before=held):
        broker.publish("/", "nova", server_deleted(server))
        listener.await_log("Disabling templates")
        broker.publish_all([padded(MiB - 1024)] * 20)
        time.sleep(10)
        go.touch()
        # The failed one waits in the retry queue for 15 s meanwhile.
        unknown = 'Removing templates for instance "unknown"'
        wait_for(lambda: listener.log().count(unknown) == 20, timeout=12)
        await_cleanup(site, director)
    go.unlink()
    log = listener.log()
    handled = [line for line in log.splitlines() if "Removing templates for instance" in line]
    assert len(handled) == 21 + failed and handled[-1 if failed else 0].endswith(f'"{server}".')
    assert "Lost the broker" not in log and log.count(WILL_RETRY) == failed
    assert memory(listener) < idle + HELD, memory(listener) - idle
    assert [broker.depth(QUEUE + suffix) for suffix in ("", ".retry", ".failed")] == [0, 0, 0]


def test_a_listener_stopped_while_it_sets_messages_aside_keeps_each_once(
    site, backed_up, broker, director, server
):
    listener, go = site.start_listener("nova", "--debug"), director.dir / uuid.uuid4().hex
    with director.console_replaced(f"while [ ! -e {go} ]; do sleep 0.1; done"):
        broker.publish("/", "nova", server_deleted(server))
        listener.await_log("Disabling templates")
        broker.publish_all([padded(2 * MiB)] * 20)
        wait_for(lambda: broker.depth(QUEUE + ".failed") == 20)
        listener.process.terminate()
        time.sleep(2)
        go.touch()
        listener.stop()
    go.unlink()
    await_cleanup(site, director)
    assert [broker.depth(QUEUE + suffix) for suffix in ("", ".failed")] == [0, 20]
    assert listener.log().count(" ERROR ") == 20


def test_a_stop_waits_for_the_copies_that_the_broker_confirms_late(
    site, backed_up, broker, director, server, link_to
):
    # A busy broker confirms late; here the answers to the listener's first connection, the one
    # that publishes, are held back while the listener stops.
    link = link_to(broker.port)
    site.options["RABBIT"]["PORT"] = link.port
    listener, go = site.start_listener("nova", "--debug"), director.dir / uuid.uuid4().hex
    with director.console_replaced(f"while [ ! -e {go} ]; do sleep 0.1; done"):
        broker.publish("/", "nova", server_deleted(server))
        listener.await_log("Disabling templates")
        with link.holding(0):
            broker.publish_all([padded(2 * MiB)] * 5)
            wait_for(lambda: broker.depth(QUEUE + ".failed") == 5)
            listener.process.terminate()
            go.touch()
            time.sleep(2)
        listener.stop()
    go.unlink()
    assert [broker.depth(QUEUE + suffix) for suffix in ("", ".failed")] == [0, 5]
    assert listener.log().count(" ERROR ") == 5


def test_a_stop_ends_although_the_broker_answers_nothing(site, broker, link_to):
    # Neither the copies' confirmations nor the answers to closing either connection come: the
    # listener waits 10 s for each, and a generous margin shows only that it does not hang.
    link = link_to(broker.port)
    site.options["RABBIT"]["PORT"] = link.port
    listener = site.start_listener("nova")
    listener.await_log("Consuming from")
    with link.holding(0):
        broker.publish_all([padded(2 * MiB)] * 3)
        wait_for(lambda: broker.depth(QUEUE + ".failed") == 3)
        with link.holding(0, 1):
            listener.process.terminate()
            listener.process.wait(60)
    listener.stop()
    # The copies were never confirmed, so their messages are also back in the main queue.
    wait_for(lambda: broker.depth(QUEUE) == 3)
    assert broker.depth(QUEUE + ".failed") == 3 and " ERROR " not in listener.log()


def test_sigterm_ends_a_listener_whose_copy_the_broker_blocks(site, broker):
    site.start_listener("nova").stop()
    broker.publish("/", "nova", padded(60 * MiB))
    with broker.memory_alarm():
        listener = site.start_listener("nova")
        wait_for(broker.blocks_a_connection)
        time.sleep(2)
        listener.process.terminate()
        listener.process.wait(10)
        listener.stop()
    wait_for(lambda: broker.depth(QUEUE) == 1)
    assert broker.depth(QUEUE + ".failed") == 0 and "resource alarm" in listener.log()


@pytest.mark.parametrize(
    "failing, stopped",
    [("malformed", False), ("malformed", True), ("oversized", False)],
    ids=["malformed", "malformed, stopped", "oversized"],
)
def test_a_listener_waits_out_an_alarm_while_it_sets_a_message_aside(
    site, backed_up, broker, director, server, failing, stopped
):
    # The listener starts over the backlog under a memory alarm that outlasts both its wait for an
    # answer and the broker's patience with a connection that sends no heartbeats. The oversized body
    # still fits in the sockets once the broker stops reading its copy, so the broker can go on
    # writing to the consuming connection.
    site.start_listener("nova").stop()
    broker_log = len(broker.log())
    aside = b"hunter2" if failing == "malformed" else padded(6 * MiB)
    behind = [server_deleted("unknown")] * 9 + [server_deleted(server)]
    broker.publish_all([aside] + [json.dumps(body) for body in behind])
    with broker.memory_alarm():
        listener = site.start_listener("nova", "--debug")
        wait_for(broker.blocks_a_connection)
        if stopped:
            time.sleep(2)
            listener.process.terminate()
            listener.process.wait(10)
            listener.stop()
        else:
            time.sleep(30)
    if stopped:
        # The message stays where it was, and is not put into `.failed` once the broker reads again.
        wait_for(lambda: broker.depth(QUEUE) == 1 + len(behind))
        time.sleep(3)
        assert broker.depth(QUEUE + ".failed") == 0
    else:
        await_cleanup(site, director)
        wait_for(lambda: broker.depth(QUEUE + ".failed") == 1)
        listener.await_log(" ERROR ")
        assert broker.depth(QUEUE) == 0
    log = listener.log()
    assert "resource alarm" in log and "Lost the broker" not in log, log
    assert log.count(" ERROR ") == (0 if stopped else 1), log
    assert log.count('Removing templates for instance "unknown"') == (0 if stopped else 9)
    assert "missed heartbeats" not in broker.log()[broker_log:]


def test_messages_reach_their_queues_after_someone_deleted_them(
    site, backed_up, broker, director, director_link, server
):
    listener = site.start_listener("nova")
    with broker.channel() as channel:
        for suffix in (".retry", ".failed"):
            channel.queue_delete(QUEUE + suffix)
    with director_link.faulty("refuse"):
        broker.publish("/", "nova", b"hunter2")
        broker.publish("/", "nova", server_deleted(server))
        listener.await_log(WILL_RETRY)
    await_cleanup(site, director)
    with broker.channel() as channel:
        assert channel.basic_get(QUEUE + ".failed")[2] == b"hunter2"
        channel.queue_delete(QUEUE + ".failed")
    # A copy that the broker cannot route comes back, and the message with it, once it can.
    broker.publish("/", "nova", padded(2 * MiB))
    listener.await_log("Consuming from", times=2)
    wait_for(lambda: broker.depth(QUEUE + ".failed") == 1)


def test_a_listener_killed_in_its_handler_loses_nothing(site, backed_up, broker, director, server):
    listener = site.start_listener("nova")
    with director.console_replaced(f"kill -KILL {listener.process.pid}; exit 1"):
        broker.publish("/", "nova", server_deleted(server))
        listener.process.wait(60)
    listener.kill()
    assert site.database.assigned()
    site.start_listener("nova")
    await_cleanup(site, director)


@pytest.mark.concurrent
def test_a_handler_of_a_minute_keeps_the_connection_and_sigterm_waits_for_it(
    site, backed_up, broker, director, server
):
    listener = site.start_listener("nova", "--debug")
    # Two slow refusals and then the real reload: each step is within its deadline.
    slow = f"sleep 20; mkdir {director.dir}/1 || mkdir {director.dir}/2 && echo 'failed to reload' && exit"
    with director.console_replaced(slow):
        broker.publish("/", "nova", server_deleted(server))
        listener.await_log("Disabling templates")
        listener.stop()
    assert not site.database.assigned() and "WARNING" not in listener.log()
    assert [broker.depth(QUEUE + suffix) for suffix in ("", ".retry")] == [0, 0]


def test_cleanup_goes_on_after_the_broker_and_the_database_restart(bare, postgresql, request):
    bare.use(postgresql.new_database())
    site, _, broker, director, server = map(
        request.getfixturevalue, ("site", "backed_up", "broker", "director", "server")
    )
    listener = site.start_listener("nova")
    broker.run("restart")
    listener.await_log("Consuming from", times=2)
    with broker.channel() as channel:
        channel.queue_delete(QUEUE)
    listener.await_log("Consuming from", times=3)

    postgresql.stop()
    try:
        broker.publish("/", "nova", server_deleted(server))
        listener.await_log(WILL_RETRY)
    finally:
        postgresql.start()
    await_cleanup(site, director)


@pytest.mark.parametrize(
    "exists_as, configured", [(None, True), (None, False), (True, False), (False, True)]
)
def test_an_exchange_keeps_its_owners_flags(bare, broker, exists_as, configured):
    bare.options["RABBIT"]["DURABLE_EXCHANGES"] = configured
    with broker.channel("platform") as channel:
        channel.exchange_delete("zelvan")
        if exists_as is not None:
            channel.exchange_declare("zelvan", "topic", durable=exists_as)
        bare.start_listener("zelvan")
        declared = channel.exchange_declare(
            "zelvan", "topic", durable=configured if exists_as is None else exists_as
        )
    assert declared.method.NAME == "Exchange.DeclareOk"


@pytest.mark.parametrize(
    "kind, description",
    [("nova", "Monitor Nova events listener"), ("zelvan", "Monitor Zelvan events listener")],
)
def test_each_listener_tells_its_own_purpose_and_log_file(bare, kind, description):
    bare.options.update(
        MONITOR_NOVA_LISTENER_LOGFILE=str(bare.dir / "nova.log"),
        MONITOR_ZELVAN_LISTENER_LOGFILE=str(bare.dir / "zelvan.log"),
    )
    shown = bare.run(f"{kind}-listener", "--help")
    assert shown.returncode == 0 and shown.stdout.startswith(f"{description}\nUsage:")
    assert f"Log file location (default: {bare.dir / kind}.log)" in shown.stdout


@pytest.mark.parametrize(
    "kind, worker", [("nova", "NovaEventsWorker"), ("zelvan", "ZelvanEventsWorker")]
)
def test_a_broker_that_is_away_or_refuses_at_start_ends_the_program(bare, broker, kind, worker):
    for fault in ({"PASSWORD": "hunter2"}, {"PORT": free_port()}):
        bare.options["RABBIT"].update(fault)
        result = bare.run(f"{kind}-listener")
        started, failed = result.stderr.splitlines()
        assert result.returncode == 1 and started.endswith(f"Started {worker}.")
        assert " ERROR " in failed and "hunter2" not in failed


def test_a_deleted_node_loses_its_host_also_when_something_is_down(
    site, broker, zabbix, keystone, link_to
):
    link = link_to(zabbix.port)
    site.options["ZABBIX"]["URL"] = f"http://127.0.0.1:{link.port}"
    api, listener = site.start_api(), site.start_listener("zelvan")
    api.add_template()
    names = [add_host(zabbix) for _ in range(3)]

    broker.publish("platform", "zelvan", node_deleted(names[0]))
    listener.await_log("The catalogue has no endpoint of type monitor")
    with keystone.listing("monitor", api.url):
        with link.faulty("refuse"):
            broker.publish("platform", "zelvan", node_deleted(names[1]))
            listener.await_log("Unable to connect to Zabbix.")
        hopeless = [
            "no-such-host",
            "",
            "..",
            "../../backup-templates/1",
            f"{names[2]}?x",
            f"{names[2]}\0",
        ]
        for name in hopeless:
            broker.publish("platform", "zelvan", node_deleted(name))
        listener.await_log(
            " ERROR zelvan_monitor.workers.platform_event_worker ", times=len(hopeless)
        )
        wait_for(lambda: not zabbix.hosts(names[0]) and not zabbix.hosts(names[1]))
    assert zabbix.hosts(names[2]) and api.get("/backup-templates/count") == {"count": 1}
    assert listener.log().count(" ERROR ") == len(hopeless)


def test_the_administrators_token_is_renewed(bare, broker, zabbix):
    with peers.Keystone(token_seconds=6) as brief:
        bare.use_keystone(brief)
        brief.run("add-service", "monitor", "monitor", bare.start_api().url)
        listener = bare.start_listener("zelvan")
        for pause in (0, 7):
            time.sleep(pause)
            name = add_host(zabbix)
            broker.publish("platform", "zelvan", node_deleted(name))
            wait_for(lambda: not zabbix.hosts(name))
    assert " ERROR " not in listener.log()


@pytest.mark.parametrize("database", ["mysql", "postgresql"], indirect=True)
def test_a_clean_up_that_loses_its_lock_fails_and_its_message_comes_back(
    database, site, backed_up, broker, director, server
):
    listener = site.start_listener("nova")
    with director.first_reload_held() as gate:
        broker.publish("/", "nova", server_deleted(server))
        wait_for(gate.exists)
        database.end_other_sessions()
        gate.unlink()
        wait_for(lambda: WILL_RETRY in listener.log() or not site.database.assigned())
        assert WILL_RETRY in listener.log() and site.database.assigned() == {f"{server}_1"}
    assert " ERROR toolkit.sql.named_locks " in listener.log()
    await_cleanup(site, director)


@contextlib.contextmanager
def lock_held(database, name):
    """Holds one of the service's locks from a session of its own, as a change that hangs does."""
    key = int.from_bytes(hashlib.sha256(name.encode()).digest()[:7], "big")
    with contextlib.closing(database.connect()) as connection:
        connection.cursor().execute("SELECT pg_advisory_lock(%s)", (key,))
        yield


@pytest.mark.parametrize("database", ["postgresql"], indirect=True)
def test_a_clean_up_whose_server_is_locked_comes_back_and_lets_the_others_pass(
    database, site, backed_up, broker, director, server
):
    listener = site.start_listener("nova", "--debug")
    with lock_held(database, f"server {server}"):
        broker.publish("/", "nova", server_deleted(server))
        broker.publish_all([json.dumps(server_deleted("unknown"))] * 20)
        wait_for(lambda: listener.log().count("No template ids found") == 20, "the others", 60)
        assert site.database.assigned() == {f"{server}_1"}
    await_cleanup(site, director)
    log = listener.log()
    assert f"{WILL_RETRY} in 15 s. Timed out waiting for another change to finish." in log
    assert " ERROR " not in log


# The director reloads the removal but answers after the keeper has stopped waiting, from a slow
# console or a director still busy with it; or the keeper of the removal is killed after the
# reload.
@pytest.mark.parametrize("stage", ["answered late", "director busy", "keeper killed"])
def test_a_failed_clean_up_is_undone_and_its_message_comes_back(
    site, backed_up, broker, director, server, stage
):
    listener, kept = site.start_listener("nova"), {f"{server}_1"}
    after = {
        "answered late": "sleep 40",
        "director busy": director.busy(40),
        "keeper killed": director.keeper_killer(server),
    }[stage]
    with director.first_reload_wrapped("", after):
        broker.publish("/", "nova", server_deleted(server))
        wait_for(lambda: WILL_RETRY in listener.log())
        assert recorded(site, director) == (kept, kept, kept)
    await_cleanup(site, director)
    assert recorded(site, director) == (set(), set(), set())
