#!/usr/bin/python3
"""Sign-in through the system browser and the loopback callback, end to end."""

import re
import subprocess
import unittest
import urllib.request

from harness import Harness, wait_until

# The service page starts a sign-in by itself a moment after it loads.
SIGN_IN_PAGE_AFTER = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in</title></head>
<body><h1>Brindal stand-in</h1>
<script>setTimeout(function () {{ location.href = "/sign-in/google"; }}, {delay});</script>
</body></html>
"""
SIGN_IN_PAGE = SIGN_IN_PAGE_AFTER.format(delay=500)
# A sign-in that no click asked for waits a second after the one before it.
NEXT_SIGN_IN_PAGE = SIGN_IN_PAGE_AFTER.format(delay=1500)
# Two sign-ins, the second replacing the first before the browser is done.
TWO_SIGN_INS_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in</title></head>
<body><h1>Brindal stand-in</h1>
<script>
setTimeout(function () { location.href = "/sign-in/google"; }, 500);
setTimeout(function () { location.href = "/sign-in/google"; }, 2500);
</script>
</body></html>
"""
START_URL = re.compile(r"^https://brindal\.ai/auth/link\?provider=google&state=([0-9a-f]{32})&port=([1-9][0-9]*)$")
IGNORED_LINE = r"^\[auth\] ignoring a sign-in reply that was not asked for$"


def wait_for_sign_in(h, count):
    """(state, port) of the count-th sign-in start address handed to the system browser."""
    urls = wait_until(lambda: (lambda u: u if len(u) >= count else None)(h.opened_urls()), 30,
                      f"sign-in number {count} opening the browser; given {h.opened_urls()}")
    match = START_URL.match(urls[count - 1])
    if match is None:
        raise AssertionError(f"not a sign-in start address: {urls[count - 1]!r}")
    state, port = match.group(1), int(match.group(2))
    if state[12] != "4" or state[16] not in "89ab":
        raise AssertionError(f"not a version 4 state token: {state}")
    return state, port


def call_back(port, query):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/callback?{query}", timeout=45) as response:
        return response.status, dict(response.getheaders()), response.read()


# Run as another user: sends a whole callback and prints what came back
# ("refused" when it could not connect at all), or closes at once without
# waiting for an answer ("closed").
NEIGHBOUR = r"""
import socket, sys
try:
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
except OSError:
    print("refused")
    sys.exit(0)
s.sendall(("GET /callback?token=ATTACKER-SESSION&state=%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
           % sys.argv[2]).encode())
if sys.argv[3:] == ["close"]:
    s.close()
    print("closed")
    sys.exit(0)
answer = b""
try:
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        answer += chunk
except OSError:
    pass
print(repr(answer))
"""


# Run as another user: tries every way to bind the port that would take the
# browser's connection to 127.0.0.1, again and again for the given seconds,
# and prints "in use" when none ever worked.
BINDER = r"""
import errno, socket, sys, time
port, until = int(sys.argv[1]), time.monotonic() + float(sys.argv[2])
while True:
    for address in ("127.0.0.1", "0.0.0.0"):
        for option in (None, socket.SO_REUSEADDR, socket.SO_REUSEPORT):
            s = socket.socket()
            if option is not None:
                s.setsockopt(socket.SOL_SOCKET, option, 1)
            try:
                s.bind((address, port))
                s.listen(8)
                print("bound", address, option)
                sys.exit(0)
            except OSError as e:
                if e.errno != errno.EADDRINUSE:
                    print("error", e)
                    sys.exit(0)
            finally:
                s.close()
    if time.monotonic() >= until:
        break
    time.sleep(0.05)
print("in use")
"""


def bind_as_neighbour(h, port, seconds=0):
    return h.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  "/usr/bin/python3", "-c", BINDER, str(port), str(seconds)], timeout=60 + seconds).stdout.strip()


def call_back_as_neighbour(h, port, state, *how):
    return h.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  "/usr/bin/python3", "-c", NEIGHBOUR, str(port), state, *how], timeout=60).stdout.strip()


