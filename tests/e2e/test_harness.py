#!/usr/bin/python3
"""The harness itself: private network, trusted stand-in, display, stubs, clean-up."""

import http.client
import os
import shutil
import signal
import ssl
import subprocess
import time
import unittest

from harness import HERE, MINIBROWSER, SERVICE_URL, Harness, wait_until


def fetch(path, host="brindal.ai", method="GET", timeout=5.0, headers=None):
    """A request through the namespace's name look-up and trust store, as the updater makes it."""
    connection = http.client.HTTPSConnection(host, 443, timeout=timeout,
                                             context=ssl.create_default_context())
    try:
        connection.request(method, path, headers=headers or {})
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


class BrowserInHarness(unittest.TestCase):
    def test_browser_loads_the_service_page_and_the_harness_observes_it(self):
        with Harness() as h:
            browser = h.launch([MINIBROWSER, SERVICE_URL + "/"])
            request = h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30)
            self.assertEqual(("GET", "brindal.ai"), (request.method, request.host))
            self.assertEqual("navigate", request.header("sec-fetch-mode"))

            window = h.wait_for_window("Brindal stand-in", timeout=20)
            h.windowactivate(window)
            self.assertEqual(window, h.getactivewindow())
            h.windowsize(window, 900, 640)
            h.windowmove(window, 40, 50)
            x, y, width, height = h.getwindowgeometry(window)
            self.assertEqual((900, 640), (width, height))
            self.assertLess(abs(x - 40) + abs(y - 50), 60)  # the frame may shift the client

            time.sleep(0.5)  # the resize repaints
            shot = h.screenshot("browser")
            self.assertGreater(h.distinct_colors(shot), 8, "the screenshot is blank")

            self.assertEqual(0, h.run(["xdg-open", "https://example.test/"]).returncode)
            self.assertEqual(["https://example.test/"], h.opened_urls())
            self.assertTrue(browser.running(), browser.stderr_text())


class StandInService(unittest.TestCase):
    def test_routes_answer_as_set_and_every_request_is_logged(self):
        with Harness() as h:
            h.service.set_page("/page", "<p>gone</p>", status=503)
            h.service.set_json("/download/latest.json", {"version": "9.9.9"})
            h.service.set_file("/download/app.deb", b"\x00deb\xff", filename="app.deb")
            h.service.set_route("/only-www", "www", host="www.brindal.ai")
            cases = [
                # path, host, status, body, a header that must be there
                ("/page", "brindal.ai", 503, b"<p>gone</p>", ("Content-Type", "text/html; charset=utf-8")),
                ("/download/latest.json", "brindal.ai", 200, b'{"version": "9.9.9"}',
                 ("Content-Type", "application/json")),
                ("/download/app.deb", "brindal.ai", 200, b"\x00deb\xff",
                 ("Content-Disposition", 'attachment; filename="app.deb"')),
                ("/only-www", "www.brindal.ai", 200, b"www", ("Content-Length", "3")),
                ("/only-www", "platform.brindal.ai", 404, b"not found\n", ("Content-Length", "10")),
                ("/", "accounts.google.com", 200, None, ("Cache-Control", "no-store")),
            ]
            for path, host, status, body, (name, value) in cases:
                with self.subTest(path=path, host=host):
                    got_status, got_headers, got_body = fetch(path, host)
                    self.assertEqual(status, got_status)
                    if body is not None:
                        self.assertEqual(body, got_body)
                    self.assertEqual(value, got_headers.get(name))

            mark = h.service.mark()
            fetch("/auth/link?provider=google&state=a%20b", headers={"X-Probe": "1"})
            logged = h.wait_for_request("/auth/link", since=mark)
            self.assertEqual("/auth/link?provider=google&state=a%20b", logged.path)
            self.assertEqual({"provider": ["google"], "state": ["a b"]}, logged.query)
            self.assertEqual("1", logged.header("x-probe"))
            self.assertEqual([], h.service.errors)

    def test_hang_drop_and_refuse_fail_the_way_a_broken_service_does(self):
        with Harness() as h:
            h.service.set_route("/hang", hang=True)
            h.service.set_route("/drop", drop=True)
            started = time.monotonic()
            with self.assertRaises(TimeoutError):
                fetch("/hang", timeout=1.0)
            self.assertGreaterEqual(time.monotonic() - started, 0.9)
            with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
                fetch("/drop")

            h.service.refuse()
            with self.assertRaises(ConnectionRefusedError):
                fetch("/")
            h.service.accept()
            self.assertEqual(200, fetch("/")[0])

    def test_a_wait_for_a_request_that_never_comes_ends_with_what_was_seen(self):
        with Harness() as h:
            fetch("/seen")
            with self.assertRaises(TimeoutError) as caught:
                h.wait_for_request("/never", timeout=0.3)
            self.assertIn("GET https://brindal.ai/seen", str(caught.exception))


