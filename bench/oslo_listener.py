"""The yardstick for draining a queue: an oslo.messaging listener that handles nothing."""

import sys

import oslo_messaging
from oslo_config import cfg


class Endpoint:
    def info(self, context, publisher_id, event_type, payload, metadata):
        if event_type == "compute.instance.delete.end":
            print("Removing templates", flush=True)


# The same prefetch as our listeners'; without a limit it would fetch the whole queue first.
transport = oslo_messaging.get_notification_transport(cfg.CONF, url=sys.argv[1])
cfg.CONF.set_override("rabbit_qos_prefetch_count", 100, group="oslo_messaging_rabbit")
target = oslo_messaging.Target(exchange="nova", topic="notifications")
listener = oslo_messaging.get_notification_listener(
    transport, [target], [Endpoint()], executor="threading", pool="yardstick"
)
listener.start()
print("Consuming from", flush=True)
listener.wait()