class SignIn(unittest.TestCase):
    def test_another_users_callback_is_refused_and_the_users_own_completes(self):
        with Harness() as h:
            h.service.set_page("/", SIGN_IN_PAGE)
            app = h.launch_program()
            h.wait_for_window("Brindal", timeout=30)
            state, port = wait_for_sign_in(h, 1)
            # Closed unanswered, again and again, while the sign-in waits on.
            for _ in range(3):
                self.assertEqual("b''", call_back_as_neighbour(h, port, state))
            # A socket closed at once outlives its process with no owner to tell.
            for _ in range(3):
                self.assertEqual("closed", call_back_as_neighbour(h, port, state, "close"))
            mark = h.service.mark()
            status, _, body = call_back(port, f"token=mine&state={state}")
            self.assertEqual((200, 1269), (status, len(body)))
            h.wait_for_request(lambda r: r.path == "/auth/enter?token=mine" and r.is_navigation,
                               since=mark, timeout=45)
            self.assertFalse(any("ATTACKER" in r.path for r in h.service.requests))
            self.assertNotRegex(app.stderr_text(), r"\[auth\]")

    def test_a_replaced_sign_ins_port_stays_the_programs_and_its_late_callback_loads_nothing(self):
        with Harness() as h:
            h.service.set_page("/", TWO_SIGN_INS_PAGE)
            app = h.launch_program()
            h.wait_for_window("Brindal", timeout=30)
            first_state, first_port = wait_for_sign_in(h, 1)
            second_state, second_port = wait_for_sign_in(h, 2)
            self.assertNotEqual(first_state, second_state)
            self.assertEqual("in use", bind_as_neighbour(h, first_port, seconds=2))

            mark = h.service.mark()
            status, _, body = call_back(first_port, f"token=USER-SECRET-SESSION&state={first_state}")
            self.assertEqual((200, 1269), (status, len(body)))
            app.wait_for_output(IGNORED_LINE)
            self.assertEqual("in use", bind_as_neighbour(h, first_port))
            # The newest sign-in is untouched and completes.
            status, _, body = call_back(second_port, f"token=second&state={second_state}")
            self.assertEqual((200, 1269), (status, len(body)))
            h.wait_for_request(lambda r: r.path == "/auth/enter?token=second" and r.is_navigation,
                               since=mark, timeout=45)
            self.assertFalse(any("USER-SECRET" in r.path for r in h.service.requests))
            self.assertEqual(1, len(re.findall(IGNORED_LINE, app.stderr_text(), re.M)))

    def test_the_callback_loads_the_completion_and_a_wrong_state_loads_nothing(self):
        with Harness() as h:
            h.service.set_page("/", SIGN_IN_PAGE)
            # Landing on the completion page starts the next sign-in, for the wrong-state case.
            h.service.set_page("/auth/enter", NEXT_SIGN_IN_PAGE)
            app = h.launch_program()
            window = h.wait_for_window("Brindal", timeout=30)

            state, port = wait_for_sign_in(h, 1)
            self.assertFalse(any(r.url_path.startswith("/sign-in") for r in h.service.requests),
                             "the sign-in navigation reached the service in the window")
            # Something else in front, so that coming to the front is seen.
            h.launch(["xmessage", "-name", "other", "-title", "Other window", "in front"])
            h.windowactivate(h.wait_for_window("Other window"))

            mark = h.service.mark()
            status, headers, body = call_back(port, f"token=a%2Bb&state={state}")
            self.assertEqual(200, status)
            self.assertEqual(1269, len(body))
            self.assertEqual("1269", headers.get("Content-Length"))
            self.assertIn(b"<h1>You're signed in</h1>", body)
            h.wait_for_request(lambda r: r.path == "/auth/enter?token=a%2Bb" and r.is_navigation,
                               since=mark, timeout=45)
            wait_until(lambda: h.getactivewindow() == window, 10, "window main coming to the front")
            self.assertNotRegex(app.stderr_text(), r"\[auth\]")

            # The next sign-in, answered with a state it never handed out.
            second_state, second_port = wait_for_sign_in(h, 2)
            self.assertNotEqual((state, port), (second_state, second_port))
            mark = h.service.mark()
            wrong = "0" * 32
            status, headers, body = call_back(second_port, f"token=x&state={wrong}")
            # The page does not depend on the state: the browser's part went well.
            self.assertEqual((200, 1269), (status, len(body)))
            app.wait_for_output(IGNORED_LINE)
            self.assertRaises(TimeoutError, h.wait_for_request,
                              lambda r: r.url_path == "/auth/enter", 2.0, mark)
            self.assertEqual(1, len(re.findall(IGNORED_LINE, app.stderr_text(), re.M)))
            self.assertTrue(app.running(), app.stderr_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
