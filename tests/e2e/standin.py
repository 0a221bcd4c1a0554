"""The stand-in service: HTTPS on the namespace's loopback with routes a test sets.

Routes and the request log may be used from any thread; the server runs on
threads of its own.
"""

import http.server
import json
import socket
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from typing import Callable

DEFAULT_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in</title></head>
<body style="margin:0;background:#1f6f5c;color:#fff;font:32px sans-serif">
<h1 style="margin:0;padding:80px">Brindal stand-in</h1>
<div style="background:#f2c14e;height:200px"></div>
</body></html>
"""


@dataclass
class Request:
    method: str
    host: str  # the Host header, lower case, without a port
    path: str  # path and query as sent
    headers: list  # (name, value) pairs in the order received
    body: bytes
    time: float  # time.monotonic() when the request had been read

    def header(self, name, default=None):
        name = name.lower()
        for key, value in self.headers:
            if key.lower() == name:
                return value
        return default

    @property
    def url_path(self):
        return urllib.parse.urlsplit(self.path).path

    @property
    def query(self):
        return urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)

    @property
    def is_navigation(self):
        """A top-level page load rather than a fetch: Sec-Fetch-Mode when sent, else an HTML Accept."""
        mode = self.header("Sec-Fetch-Mode")
        if mode is not None:
            return mode == "navigate"
        return "text/html" in (self.header("Accept") or "")

    def __str__(self):
        return f"{self.method} https://{self.host}{self.path}"


@dataclass
class Response:
    status: int = 200
    body: bytes = b""
    headers: dict = field(default_factory=dict)
    delay: float = 0.0  # seconds before answering
    hang: object = None  # True: until release() or close; a number: that many seconds; then drop
    drop: bool = False  # close the connection without an answer
    cut_after: object = None  # a number: send that many bytes of the body, then hang as above
    stream: object = None  # a callable giving the body's pieces: sent chunked, without a length


class StandIn:
    def __init__(self, certificates, address="127.0.0.1", port=443):
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(certificates.server_cert, certificates.server_key)
        self._context.set_alpn_protocols(["http/1.1"])
        self._address = (address, port)
        self._lock = threading.Condition()
        self._routes = {}
        self._log = []
        self.errors = []  # handshake and handler failures, as text
        self._connections = set()
        self._threads = []
        self._listener = None
        self._accept_thread = None
        self._stopping = False
        self._release = threading.Event()
        self.set_page("/", DEFAULT_PAGE)

    # Routes. `host` limits a route to one host; routes without one serve every host.

    def set_response(self, path, response, host=None):
        with self._lock:
            self._routes[(host, path)] = response

    def set_handler(self, path, handler: Callable[[Request], Response], host=None):
        self.set_response(path, handler, host)

    def set_route(self, path, body=b"", status=200, content_type="text/plain; charset=utf-8",
                  headers=None, host=None, delay=0.0, hang=None, drop=False, cut_after=None):
        if isinstance(body, str):
            body = body.encode()
        all_headers = {"Content-Type": content_type}
        all_headers.update(headers or {})
        self.set_response(path, Response(status, body, all_headers, delay, hang, drop, cut_after), host)

    def set_page(self, path, html, status=200, **options):
        self.set_route(path, html, status, "text/html; charset=utf-8", **options)

    def set_json(self, path, value, status=200, **options):
        self.set_route(path, json.dumps(value), status, "application/json", **options)

    def set_file(self, path, data, filename=None, content_type="application/octet-stream", **options):
        headers = dict(options.pop("headers", None) or {})
        if filename:
            headers["Content-Disposition"] = f'attachment; filename="{filename}"'
        self.set_route(path, data, 200, content_type, headers=headers, **options)

    def remove_route(self, path, host=None):
        with self._lock:
            self._routes.pop((host, path), None)

    def release(self):
        """Lets every hanging request go (each then ends without an answer)."""
        with self._lock:
            event, self._release = self._release, threading.Event()
        event.set()

    # The request log.

    @property
    def requests(self):
        with self._lock:
            return list(self._log)

    def mark(self):
        """An index for wait_for_request(since=…): only later requests count."""
        with self._lock:
            return len(self._log)

    def wait_for_request(self, predicate=None, timeout=30.0, since=0):
        """The first logged request (from index `since`) that matches; a path text matches that path."""
        if isinstance(predicate, str):
            wanted = predicate
            predicate = lambda r: r.url_path == wanted  # noqa: E731
        predicate = predicate or (lambda r: True)
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for request in self._log[since:]:
                    if predicate(request):
                        return request
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = "\n  ".join(str(r) for r in self._log) or "(none)"
                    raise TimeoutError(f"no matching request within {timeout}s; requests seen:\n  {seen}")
                self._lock.wait(left)

    # Connections.

    def start(self):
        self.accept()

    def refuse(self):
        """Stops listening and ends open connections: connecting is refused until accept()."""
        listener, thread = self._listener, self._accept_thread
        self._listener = self._accept_thread = None
        if listener is not None:
            listener.close()
            thread.join(5)
        with self._lock:
            connections = list(self._connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def accept(self):
        if self._listener is not None:
            return
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(self._address)
        listener.listen(64)
        listener.settimeout(0.1)
        self._listener = listener
        self._accept_thread = threading.Thread(target=self._accept_loop, args=(listener,),
                                               name="stand-in accept", daemon=True)
        self._accept_thread.start()

    def close(self):
        self._stopping = True
        self.release()
        self.refuse()
        with self._lock:
            threads = list(self._threads)
        for thread in threads:
            thread.join(5)

    def _accept_loop(self, listener):
        while self._listener is listener:
            try:
                connection, peer = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            thread = threading.Thread(target=self._serve, args=(connection, peer),
                                      name="stand-in connection", daemon=True)
            with self._lock:
                self._threads = [t for t in self._threads if t.is_alive()]
                self._threads.append(thread)
            thread.start()

    def _serve(self, connection, peer):
        with self._lock:
            self._connections.add(connection)
        try:
            connection.settimeout(10)
            # A response goes out in several small writes. Held back by Nagle's
            # algorithm until the client's delayed ACK, each would wait about
            # 40 ms; servers in front of the service send them at once.
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            try:
                tls = self._context.wrap_socket(connection, server_side=True)
            except (OSError, ssl.SSLError) as error:
                self._note_error(f"TLS handshake with {peer[0]}:{peer[1]} failed: {error}")
                return
            with self._lock:
                self._connections.add(tls)
            try:
                _Handler(tls, peer, self)
            except Exception as error:  # a handler failure must not end the server
                self._note_error(f"handler failed: {error!r}")
            finally:
                with self._lock:
                    self._connections.discard(tls)
                try:
                    tls.close()
                except OSError:
                    pass
        finally:
            with self._lock:
                self._connections.discard(connection)
            connection.close()

    def _note_error(self, text):
        with self._lock:
            self.errors.append(text)

    def _record(self, request):
        with self._lock:
            self._log.append(request)
            self._lock.notify_all()
            route = self._routes.get((request.host, request.url_path)) or \
                self._routes.get((None, request.url_path))
            release = self._release
        if callable(route):
            route = route(request)
        return route, release


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30  # an idle keep-alive connection is closed after this

    def log_message(self, format, *args):
        pass

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        host = (self.headers.get("Host") or "").lower()
        if host.startswith("["):
            host = host.split("]")[0] + "]"
        else:
            host = host.split(":")[0]
        request = Request(self.command, host, self.path, list(self.headers.items()), body,
                          time.monotonic())
        response, release = self.server._record(request)
        if response is None:
            response = Response(404, b"not found\n", {"Content-Type": "text/plain; charset=utf-8"})
        if response.delay:
            time.sleep(response.delay)
        if response.hang is not None and response.hang is not False:
            release.wait(None if response.hang is True else float(response.hang))
            response = Response(drop=True)
        if response.drop:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        self.send_response(response.status)
        headers = {"Cache-Control": "no-store"}
        headers.update(response.headers)
        for name, value in headers.items():
            self.send_header(name, value)
        if response.stream is not None:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(response.body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if response.stream is not None:
            try:
                for piece in response.stream():
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                pass  # the client hung up
            self.close_connection = True
            return
        if response.cut_after is None:
            self.wfile.write(response.body)
            return
        self.wfile.write(response.body[:response.cut_after])
        self.wfile.flush()
        release.wait(None if response.hang in (None, True) else float(response.hang))
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    do_GET = do_HEAD = do_POST = do_PUT = do_PATCH = do_DELETE = do_OPTIONS = _handle