class Stubs(unittest.TestCase):
    def test_stubs_record_arguments_and_input_and_answer_as_configured(self):
        with Harness() as h:
            package = os.path.join(h.root, "update.deb")
            with open(package, "wb") as f:
                f.write(b"package bytes")
            h.stubs.configure("pkexec", exit_code=126, stderr="not authorized\n")
            result = h.run(["pkexec", "dpkg", "-i", package], input="secret\n")
            self.assertEqual((126, "not authorized\n"), (result.returncode, result.stderr))
            call, = h.stubs.calls("pkexec")
            self.assertEqual(["dpkg", "-i", package], call["argv"][1:])
            self.assertEqual("secret\n", call["stdin"])
            self.assertEqual(13, call["files"][0]["size"])

            h.stubs.configure("sudo", run=True)
            result = h.run(["sudo", "-n", "sh", "-c", "echo ran; exit 3"])
            self.assertEqual((3, "ran\n"), (result.returncode, result.stdout))

            for name in ("zenity", "kdialog"):
                self.assertEqual(0, h.run([name, "--question"]).returncode)
                self.assertEqual(["--question"], h.stubs.calls(name)[0]["argv"][1:])


class CleanUp(unittest.TestCase):
    def test_leaving_stops_everything_and_restores_the_machine(self):
        def view():
            with open("/etc/hosts", "rb") as hosts:
                return os.readlink("/proc/self/ns/net"), os.readlink("/proc/self/ns/mnt"), hosts.read()

        before = view()
        with self.assertRaises(RuntimeError):
            with Harness(keep=False) as h:
                self.assertNotEqual(before, view())
                program = h.launch(["sleep", "600"])
                pids = [p.pid for p in h._daemons] + [program.pid]
                root = h.root
                raise RuntimeError("the test failed")
        self.assertEqual(before, view())
        for pid in pids:
            self.assertFalse(alive(pid), f"process {pid} is still there")
        self.assertTrue(os.path.isdir(root), "a failed run keeps its files for a look")
        shutil.rmtree(root)

    def test_a_test_killed_outright_leaves_no_process_behind(self):
        for number in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=number.name):
                child = subprocess.Popen(
                    ["/usr/bin/python3", "-c", CHILD_TEST], cwd=HERE, stdout=subprocess.PIPE,
                    stderr=subprocess.DEVNULL, text=True)
                root, *pids = child.stdout.readline().split()
                child.send_signal(number)
                child.wait(10)
                child.stdout.close()
                wait_until(lambda: not any(map(alive, pids)), 10, "the harness's processes ending")
                shutil.rmtree(root, ignore_errors=True)


# A test that hangs with a program running until it is killed.
CHILD_TEST = """
import time
from harness import Harness
with Harness(keep=False) as h:
    program = h.launch(["sleep", "600"])
    print(h.root, *[p.pid for p in h._daemons], program.pid, flush=True)
    time.sleep(600)
"""


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


if __name__ == "__main__":
    unittest.main(verbosity=2)
