#!/usr/bin/python3
"""The page through an HTTP proxy that asks for a password (tinyproxy with
BasicAuth): the page and what it fetches load through the proxy, no server
but the proxy is given the password (nor when the proxy is reached over TLS),
a host in no_proxy is reached directly, a wrong password leaves the window
offline, and the program's relay to the proxy serves no other user."""

import base64
import os
import re
import socket
import ssl
import subprocess
import threading
import unittest

from harness import Harness, wait_until
from test_first_window import shell_screen, wait_for_screen

PROXY_PORT = 3150
USER, PASSWORD = "bob", "hunter2"  # tinyproxy takes letters and digits only
PROXY_URL = f"http://{USER}:hunter%32@127.0.0.1:{PROXY_PORT}"  # "%32" is "2"
SECRETS = (PASSWORD, "hunter%32", base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode())

# A picture of another host and a fetch of the service's once the page has run.
PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in</title></head>
<body style="margin:0;background:#1f6f5c">
<img src="https://pellatov.ai/mark.png" width="10" height="10">
<script>window.addEventListener('load', () => fetch('/shown', {method: 'POST', body: 'x'}));</script>
</body></html>
"""


def start_tinyproxy(h, basic_auth):
    conf = os.path.join(h.root, "tinyproxy.conf")
    log = os.path.join(h.root, "tinyproxy.log")
    with open(conf, "w") as f:
        f.write(f"Port {PROXY_PORT}\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Connect\n"
                f'LogFile "{log}"\nBasicAuth {basic_auth}\n')
    h.launch(["tinyproxy", "-d", "-c", conf], name="tinyproxy")

    def listening():
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", PROXY_PORT)) == 0
    wait_until(listening, 30, "tinyproxy listening")

    def read():
        if not os.path.exists(log):
            return ""
        with open(log, errors="replace") as f:
            return f.read()
    return read


def proxy_env(url=PROXY_URL):
    return {"https_proxy": url, "http_proxy": url, "no_proxy": "pellatov.ai"}


def serve_tls_in_front_of_tinyproxy(h, port):
    """A proxy reached over TLS: TLS on `port` (the harness's certificate), tinyproxy behind it."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(h.certificates.server_cert, h.certificates.server_key)
    listener = socket.create_server(("127.0.0.1", port))

    def copy(source, target):
        try:
            while data := source.recv(65536):
                target.sendall(data)
        except OSError:
            pass
        for end in (source, target):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def serve(connection):
        try:
            tls = context.wrap_socket(connection, server_side=True)
        except (OSError, ssl.SSLError):
            connection.close()
            return
        with tls, socket.create_connection(("127.0.0.1", PROXY_PORT)) as inner:
            back = threading.Thread(target=copy, args=(inner, tls), daemon=True)
            back.start()
            copy(tls, inner)
            back.join(10)

    def accept():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(connection,), daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()
    return listener


def tunnels(log, host):
    return re.findall(rf"CONNECT {re.escape(host)}:443 ", log)


def relay_port(h, app):
    """The port of the program's own listener on 127.0.0.1 other than the proxy's."""
    pids = set(map(str, app.process_tree()))
    out = h.run(["ss", "-ltnpH"]).stdout
    for line in out.splitlines():
        if any(f"pid={pid}," in line for pid in pids):
            match = re.search(r"127\.0\.0\.1:(\d+)", line)
            if match:
                return int(match.group(1))
    return None


def ask_for_tunnel(port, as_user=None):
    """What a CONNECT to brindal.ai through the relay is answered (b"" when nothing)."""
    code = ("import socket,sys\n"
            f"s=socket.create_connection(('127.0.0.1',{port}),timeout=10)\n"
            "s.sendall(b'CONNECT brindal.ai:443 HTTP/1.1\\r\\nHost: brindal.ai:443\\r\\n\\r\\n')\n"
            "data=b''\n"
            "try:\n"
            "    while b'\\r\\n\\r\\n' not in data:\n"
            "        chunk=s.recv(4096)\n"
            "        if not chunk: break\n"
            "        data+=chunk\n"
            "except OSError: pass\n"
            "sys.stdout.buffer.write(data)\n")
    prefix = ["setpriv", "--reuid", str(as_user), "--regid", str(as_user), "--clear-groups"] if as_user else []
    return subprocess.run(prefix + ["python3", "-c", code], capture_output=True, timeout=20).stdout


class PasswordProxy(unittest.TestCase):
    def test_the_page_loads_and_only_the_proxy_is_given_the_password(self):
        with Harness() as h:
            h.service.set_page("/", PAGE)
            h.service.set_route("/mark.png", b"", content_type="image/png", host="pellatov.ai")
            proxy_log = start_tinyproxy(h, f"{USER} {PASSWORD}")
            app = h.launch_program(env=proxy_env())
            h.wait_for_request("/shown", timeout=60)
            h.wait_for_request(lambda r: r.host == "pellatov.ai", timeout=30)
            window = h.wait_for_window("Brindal")
            wait_until(lambda: shell_screen(h, window, "page") is None, 30, "the service's page in the window",
                       interval=0.3)

            requests = h.service.requests
            self.assertTrue(any(r.url_path == "/" and r.is_navigation for r in requests))
            for request in requests:
                self.assertIsNone(request.header("Proxy-Authorization"), str(request))
                for name, value in request.headers:
                    for secret in SECRETS:
                        self.assertNotIn(secret, value, f"{request}: {name}")
            # Through the proxy, but for the host that no_proxy names.
            log = proxy_log()
            self.assertTrue(tunnels(log, "brindal.ai"), log)
            self.assertEqual([], tunnels(log, "pellatov.ai"), log)

            # The relay lends the password to this user's processes only.
            port = wait_until(lambda: relay_port(h, app), 10, "the program's relay listening")
            self.assertRegex(ask_for_tunnel(port), rb"^HTTP/1\.[01] 200 ")
            tunnels_before = len(tunnels(proxy_log(), "brindal.ai"))
            self.assertEqual(b"", ask_for_tunnel(port, as_user=65534))
            self.assertEqual(tunnels_before, len(tunnels(proxy_log(), "brindal.ai")))

            stderr = app.stderr_text()
            for secret in SECRETS:
                self.assertNotIn(secret, stderr)
            self.assertTrue(app.running(), stderr)

    def test_a_proxy_reached_over_tls_is_given_the_password_there_only(self):
        with Harness() as h:
            h.service.set_page("/", PAGE)
            proxy_log = start_tinyproxy(h, f"{USER} {PASSWORD}")
            listener = serve_tls_in_front_of_tinyproxy(h, PROXY_PORT + 1)
            try:
                app = h.launch_program(env=proxy_env(f"https://{USER}:{PASSWORD}@127.0.0.1:{PROXY_PORT + 1}"))
                h.wait_for_request("/shown", timeout=60)
                self.assertEqual([], [str(r) for r in h.service.requests if r.header("Proxy-Authorization")])
                self.assertTrue(tunnels(proxy_log(), "brindal.ai"))
                self.assertTrue(app.running(), app.stderr_text())
            finally:
                listener.close()

    def test_a_wrong_password_leaves_the_window_offline_and_is_reported_without_the_password(self):
        with Harness() as h:
            h.service.set_page("/", PAGE)
            start_tinyproxy(h, f"{USER} another")
            app = h.launch_program(env=proxy_env())
            window = h.wait_for_window("Brindal", timeout=45)
            wait_for_screen(h, window, "offline", 60)
            self.assertEqual([], [str(r) for r in h.service.requests])
            stderr = app.stderr_text()
            self.assertIn("[proxy] the proxy 127.0.0.1 port 3150 refused the user name and password", stderr)
            for secret in SECRETS:
                self.assertNotIn(secret, stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
