"""A loopback HTTPS server for the updater's tests and benchmark.

Usage: feed_server.py CERT KEY ROOT PORT_FILE LOG_FILE [HANDSHAKE_DELAY_MS]

Binds 127.0.0.1 on a free port and writes the port to PORT_FILE; each TLS
handshake waits HANDSHAKE_DELAY_MS milliseconds first. Every
request is appended to LOG_FILE as one JSON line (path, Accept, User-Agent
and the whole header block as received).
Routes:
  /status/N            status N, empty body
  /file/NAME           ROOT/NAME with its Content-Length
  /cut/NAME            announces ROOT/NAME's length, sends half, closes
  /short/LENGTH/N      announces LENGTH and "Connection: close", sends N bytes,
                       closes the TLS session cleanly
  /slow-head/N/MS      a response head with N more header lines, one every MS
                       milliseconds, then the body "ok"
  /late/MS             the body "ok" after MS milliseconds
  /length/VALUE/NAME   ROOT/NAME with the Content-Length header VALUE
  /silent              reads the request and never answers
  /trickle/N/MS        N bytes "x", one every MS milliseconds
  /endless[/LENGTH]    a chunked body of "x" that ends only when the client
                       hangs up (or after 4 GiB or 120 s), announcing
                       Content-Length LENGTH beside the chunking when given
  /redirect?to=URL     302 to URL
  /stall/NAME          announces ROOT/NAME's length, sends half, then nothing
  /big-json/MIB        a valid release document padded to MIB mebibytes
  /deep/DEPTH          DEPTH opening brackets
  /proxy-auth          407 with a Proxy-Authenticate question, as if it were a proxy
  anything else        204
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse

CERT, KEY, ROOT, PORT_FILE, LOG_FILE = sys.argv[1:6]
HANDSHAKE_DELAY = int(sys.argv[6]) / 1000 if len(sys.argv) > 6 else 0
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        # The handshake runs here, on the connection's own thread.
        time.sleep(HANDSHAKE_DELAY)
        self.request.do_handshake()
        super().setup()

    def send_body(self, status, body, length=None):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)) if length is None else length)
        self.end_headers()
        self.wfile.write(body)

    def send_first_half(self, name):
        """Announces the whole file and sends only its first half."""
        path = os.path.join(ROOT, os.path.basename(name))
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()

    def send_file(self, name, length=None):
        path = os.path.join(ROOT, os.path.basename(name))
        if not os.path.isfile(path):
            return self.send_body(404, b"")
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size) if length is None else length)
        self.end_headers()
        with open(path, "rb") as f:
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    break
                self.wfile.write(chunk)

    def do_GET(self):
        with log_lock, open(LOG_FILE, "a") as log:
            log.write(json.dumps({"path": self.path, "accept": self.headers.get("Accept"),
                                  "user_agent": self.headers.get("User-Agent"),
                                  "headers": str(self.headers)}) + "\n")
        if self.path.startswith("/redirect?to="):
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(self.path[len("/redirect?to="):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        parts = self.path.split("/")[1:]
        route = parts[0] if parts else ""
        if route == "status":
            code = int(parts[1])
            self.send_response(code)
            if code != 204 and code != 304:
                self.send_header("Content-Length", "0")
            self.end_headers()
        elif route == "file":
            self.send_file(parts[1])
        elif route == "length":
            self.send_file(parts[2], length=parts[1])
        elif route == "cut":
            self.send_first_half(parts[1])
            self.close_connection = True
            self.connection.shutdown(2)
        elif route == "trickle":
            count, pause = int(parts[1]), int(parts[2]) / 1000
            self.send_response(200)
            self.send_header("Content-Length", str(count))
            self.end_headers()
            for _ in range(count):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(pause)
        elif route == "endless":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            if len(parts) > 1:
                self.send_header("Content-Length", parts[1])
            self.end_headers()
            chunk = b"%x\r\n%s\r\n" % (1 << 16, b"x" * (1 << 16))
            deadline = time.monotonic() + 120
            try:
                for _ in range(1 << 16):
                    if time.monotonic() > deadline:
                        break
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
        elif route == "short":
            self.send_response(200)
            self.send_header("Content-Length", parts[1])
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"x" * int(parts[2]))
            self.wfile.flush()
            self.close_connection = True
            self.connection.unwrap()
        elif route == "slow-head":
            count, pause = int(parts[1]), int(parts[2]) / 1000
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n")
            for i in range(count):
                self.wfile.flush()
                time.sleep(pause)
                self.wfile.write(b"X-Slow-%d: x\r\n" % i)
            self.wfile.write(b"\r\nok")
        elif route == "late":
            time.sleep(int(parts[1]) / 1000)
            self.send_body(200, b"ok")
        elif route == "silent":
            time.sleep(3600)
        elif route == "stall":
            self.send_first_half(parts[1])
            time.sleep(3600)
        elif route == "big-json":
            size = int(parts[1]) << 20
            head = b'{"version": "0.3.0", "url": "https://localhost/f", "signature": "s", "pad": "'
            tail = b'"}'
            pad = size - len(head) - len(tail)
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(head)
            block = b"x" * (1 << 20)
            while pad > 0:
                n = min(pad, len(block))
                self.wfile.write(block[:n])
                pad -= n
            self.wfile.write(tail)
        elif route == "proxy-auth":
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="far end"')
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif route == "deep":
            self.send_body(200, b"[" * int(parts[1]))
        else:
            self.send_response(204)
            self.end_headers()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
