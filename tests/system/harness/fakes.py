"""Stand-ins for what a real peer will not do on demand."""

import contextlib
import http.server
import json
import socket
import struct
import threading

from . import free_port

FAULTS = ("refuse", "reset", "stall", "rubbish")


def _in_background(target, *arguments):
    threading.Thread(target=target, args=arguments, daemon=True).start()


def _drop(connection):
    """Ends a connection abruptly, also for a thread that is reading from it."""
    with contextlib.suppress(OSError):
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.shutdown(socket.SHUT_RD)
    connection.close()


class Link:
    """A TCP relay in front of a peer that can be given one of the FAULTS.

    The fault holds for open connections too. With `after`, it begins only once that many bytes of a
    connection's answers have passed.
    """

    def __init__(self, target, address=None):
        self.target, self.address = target, address or ("127.0.0.1", free_port())
        self.port = self.address[1]
        self.fault, self.after, self.accepted, self.connections = None, 0, 0, []
        self.held, self.released = (), threading.Event()
        self.recording, self.requests = False, {}
        self._listen()

    def amqp_methods(self, number):
        """The AMQP methods that the connection accepted as `number`, from 0, has sent, as (class,
        method, arguments); `recording` must be on from before it was accepted."""
        data, methods = bytes(self.requests.get(number, b""))[len(b"AMQP\0\0\x09\x01") :], []
        while len(data) >= 7:
            kind, _, size = struct.unpack(">BHI", data[:7])
            if kind == 1:
                methods.append((*struct.unpack(">HH", data[7:11]), data[11 : 7 + size]))
            data = data[8 + size :]
        return methods

    @contextlib.contextmanager
    def holding(self, *numbers):
        """Holds back the answers to the connections accepted as `numbers`, from 0, until the block
        ends, as a peer does that is slow to answer; then they pass, in order."""
        self.held = numbers
        self.released.clear()
        try:
            yield
        finally:
            self.held = ()
            self.released.set()

    @contextlib.contextmanager
    def faulty(self, fault, after=0):
        self.fault, self.after = fault, after
        if fault == "refuse":
            self.close()
        try:
            yield
        finally:
            self.close()
            self.fault = None
            self._listen()

    def close(self):
        for connection in (self.listener, *self.connections):
            _drop(connection)
        self.connections = []

    def _listen(self):
        self.listener = socket.create_server(self.address, backlog=1024)
        _in_background(self._accept, self.listener)

    def _accept(self, listener):
        with contextlib.suppress(OSError):
            while True:
                near = listener.accept()[0]
                self.accepted += 1
                self.connections.append(near)
                if self.fault == "stall" and not self.after:
                    continue
                far = socket.create_connection(self.target)
                self.connections.append(far)
                self.requests[self.accepted - 1] = bytearray()
                _in_background(self._relay, near, far, None, self.requests[self.accepted - 1])
                _in_background(self._relay, far, near, self.accepted - 1)

    def _relay(self, source, sink, answers_to=None, requests=None):
        """`answers_to` is the number of the connection whose answers these are, if they are; the
        requests are kept in `requests` while `recording`."""
        is_answer = answers_to is not None
        passed = 0
        with contextlib.suppress(OSError):
            sink.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            while data := source.recv(65536):
                passed += len(data)
                if requests is not None and self.recording:
                    requests += data
                fault = self.fault if is_answer and passed > self.after else None
                if fault == "stall":
                    return
                if fault == "reset":
                    sink.sendall(data[: len(data) // 2])
                    break
                if is_answer and answers_to in self.held:
                    self.released.wait()
                sink.sendall(bytes(byte ^ 0x5A for byte in data) if fault == "rubbish" else data)
            else:
                sink.shutdown(socket.SHUT_WR)
                return
        _drop(sink)
        _drop(source)


class Recorder(http.server.ThreadingHTTPServer):
    """An HTTP server that keeps each POST and answers as `answer(body)` says: (status, bytes)."""

    def __init__(self, answer):
        self.answer, self.requests = answer, []
        super().__init__(("127.0.0.1", free_port()), _RecordingHandler)
        self.url = f"http://127.0.0.1:{self.server_port}"
        _in_background(self.serve_forever, 0.02)

    def __exit__(self, *_):
        self.shutdown()
        self.server_close()


class _RecordingHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.body = self.rfile.read(int(self.headers["Content-Length"]))
        self.server.requests.append(self)
        status, body = self.server.answer(self.body)
        self.send_response(status)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *_):
        pass


class RecordingZabbix(Recorder):
    """Answers each method from `results`: a result, or (status, bytes) for a whole answer."""

    def __init__(self):
        self.results = {"user.login": "T"}
        super().__init__(self._answer)

    def _answer(self, body):
        result = self.results.get(json.loads(body)["method"], [])
        return (
            result if isinstance(result, tuple) else (200, json.dumps({"result": result}).encode())
        )

    def take(self):
        """The bodies received since the last call."""
        bodies = [request.body.decode("ascii") for request in self.requests]
        self.requests.clear()
        return bodies
